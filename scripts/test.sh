#!/usr/bin/env bash
# Installs what is missing, builds the native (ASan/UBSan), ThreadSanitizer
# and Win32 trees with warnings as errors, and runs every test: native suites
# directly, the reader-watch suite under ThreadSanitizer, Win32 suites under
# Wine in a prefix of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset native -DQK_WERROR=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

cmake --preset tsan -DQK_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

cmake --preset win32 -DQK_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"
ctest --preset win32 -j "$jobs"
echo "all test suites passed"
