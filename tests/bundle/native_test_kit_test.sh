#!/usr/bin/env bash
# The native SDK's test kit as a Linux developer takes it from an install
# tree: both headers, the pkg-config files (a C program built with them,
# linking the library and the virtual token's control interface, run), the
# C++ test suite of examples/testing built with find_package and run by
# CTest; and the tarball that cpack makes of the same tree.
#
# Usage: native_test_kit_test.sh PREFIX WORK BUILD_DIR VERSION [COMPILER_FLAGS]
# COMPILER_FLAGS: what programs need to load this build's libraries (the
# sanitizer options of an ASan build).
set -euo pipefail
prefix=$1
work=$2
build=$3
version=$4
flags=${5:-}
source=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for f in include/qk_keydev.h include/vtoken_control.h lib/libQK_KeyDev.so lib/pkgconfig/qk_keydev.pc \
  lib/pkgconfig/qk_vtoken_control.pc share/doc/QK_KeyDev/vtoken.md share/doc/QK_KeyDev/testing.md \
  examples/testing/CMakeLists.txt examples/testing/vault_tests.cpp; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done

# pkg-config, with the tree wherever it lies: the files find their prefix
# from their own place.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion qk_keydev)" = "$version" ] || fail "qk_keydev.pc has version $(pkg-config --modversion qk_keydev)"
# shellcheck disable=SC2046  # the flags are words
if gcc -std=c99 -Wall -Wextra -Werror $flags "$source/tests/bundle/control_link_check.c" \
  $(pkg-config --cflags --libs qk_keydev qk_vtoken_control) -o "$work/control_link_check" >"$work/c.log" 2>&1; then
  mkdir -p "$work/images/c"
  status=0
  QK_VTOKEN_DIR=$work/images/c "$work/control_link_check" >"$work/c.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/c.out"; fail "the C program built with pkg-config exited with $status (a bit per failed step)"; }
else
  cat "$work/c.log"
  fail "building a C program with pkg-config qk_keydev qk_vtoken_control"
fi

# examples/testing with find_package(QkKeyDev), run by CTest.
if cmake -S "$prefix/examples/testing" -B "$work/cmake-testing" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/testing.log" 2>&1 &&
  cmake --build "$work/cmake-testing" >>"$work/testing.log" 2>&1; then
  ctest --test-dir "$work/cmake-testing" --output-on-failure >"$work/ctest.out" 2>&1 ||
    { cat "$work/ctest.out"; fail "examples/testing under CTest"; }
  grep 'tests passed' "$work/cmake-testing/Testing/Temporary/LastTest.log" || true
else
  cat "$work/testing.log"
  fail "building examples/testing"
fi

# The tarball: one folder of the package's name, holding the install tree.
name=QK_KeyDev-$version-linux-$(uname -m)
if cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  (cd "$work/package" && sha256sum -c "$name.tar.gz.sha256" >/dev/null) || fail "the tarball's SHA-256 sum"
  mkdir -p "$work/unpacked"
  tar -xzf "$work/package/$name.tar.gz" -C "$work/unpacked"
  [ "$(ls "$work/unpacked")" = "$name" ] || fail "the tarball holds $(ls "$work/unpacked"), not one folder $name"
  diff <(cd "$prefix" && find . \( -type f -o -type l \) | sort) \
    <(cd "$work/unpacked/$name" && find . \( -type f -o -type l \) | sort) >"$work/tree.diff" ||
    { head -20 "$work/tree.diff"; fail "the tarball's files differ from the install tree"; }
else
  cat "$work/cpack.log"
  fail "cpack of the native tree"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures native test kit check(s) failed"
  exit 1
fi
echo "native test kit: headers, pkg-config (a C program run), examples/testing under CTest, $name.tar.gz as expected"
