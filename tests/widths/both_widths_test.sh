#!/usr/bin/env bash
# 32-bit and 64-bit programs of one user side by side, in one Wine prefix
# (a 64-bit one, which runs both): each width's qkey.exe on its own
# QK_KeyDev.dll and virtual token, one image folder, one registry, one "MY".
#
#   1. a file written at one width is read at the other, a PIN changed at
#      one width is the PIN at the other;
#   2. a certificate published at one width is seen alike by a program of
#      each width (the store's certificate, its key-provider information and
#      the reader's registry records) and withdrawn by the other width, in
#      both directions, also after publishing it again at the other width;
#   3. find_package(QkKeyDev) with both install trees on CMAKE_PREFIX_PATH,
#      in either order, gives a project of each width the library of its
#      width;
#   4. the x64 DLL beside the 32-bit vendor libraries takes none of them: it
#      finds no token, or the x64 ones further along the search path.
#
# Usage: both_widths_test.sh WIN32_BUILD WIN64_BUILD SOURCE_DIR CERT_DER
# with the test run's Wine environment (WINEPREFIX and the rest) set.
set -u
w32=$1 w64=$2 source=$3 cert=$4
: "${WINEPREFIX:?the test run sets WINEPREFIX}"
for f in "$w32/bin/qkey.exe" "$w32/bin/store_probe.exe" "$w64/bin/qkey.exe" "$w64/bin/store_probe.exe"; do
  [ -f "$f" ] || {
    echo "FAIL: $f is missing: build both widths first (cmake --build --preset win32; cmake --build --preset win64)"
    exit 1
  }
