#!/usr/bin/env bash
# Runs the libFuzzer targets (clang, the fuzz preset) for a while:
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
QK_VTOKEN_DIR=$(mktemp -d) build/fuzz/fuzz/hostile_token_fuzz -max_total_time="$seconds" build/fuzz/corpus
