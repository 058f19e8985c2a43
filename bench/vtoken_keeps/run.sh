#!/usr/bin/env bash
# Builds this tree's virtual token and another version's (main by default,
# any git revision), optimised, each in a tree of its own under
# build/vtoken-keeps/, then vtoken_keeps_bench (this folder), and runs it:
# the two versions side by side in one process (vtoken_keeps_bench.cpp).
#
#   bench/vtoken_keeps/run.sh [REVISION [ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/../.."
revision=${1:-main}
rounds=${2:-15}
jobs=${QK_BENCH_JOBS:-6}
out=build/vtoken-keeps
mkdir -p "$out"

# The other version's sources, as that revision has them.
rm -rf "$out/before-src"
mkdir -p "$out/before-src"
git archive "$revision" | tar -x -C "$out/before-src"

# Both alike: optimised, no sanitizers, position-independent (they become
# modules), only the archives the modules take.
for v in before after; do
  src=$([ "$v" = before ] && echo "$out/before-src" || echo "$PWD")
  cmake -S "$src" -B "$out/$v" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQK_SANITIZE=OFF -DQK_BENCH=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
  cmake --build "$out/$v" -j "$jobs" --target qk_host_entry qk_frame vtoken >/dev/null
done

cmake -S bench/vtoken_keeps -B "$out/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBEFORE_BUILD="$PWD/$out/before" -DAFTER_BUILD="$PWD/$out/after" >/dev/null
cmake --build "$out/bench" -j "$jobs" >/dev/null
echo "before: $revision ($(git rev-parse --short "$revision")); after: this tree ($(git rev-parse --short HEAD)$(git diff --quiet || echo ', with changes'))"
"$out/bench/vtoken_keeps_bench" "$rounds"
