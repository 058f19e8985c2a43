#!/usr/bin/env bash
# Runs the libFuzzer targets (clang) for a while: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh >/dev/null
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE=ON >/dev/null
cmake --build build/fuzz --target hostile_token_fuzz
mkdir -p build/fuzz/corpus
QK_VTOKEN_DIR=$(mktemp -d) build/fuzz/fuzz/hostile_token_fuzz -max_total_time="$seconds" build/fuzz/corpus
