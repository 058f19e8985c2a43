#!/usr/bin/env bash
# Builds the optimised native tree (preset native-release, build dir
# build/native-release) and runs the crypto benchmark: DES, two-key triple
# DES and MD5 against OpenSSL and libgcrypt, then the ratios. Extra
# arguments go to the benchmark (e.g. --benchmark_filter=Md5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native-release >/dev/null
cmake --build --preset native-release --target crypto_bench
build/native-release/bench/crypto_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"

# ---- The virtual token: cost per call and per card command ------------------
# vtoken_bench, natively and under Wine: the Win32 helper comes from the
# win32 preset and runs in a Wine prefix of its own, booted and ended here.
# QK_BENCH_VTOKEN_ARGS go to vtoken_bench (e.g. --benchmark_filter=native).
cmake --build --preset native-release --target vtoken_bench
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target vtoken_bench_win32
bench_prefix=$PWD/build/win32/bench-wineprefix
tests/wine/wine_prefix.sh start "$bench_prefix"
trap 'tests/wine/wine_prefix.sh stop "$bench_prefix" >/dev/null' EXIT
WINEPREFIX=$bench_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  QK_BENCH_WIN32=$PWD/build/win32/bin/vtoken_bench_win32.exe \
  build/native-release/bench/vtoken_bench --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true ${QK_BENCH_VTOKEN_ARGS:-}
