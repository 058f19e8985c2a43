#!/usr/bin/env bash
# Builds the optimised benchmark tree (preset bench, build dir build/bench)
# and runs the crypto benchmark: DES, two-key triple DES and MD5 against
# OpenSSL and libgcrypt, then the ratios. Extra arguments go to the
# benchmark (e.g. --benchmark_filter=Md5).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench
exec build/bench/bench/crypto_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
