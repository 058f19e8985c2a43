#!/usr/bin/env bash
# The native install as a Linux developer takes it: installs the build tree
# into a fresh prefix, checks its layout and the shared libraries (exports,
# the virtual token found beside), builds the installed examples with
# find_package(QkKeyDev) and runs them against a fresh image folder; then
# the tree's own README and examples/README.md as they say, their commands
# run as written in the installed tree; then the test kit and the tarball
# (native_test_kit_test.sh).
#
# Usage: native_install_test.sh BUILD_DIR VERSION [COMPILER_FLAGS]
# COMPILER_FLAGS: what the examples need to load this build's libraries
# (the sanitizer options of an ASan build).
set -euo pipefail
build=$1
version=$2
flags=${3:-}
major=${version%%.*}
work=$build/native-install-test
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
for f in bin/qkey bin/vtoken lib/libQK_KeyDev.so.$major vtoken/libvtoken.so.$major vtoken/README.txt \
  include/qk_keydev.h include/qk_result_codes.h lib/cmake/QkKeyDev/QkKeyDevConfig.cmake \
  lib/cmake/QkKeyDev/QkKeyDevConfigVersion.cmake README.md share/doc/QK_KeyDev/vtoken.md share/doc/QK_KeyDev/changes.md \
  share/doc/QK_KeyDev/html/index.html examples/c/token_files.c examples/cpp/token_session.cpp; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done

# The library exports its 25 functions and nothing else, and finds the
# virtual token in ../vtoken by itself.
lib=$prefix/lib/libQK_KeyDev.so.$major
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sort)
[ "$(grep -c '^TK_' <<<"$exports")" -eq 25 ] || fail "libQK_KeyDev.so does not export 25 TK_ functions"
others=$(grep -v '^TK_' <<<"$exports" | grep -v '^_init$\|^_fini$' || true)
[ -z "$others" ] || fail "libQK_KeyDev.so exports more: $(echo $others | head -c 300)"
readelf -d "$lib" | grep -q "RUNPATH.*\[\$ORIGIN/../vtoken\]" || fail "libQK_KeyDev.so has no RUNPATH \$ORIGIN/../vtoken"
readelf -d "$lib" | grep -q "NEEDED.*\[libvtoken.so.$major\]" || fail "libQK_KeyDev.so does not need libvtoken.so.$major"

for project in c cpp; do
  cmake -S "$prefix/examples/$project" -B "$work/cmake-$project" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-Werror $flags" -DCMAKE_CXX_FLAGS="-Werror $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    >"$work/build-$project.log" 2>&1 && cmake --build "$work/cmake-$project" >>"$work/build-$project.log" 2>&1 ||
    { cat "$work/build-$project.log"; fail "building the $project example"; }
done
run() { # NAME PROGRAM PIN STATUS TEXT
  local images=$work/images/$1 status=0
  mkdir -p "$images"
  printf '%s\n' "$3" | QK_VTOKEN_DIR=$images "$2" >"$work/$1.out" 2>&1 || status=$?
  if [ "$status" -ne "$4" ] || ! grep -qF -- "$5" "$work/$1.out"; then
    cat "$work/$1.out"
    fail "$1: exit $status (expected $4), or no '$5'"
  fi
}
run c "$work/cmake-c/token_files" 123456 0 "file 0x0101 holds 22 bytes: written by token_files"
run cpp "$work/cmake-cpp/token_session" 123456 0 "file 0x0102 holds 24 bytes: written by token_session"
run c_wrong_pin "$work/cmake-c/token_files" 654321 1 "TK_VerifyUserPin: QK_E_VERIFY_USER_PIN (112)"
# The installed tool sees the token the example left.
QK_VTOKEN_DIR=$work/images/c "$prefix/bin/qkey" list >"$work/qkey.out" 2>&1 || fail "bin/qkey list"
grep -q "slot 0: token" "$work/qkey.out" || { cat "$work/qkey.out"; fail "bin/qkey found no token"; }

# The documents' links resolve inside the tree; the READMEs' commands run
# as written, from the top folder of a copy of the tree (they write there),
# with a home of their own.
while IFS= read -r doc; do
  for link in $(grep -oE '\]\([^)#]+' "$doc" | sed 's/^](//' | grep -vE '^[a-z]+:'); do
    [ -e "$(dirname "$doc")/$link" ] || fail "${doc#"$prefix"/} links to $link, which the tree does not hold"
  done
done < <(find "$prefix" -name '*.md')
block() {
  awk -v name="$2" '
    $0 == "<!-- bundle-test: " name " -->" { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$1"
}
mkdir -p "$work/home"
tree=$work/readme-tree
cp -a "$prefix" "$tree"
as_written() { # FILE NAME INPUT TEXT
  local script=$work/block-$2.sh status=0
  block "$1" "$2" >"$script"
  [ -s "$script" ] || { fail "$1 marks no block $2"; return 0; }
  (cd "$tree" && printf '%s' "$3" | env -u QK_VTOKEN_DIR HOME="$work/home" \
    CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" bash -eu "$script") >"$work/$2.out" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || ! grep -qF -- "$4" "$work/$2.out"; then
    cat "$work/$2.out"
    fail "$2 as $(basename "$1") writes it: exit $status, or no '$4'"
  fi
}
as_written "$tree/README.md" native-tools "" "slot 0: token, DeviceId 0x20250001"
as_written "$tree/examples/README.md" native $'123456\n' "file 0x0101 holds 22 bytes: written by token_files"

bash "$(dirname "$0")/native_test_kit_test.sh" "$prefix" "$work/test-kit" "$build" "$version" "$flags" ||
  fail "the native test kit"

if [ "$failures" -ne 0 ]; then
  echo "$failures native install check(s) failed"
  exit 1
fi
echo "native install: layout, libraries, examples built and run as expected"
