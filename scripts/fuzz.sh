#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, the fuzz preset) and runs each in turn,
# then prints for each its executions, coverage (edges and features) and
# findings:
#   scripts/fuzz.sh [SECONDS] [TARGET...]       each target for SECONDS (default 60)
#   scripts/fuzz.sh --runs N [TARGET...]        each target for N executions
# The documented long run is `QK_FUZZ_FORK=4 scripts/fuzz.sh --runs 10000000`:
# QK_FUZZ_FORK=N runs N fuzzing processes per target (libFuzzer -fork=N),
# whose executions add up.
#
# A target starts from its seed corpus (fuzz/corpus/<target>) and its
# regression inputs (fuzz/regressions/<target>); the inputs it adds are kept
# in build/fuzz/corpus/<target> for the next run. A finding is saved in
# build/fuzz/findings/<target>/ and makes the script fail; once the fault is
# mended, copy the input into fuzz/regressions/<target>/, where the native
# test run replays it (CTest fuzz_replay_<target>).
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=60)
if [ "${1:-}" = "--runs" ]; then
  limit=(-runs="$2")
  shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(hostile_token_fuzz vtoken_folder_fuzz vtoken_image_fuzz cipher_hex_fuzz bridge_messages_fuzz)
fi

bash scripts/setup.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${QK_BUILD_JOBS:-$(nproc)}" >/dev/null

images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
summary=()
found=0
for t in "${targets[@]}"; do
  bin=$(find build/fuzz -name "$t" -type f -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then
    echo "no fuzz target $t" >&2
    exit 2
  fi
  work=build/fuzz/corpus/$t
  findings=build/fuzz/findings/$t
  log=build/fuzz/$t.log
  mkdir -p "$work" "$findings"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  seeds=()
  for d in "fuzz/corpus/$t" "fuzz/regressions/$t"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  echo "== $t (${limit[*]})"
  fork=()
  [ -n "${QK_FUZZ_FORK:-}" ] && fork=(-fork="$QK_FUZZ_FORK")
  status=0
  QK_VTOKEN_DIR="$images/$t" "$bin" "${limit[@]}" "${fork[@]}" "${dict[@]}" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
  if [ -n "${QK_FUZZ_FORK:-}" ]; then
    runs=$(grep -oE '^#[0-9]+: cov' "$log" | tail -n 1 | tr -dc 0-9)
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  fi
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
  edges=$(sed -E 's/cov: ([0-9]+) ft: ([0-9]+)/\1/' <<<"$cov")
  features=$(sed -E 's/cov: ([0-9]+) ft: ([0-9]+)/\2/' <<<"$cov")
  crashes=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    found=1
    grep -E 'ERROR|broke a property|virtual token:|crypto entry point:|Test unit written' "$log" | head -n 5 || true
  fi
  summary+=("$(printf '%-20s %12s %8s %9s %9s' "$t" "${runs:-?}" "${edges:-?}" "${features:-?}" "$crashes")")
done

printf '\n%-20s %12s %8s %9s %9s\n' target executions edges features findings
printf '%s\n' "${summary[@]}"
if [ "$found" -ne 0 ]; then
  echo "fuzzing found faults: see build/fuzz/findings and build/fuzz/<target>.log" >&2
  exit 1
fi
