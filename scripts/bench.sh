#!/usr/bin/env bash
# The benchmarks. Each times what it compares side by side in one process,
# in rounds (bench/rounds.h): every round runs one batch of every case in a
# shuffled order; a figure is the median over the rounds with its quartiles,
# a ratio the median of the per-round ratios of its pair with theirs.
#   native  crypto_bench of the bench preset (optimised, no sanitizers)
#           against OpenSSL (EVP and its low-level calls) and libgcrypt;
#   win32   crypto_bench of the product build (mingw-w64 i686, the DLL's
#           compiler and flags, in its own tree build/win32-bench) under
#           Wine, against libgcrypt's mingw build;
#   vtoken  the virtual token's cost per card command and per library call,
#           natively (vtoken_bench, beside the earlier build's libraries)
#           and under Wine (vtoken_bench_win32 of the win32 preset);
#   certs   certificate registration and removal under Wine against the
#           number of certificates in "MY" (certs_bench_win32), beside the
#           earlier build's DLL;
#   bridge  the x64 DLL in process (the x64 virtual token) and through
#           qkbridge32.exe (the 32-bit one) in one 64-bit process under Wine
#           (bridge_bench_win64 of the win64 preset, the bridge from the
#           win32 preset): TK_ReadFile of 4,096 bytes and TK_GetSerial on
#           each route, and the bridge's added cost per vendor call.
# The crypto runs write their JSON to build/bench-results/<build>.json;
# bench/ratios.awk prints the medians, the ratios with their spread and the
# verdicts. Each Wine run has a prefix of its own.
#
# The earlier build ("before"): the commit QK_BENCH_BEFORE (default: the
# library before "MY" was opened once per call and the virtual token's
# command log became a ring, which the before/after targets are measured
# against; on a branch, QK_BENCH_BEFORE=main compares with main; "none": no
# such run),
# exported with git archive into a folder outside the repository
# (QK_BENCH_BEFORE_DIR, default ${TMPDIR:-/tmp}/qk-bench-before-<commit>)
# and built there once: its native libQK_KeyDev.so (preset native-release)
# and its QK_KeyDev.dll (preset win32), which is copied beside this build's
# as build/win32/bin/QK_KeyDev_before.dll.
#
# Settings: QK_BENCH_BUILDS ("native win32 vtoken certs bridge"),
# QK_BENCH_REPETITIONS (rounds of the crypto runs, 15), QK_BENCH_MIN_TIME
# (seconds per batch of the crypto runs, 0.1), QK_BENCH_JOBS (build jobs,
# 6), QK_BENCH_VTOKEN_ARGS and QK_BENCH_CERTS_ARGS (e.g. --rounds=N
# --min-time=S; vtoken --filter=TEXT, certs --sizes=0,50), QK_BENCH_BRIDGE_ARGS
# (--rounds=N --min-time=S). Extra arguments
# go to crypto_bench (e.g. --benchmark_filter=Mac).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
builds=${QK_BENCH_BUILDS:-native win32 vtoken certs bridge}
repetitions=${QK_BENCH_REPETITIONS:-15}
min_time=${QK_BENCH_MIN_TIME:-0.1}
jobs=${QK_BENCH_JOBS:-6}
mkdir -p build/bench-results
common=(--benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" --benchmark_out_format=json)

# The earlier build's source folder, exported and built on first use; its
# path in $before_src, or empty without one.
before_src=
before_prepare() {
  local rev=${QK_BENCH_BEFORE:-27ed2f0dceff27c384456eba69787122dbcd7e5f}
  [ "$rev" = none ] && return 0
  local commit
  commit=$(git rev-parse --verify "$rev^{commit}")
  local dir=${QK_BENCH_BEFORE_DIR:-${TMPDIR:-/tmp}/qk-bench-before-$commit}
  if [ ! -f "$dir/src/CMakeLists.txt" ]; then
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    git archive "$commit" | tar -x -C "$dir/src"
  fi
  before_src=$dir/src
  echo "earlier build: $commit in $before_src"
}
before_native() {
  [ -n "$before_src" ] || return 0
  (cd "$before_src" && cmake --preset native-release -DQK_BENCH=OFF >/dev/null &&
    cmake --build --preset native-release -j "$jobs" --target QK_KeyDev_shared >/dev/null)
  echo "$before_src/build/native-release/lib/libQK_KeyDev.so"
}
before_win32() {
  [ -n "$before_src" ] || return 0
  (cd "$before_src" && cmake --preset win32 >/dev/null &&
    cmake --build --preset win32 -j "$jobs" --target QK_KeyDev >/dev/null)
  cp "$before_src/build/win32/bin/QK_KeyDev.dll" build/win32/bin/QK_KeyDev_before.dll
}

run_native() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs"
  build/bench/bench/crypto_bench "${common[@]}" --benchmark_out=build/bench-results/native.json "$@"
  echo
  echo "native build, $repetitions rounds (ratio = reference time / ours, above 1 is faster):"
  awk -v build=native -f bench/ratios.awk build/bench-results/native.json
}

