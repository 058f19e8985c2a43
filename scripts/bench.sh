#!/usr/bin/env bash
# Builds the optimised native tree (preset native-release, build dir
# build/native-release) and runs the crypto benchmark: DES, two-key triple
# DES and MD5 against OpenSSL and libgcrypt, then the ratios. Extra
# arguments go to the benchmark (e.g. --benchmark_filter=Md5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native-release >/dev/null
cmake --build --preset native-release --target crypto_bench
exec build/native-release/bench/crypto_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
