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
# Settings: QK_BENCH_BUILDS ("native win32"), QK_BENCH_REPETITIONS (15),
# QK_BENCH_MIN_TIME (seconds per repetition of each benchmark, 0.1),
# QK_BENCH_JOBS (build jobs, 6). Extra arguments go to the benchmark
# programs (e.g. --benchmark_filter=Mac).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
builds=${QK_BENCH_BUILDS:-native win32}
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

run_win32() {
  local tree=build/win32-bench
  cmake -S bench -B "$tree" -G Ninja --toolchain "$PWD/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$tree" -j "$jobs"
  export WINEPREFIX=$PWD/$tree/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  tests/wine/wine_prefix.sh start
  trap 'tests/wine/wine_prefix.sh stop' EXIT
  wine "$tree/crypto_bench.exe" "${common[@]}" --benchmark_out=build/bench-results/win32.json "$@"
  tests/wine/wine_prefix.sh stop
  trap - EXIT
  echo
  echo "Win32 product build under Wine, $repetitions repetitions (ratio = reference time / ours, above 1 is faster):"
  awk -v build=win32 -f bench/ratios.awk build/bench-results/win32.json
}

for b in $builds; do
  case $b in
    native) run_native "$@" ;;
    win32) run_win32 "$@" ;;
    *) echo "unknown build: $b (native, win32)" >&2; exit 2 ;;
  esac
done
