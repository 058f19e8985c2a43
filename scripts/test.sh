#!/usr/bin/env bash
# Installs what is missing, builds the native (ASan/UBSan) and Win32 builds,
# and runs every test: native suites directly, Win32 suites under Wine in a
# prefix of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tsan_tests
ctest --preset tsan -j "$jobs" -R tsan

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
ctest --preset win32 -j "$jobs"
echo "all test suites passed"
