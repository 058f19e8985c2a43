#!/usr/bin/env bash
# Installs what is missing, builds the native (ASan/UBSan), ThreadSanitizer,
# Win32 and x64 trees with warnings as errors, and runs every test: native
# suites directly (a second time built with another PIN-derivation key and SO
# PIN filler), the reader-watch suite under ThreadSanitizer, the bindings
# against the optimised native library, the Windows suites under Wine, each
# width in a prefix of its own (the x64 run also runs the 32-bit programs
# beside the x64 ones, so the win32 tree comes first); then each fuzz target
# for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${QK_BUILD_JOBS:-$(nproc)}

cmake --preset native -DQK_WERROR=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# Nothing may depend on the default build settings.
cmake --preset native-altkeys -DQK_WERROR=ON >/dev/null
cmake --build --preset native-altkeys -j "$jobs"
ctest --preset native-altkeys -j "$jobs"

cmake --preset tsan -DQK_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# The Python and C# bindings against the optimised native library (ctypes
# and Mono cannot load the ASan build): only what the install tree needs is
# built, not the native-release test suites.
cmake --preset native-release -DQK_WERROR=ON >/dev/null
cmake --build --preset native-release-bindings -j "$jobs"
ctest --preset native-release-bindings -j "$jobs"

cmake --preset win32 -DQK_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"
ctest --preset win32 -j "$jobs"

cmake --preset win64 -DQK_WERROR=ON >/dev/null
cmake --build --preset win64 -j "$jobs"
ctest --preset win64 -j "$jobs"
echo "all test suites passed"

# A smoke run of every fuzz target, from its seeds and regression inputs.
cmake --preset fuzz -DQK_WERROR=ON >/dev/null
QK_BUILD_JOBS="$jobs" bash scripts/fuzz.sh "${QK_FUZZ_SECONDS:-20}"
echo "fuzz smoke run: no findings"