# A Wine prefix of the run's own, booted once and its server kept up until
# wine_stop (or the script's end).
wine_start() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  tests/wine/wine_prefix.sh start
  trap 'tests/wine/wine_prefix.sh stop >/dev/null' EXIT
}
wine_stop() {
  tests/wine/wine_prefix.sh stop >/dev/null
  trap - EXIT
}

run_win32() {
  local tree=build/win32-bench
  cmake -S bench -B "$tree" -G Ninja --toolchain "$PWD/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$tree" -j "$jobs"
  wine_start "$PWD/$tree/wineprefix"
  wine "$tree/crypto_bench.exe" "${common[@]}" --benchmark_out=build/bench-results/win32.json "$@"
  wine_stop
  echo
  echo "Win32 product build under Wine, $repetitions rounds (ratio = reference time / ours, above 1 is faster):"
  awk -v build=win32 -f bench/ratios.awk build/bench-results/win32.json
}

build_win32_preset() {
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs" --target "$@"
}

run_vtoken() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs" --target vtoken_bench
  local before_lib
  before_lib=$(before_native)
  QK_BENCH_BEFORE_LIBRARY=$before_lib build/bench/bench/vtoken_bench ${QK_BENCH_VTOKEN_ARGS:-}
  build_win32_preset vtoken_bench_win32
  wine_start "$PWD/build/win32/bench-wineprefix"
  (cd build/win32/bin && wine vtoken_bench_win32.exe ${QK_BENCH_VTOKEN_ARGS:-})
  wine_stop
}

run_certs() {
  build_win32_preset certs_bench_win32
  rm -f build/win32/bin/QK_KeyDev_before.dll
  before_win32
  # A prefix of its own: the benchmark empties the user's "MY".
  wine_start "$PWD/build/win32/certs-bench-wineprefix"
  (cd build/win32/bin && wine certs_bench_win32.exe ${QK_BENCH_CERTS_ARGS:-})
  wine_stop
}

run_bridge() {
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs" --target qkbridge32 QK_CardCmd Pemoex qkreader
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j "$jobs" --target bridge_bench_win64
  wine_start "$PWD/build/win64/bench-wineprefix"
  local images
  images=$(mktemp -d)
  # One token, the default one, in a folder of the run's own.
  (cd build/win64/bin/bench-routes && QK_VTOKEN_DIR="Z:$images" wine bridge_bench_win64.exe ${QK_BENCH_BRIDGE_ARGS:-})
  rm -rf "$images"
  wine_stop
}

case " $builds " in *" vtoken "* | *" certs "*) before_prepare ;; esac
for b in $builds; do
  case $b in
    native) run_native "$@" ;;
    win32) run_win32 "$@" ;;
    vtoken) run_vtoken ;;
    certs) run_certs ;;
    bridge) run_bridge ;;
    *) echo "unknown build: $b (native, win32, vtoken, certs, bridge)" >&2; exit 2 ;;
  esac
done
