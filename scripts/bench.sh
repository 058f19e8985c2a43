#!/usr/bin/env bash
# The crypto benchmark, one run per build, each pair of libraries side by
# side in the same process:
#   native  the optimised native tree (preset bench), against
#           OpenSSL and libgcrypt;
#   win32   the product build (mingw-w64 i686, the DLL's compiler and flags)
#           under Wine, against libgcrypt's mingw build; its own tree
#           build/win32-bench, since the main Win32 build has no benchmarks.
# Each run writes its JSON to build/bench-results/<build>.json; bench/ratios.awk
# prints the medians, the ratios with their spread, and the verdicts.
#
# A third run, vtoken, times the virtual token (below).
#
# Settings: QK_BENCH_BUILDS ("native win32 vtoken"), QK_BENCH_REPETITIONS (15),
# QK_BENCH_MIN_TIME (seconds per repetition of each benchmark, 0.1),
# QK_BENCH_JOBS (build jobs, 6). Extra arguments go to the benchmark
# programs (e.g. --benchmark_filter=Mac).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
builds=${QK_BENCH_BUILDS:-native win32 vtoken}
repetitions=${QK_BENCH_REPETITIONS:-15}
min_time=${QK_BENCH_MIN_TIME:-0.1}
jobs=${QK_BENCH_JOBS:-6}
mkdir -p build/bench-results
common=(--benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time"
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true
  --benchmark_out_format=json)

run_native() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs"
  build/bench/bench/crypto_bench "${common[@]}" --benchmark_out=build/bench-results/native.json "$@"
  echo
  echo "native build, $repetitions repetitions (ratio = reference time / ours, above 1 is faster):"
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
  echo "Win32 product build under Wine, $repetitions repetitions (ratio = reference time / ours, above 1 is faster):"
  awk -v build=win32 -f bench/ratios.awk build/bench-results/win32.json
}

# The virtual token: cost per call and per card command against the image
# size, natively and under Wine (vtoken_bench runs its Win32 helper, built by
# the win32 preset, in a Wine prefix of its own). QK_BENCH_VTOKEN_ARGS go to
# vtoken_bench (e.g. --benchmark_filter=native).
run_vtoken() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs" --target vtoken_bench
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs" --target vtoken_bench_win32
  wine_start "$PWD/build/win32/bench-wineprefix"
  QK_BENCH_WIN32=$PWD/build/win32/bin/vtoken_bench_win32.exe \
    build/bench/bench/vtoken_bench --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true ${QK_BENCH_VTOKEN_ARGS:-}
  wine_stop
}

for b in $builds; do
  case $b in
    native) run_native "$@" ;;
    win32) run_win32 "$@" ;;
    vtoken) run_vtoken ;;
    *) echo "unknown build: $b (native, win32, vtoken)" >&2; exit 2 ;;
  esac
done