done
work=$w64/both-widths-test
rm -rf "$work"
mkdir -p "$work/images"
export QK_VTOKEN_DIR="Z:$work/images"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() { echo "== $*"; }
# at WIDTH PROGRAM ARGS...: a program of bin/ of that width's build, its
# output without the CRs.
at() {
  local dir=$w32
  [ "$1" = 64 ] && dir=$w64
  local program=$2
  shift 2
  wine "$dir/bin/$program" "$@" </dev/null 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
other() { if [ "$1" = 32 ]; then echo 64; else echo 32; fi; }

slot=1
reader=QKWIDTHS
at 64 vtoken.exe init >/dev/null || fail "vtoken init"
at 64 vtoken.exe plug $slot --device-id 0x51570001 --name "QKVT\\Both Widths\\$reader" >/dev/null || fail "vtoken plug"
at 64 vtoken.exe add-cert $slot --app 0 --container 0 --name "Both widths" --exchange "Z:$cert" >/dev/null ||
  fail "vtoken add-cert"

step "one image folder"
printf 'written by the 64-bit qkey\n' >"$work/from64.txt"
at 64 qkey.exe create 0x0410 100 --slot $slot >/dev/null || fail "create at 64 bits"
at 64 qkey.exe write 0x0410 "Z:$work/from64.txt" --slot $slot >/dev/null || fail "write at 64 bits"
at 32 qkey.exe read 0x0410 "Z:$work/read32.txt" --slot $slot >/dev/null || fail "read at 32 bits"
cmp -s "$work/from64.txt" "$work/read32.txt" || fail "the 32-bit qkey read another content than the 64-bit one wrote"
printf 'written by the 32-bit qkey, longer than before\n' >"$work/from32.txt"
at 32 qkey.exe write 0x0410 "Z:$work/from32.txt" --slot $slot >/dev/null || fail "write at 32 bits"
at 64 qkey.exe read 0x0410 "Z:$work/read64.txt" --slot $slot >/dev/null || fail "read at 64 bits"
cmp -s "$work/from32.txt" "$work/read64.txt" || fail "the 64-bit qkey read another content than the 32-bit one wrote"
OLD=123456 NEW=246810 at 32 qkey.exe change-pin --slot $slot --old-pin-env OLD --new-pin-env NEW >/dev/null ||
  fail "change-pin at 32 bits"
PIN=246810 at 64 qkey.exe verify-pin --slot $slot --pin-env PIN >/dev/null || fail "the PIN changed at 32 bits is not the PIN at 64 bits"
PIN=123456 at 64 qkey.exe verify-pin --slot $slot --pin-env PIN >/dev/null && fail "the old PIN still verifies at 64 bits"

step "certificates across the widths"
# What a program of a width sees: the published certificates of this
# token's provider that hold the test certificate, and the reader's records.
seen() {
  at "$1" store_probe.exe certs | grep -F "sha1=$sha1" | sort
  at "$1" store_probe.exe records "$reader"
}
sha1=$(openssl x509 -inform DER -in "$cert" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
for publisher in 64 32; do
  withdrawer=$(other $publisher)
  at $publisher qkey.exe register --slot $slot >/dev/null || fail "register at $publisher bits"
  seen 32 >"$work/seen32.txt"
  seen 64 >"$work/seen64.txt"
  diff "$work/seen32.txt" "$work/seen64.txt" >/dev/null ||
    fail "published at $publisher bits, the two widths see different things: $(diff "$work/seen32.txt" "$work/seen64.txt")"
  [ "$(grep -c '^CERT .* prov=info ' "$work/seen64.txt")" = 1 ] ||
    fail "published at $publisher bits: not one certificate with key-provider information: $(cat "$work/seen64.txt")"
  grep -q "^KEY present" "$work/seen64.txt" || fail "published at $publisher bits: no records of the reader"
  # Published again at the other width: still one, with the same
  # key-provider information.
  at "$withdrawer" qkey.exe register --slot $slot >/dev/null || fail "register again at $withdrawer bits"
  seen 32 >"$work/again32.txt"
  diff "$work/seen32.txt" "$work/again32.txt" >/dev/null ||
    fail "published again at $withdrawer bits: $(diff "$work/seen32.txt" "$work/again32.txt")"
  at "$withdrawer" qkey.exe unregister --slot $slot >/dev/null || fail "unregister at $withdrawer bits"
  for width in 32 64; do
    seen $width >"$work/after$width.txt"
    [ "$(cat "$work/after$width.txt")" = "KEY absent" ] ||
      fail "withdrawn at $withdrawer bits, a $width-bit program still sees: $(cat "$work/after$width.txt")"
  done
done

step "find_package chooses the width"
cmake --install "$w32" --prefix "$work/install32" >/dev/null || fail "install of the 32-bit tree"
cmake --install "$w64" --prefix "$work/install64" >/dev/null || fail "install of the x64 tree"
for order in "$work/install32;$work/install64" "$work/install64;$work/install32"; do
  for width in 32 64; do
    if [ $width = 32 ]; then toolchain=mingw-i686.cmake; else toolchain=mingw-x86_64.cmake; fi
    project=$work/package-$width-$(basename "${order%%;*}")
    if ! cmake -S "$source/examples/c" -B "$project" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$toolchain" \
      "-DCMAKE_PREFIX_PATH=$order" >"$project.log" 2>&1; then
      cat "$project.log"
      fail "a $width-bit project with both trees on CMAKE_PREFIX_PATH ($order) found no package"
      continue
    fi
    found=$(sed -n 's/^QkKeyDev_DIR:PATH=//p' "$project/CMakeCache.txt")
    [ "$found" = "$work/install$width/lib/cmake/QkKeyDev" ] ||
      fail "a $width-bit project ($order) took $found"
  done
done

step "the x64 DLL beside vendor libraries of the other width"
mixed=$work/mixed
mkdir -p "$mixed"
cp "$w64/bin/qkey.exe" "$w64/bin/QK_KeyDev.dll" "$w32/bin/QK_CardCmd.dll" "$w32/bin/Pemoex.dll" "$w32/bin/qkreader.dll" \
  "$mixed/"
wine "$mixed/qkey.exe" connect 0 </dev/null >"$work/mixed.out" 2>&1 &&
  fail "the x64 qkey found a token through 32-bit vendor libraries: $(tr -d '\r' <"$work/mixed.out")"
WINEPATH="Z:$w64/bin" wine "$mixed/qkey.exe" connect 0 </dev/null >"$work/mixed-path.out" 2>&1 ||
  fail "the x64 qkey did not find the x64 vendor libraries on WINEPATH: $(tr -d '\r' <"$work/mixed-path.out")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "both widths: one image folder, certificates across the widths, find_package by width, vendor libraries by width as expected"
