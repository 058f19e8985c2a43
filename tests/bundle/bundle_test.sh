#!/usr/bin/env bash
# A Windows bundle (32-bit or x64) as an application developer takes it:
# packs it with cpack, checks its sum, unpacks it into a fresh folder, checks
# the layout against the install tree, that every binary is of the bundle's
# width, the DLL's exports, imports and every version resource, builds the
# bundle's own examples against the unpacked bundle (mingw-w64 gcc with
# libQK_KeyDev.dll.a; clang with lld against QK_KeyDev.lib; CMake with
# find_package, which a project of the other width must not take; and the
# Microsoft ABI through lld-link) and a client of every function, and runs
# each under Wine beside the bundle's vtoken/ DLLs, each against a fresh
# image folder. Then the bundle as its own README says: every link of its
# documents resolves inside it, the tools started as unpacked name the
# libraries they miss, and the README's commands (the tools on the virtual
# token, the examples built and run) run as written, under Wine in a fresh
# prefix; then the test kit (test_kit_test.sh).
#
# Usage: bundle_test.sh BUILD_DIR SOURCE_DIR VERSION VERSION_PROBE_EXE [win32|win64]
# with the test run's Wine environment (WINEPREFIX and the rest) set.
set -euo pipefail
build=$1
source=$2
version=$3
probe=$4
width=${5:-win32}
: "${WINEPREFIX:?the test run sets WINEPREFIX}"
name=QK_KeyDev-$version-$width
# What differs between the widths: the compilers, the machine names, the
# image format, and the import libraries' symbols (the 32-bit ones carry the
# stdcall decorations, _TK_ConnectDev@8; x64 has none).
case $width in
  win32)
    triple=i686-w64-mingw32 clang_gnu=i686-w64-windows-gnu clang_msvc=i686-pc-windows-msvc dlltool_machine=i386
    toolchain=mingw-i686.cmake other_toolchain=mingw-x86_64.cmake format=pei-i386 bits=32bit ;;
  win64)
    triple=x86_64-w64-mingw32 clang_gnu=x86_64-w64-windows-gnu clang_msvc=x86_64-pc-windows-msvc
    dlltool_machine=i386:x86-64 toolchain=mingw-x86_64.cmake other_toolchain=mingw-i686.cmake format=pei-x86-64 \
    bits=64bit ;;
  *) echo "unknown width $width"; exit 2 ;;
esac
work=$build/bundle-test
rm -rf "$work"
mkdir -p "$work"
failures=0
# The fresh prefix of the README's commands, under a home of its own.
home=$work/home
mkdir -p "$home"
trap 'WINEPREFIX=$home/.wine-qk wineserver -k >/dev/null 2>&1 || true' EXIT
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() { echo "== $*"; }

step "pack"
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
zip=$work/package/$name.zip
[ -f "$zip" ] || { echo "no $zip"; ls "$work/package"; exit 1; }
(cd "$work/package" && sha256sum -c "$name.zip.sha256") || fail "the SHA-256 sum does not match"

step "unpack and layout"
unzip -q "$zip" -d "$work/unpacked"
tops=$(ls "$work/unpacked")
[ "$tops" = "$name" ] || fail "the zip holds '$tops', not one folder $name"
bundle=$work/unpacked/$name
cmake --install "$build" --prefix "$work/installed" >/dev/null
diff <(cd "$work/installed" && find . -type f | sort) <(cd "$bundle" && find . -type f | sort) ||
  fail "the zip's files differ from the install tree"
required="QK_KeyDev.def
README.md
bin/QK_KeyDev.dll
bin/qkey.exe
bin/vtoken.exe
vtoken/QK_CardCmd.dll
vtoken/Pemoex.dll
vtoken/qkreader.dll
vtoken/README.txt
include/qk_keydev.h
include/qk_result_codes.h
lib/libQK_KeyDev.dll.a
lib/QK_KeyDev.lib
lib/cmake/QkKeyDev/QkKeyDevConfig.cmake
lib/cmake/QkKeyDev/QkKeyDevConfigVersion.cmake
share/doc/QK_KeyDev/changes.md
share/doc/QK_KeyDev/vtoken.md
share/doc/QK_KeyDev/html/index.html
examples/README.md
examples/c/CMakeLists.txt
examples/c/token_files.c
examples/cpp/CMakeLists.txt
examples/cpp/token_session.cpp
examples/cpp/device_session.hpp"
# x64: the bridge to 32-bit vendor libraries, and the 32-bit virtual token
# behind it.
bridge_files="bin/qkbridge32.exe vtoken32/QK_CardCmd.dll vtoken32/Pemoex.dll vtoken32/qkreader.dll"
bin_files="QK_KeyDev.dll qkey.exe vtoken.exe "
extra_top=
if [ "$width" = win64 ]; then
  required="$required $bridge_files"
  bin_files="QK_KeyDev.dll qkbridge32.exe qkey.exe vtoken.exe "
  extra_top=vtoken32
fi
for f in $required; do [ -f "$bundle/$f" ] || fail "missing $f"; done
for dir in $(cd "$bundle" && ls); do
  case $dir in bin | vtoken | include | lib | share | examples | bindings | QK_KeyDev.def | README.md) ;;
    "$extra_top") ;;
    *) fail "unexpected $dir at the top" ;; esac
done
[ "$(cd "$bundle/bin" && ls | tr '\n' ' ')" = "$bin_files" ] ||
  fail "bin/ holds $(ls "$bundle/bin" | tr '\n' ' ')"
[ "$(cd "$bundle/vtoken" && ls | tr '\n' ' ')" = "Pemoex.dll QK_CardCmd.dll README.txt qkreader.dll " ] ||
  fail "vtoken/ holds $(ls "$bundle/vtoken" | tr '\n' ' ')"
[ "$(cd "$bundle/include" && ls | tr '\n' ' ')" = "qk_keydev.h qk_result_codes.h vtoken_control.h " ] ||
  fail "include/ holds $(ls "$bundle/include" | tr '\n' ' ')"

step "the documents' links resolve inside the bundle"
while IFS= read -r doc; do
  for link in $(grep -oE '\]\([^)#]+' "$doc" | sed 's/^](//' | grep -vE '^[a-z]+:'); do
    [ -e "$(dirname "$doc")/$link" ] || fail "${doc#"$bundle"/} links to $link, which the bundle does not hold"
  done
done < <(find "$bundle" -name '*.md')
if grep -q "scripts/run.sh" "$bundle/README.md"; then fail "README.md names scripts/run.sh, which the bundle does not hold"; fi

step "width, exports, imports, import libraries"
for f in bin/QK_KeyDev.dll bin/qkey.exe bin/vtoken.exe vtoken/QK_CardCmd.dll vtoken/Pemoex.dll vtoken/qkreader.dll; do
  x86_64-w64-mingw32-objdump -f "$bundle/$f" | grep -q "file format $format\$" || fail "$f is not $format"
done
if [ "$width" = win64 ]; then
  for f in $bridge_files; do
    x86_64-w64-mingw32-objdump -f "$bundle/$f" | grep -q "file format pei-i386\$" || fail "$f is not 32-bit"
  done
fi
bash "$source/tests/dll/check_exports.sh" "$bundle/bin/QK_KeyDev.dll" "$width" || fail "QK_KeyDev.dll's export or import table"
# Every name of the .def is a symbol of both import libraries: the
# decorated stdcall names (_TK_ConnectDev@8) for 32 bits, the plain ones
# for x64.
if [ "$width" = win32 ]; then
  names=$(sed -n 's/^[[:space:]]*\(TK_[A-Za-z]*@[0-9]*\) @[0-9]*$/_\1/p' "$bundle/QK_KeyDev.def" | sort)
else
  names=$(sed -n 's/^[[:space:]]*\(TK_[A-Za-z]*\) @[0-9]*$/\1/p' "$bundle/QK_KeyDev.def" | sort)
fi
[ "$(wc -l <<<"$names")" -eq 25 ] || fail "QK_KeyDev.def does not list 25 functions"
for lib in libQK_KeyDev.dll.a QK_KeyDev.lib; do
  symbols=$(llvm-nm "$bundle/lib/$lib" 2>/dev/null | sed -n 's/^[0-9a-f]* T \(_\{0,1\}TK_.*\)$/\1/p' | sort -u)
  [ "$symbols" = "$names" ] || fail "$lib does not define exactly the names of QK_KeyDev.def"
done

step "version resources"
expected_fixed="$(echo "$version" | cut -d. -f1-3).0"
cp "$probe" "$work/version_probe.exe"
versioned="bin/QK_KeyDev.dll bin/qkey.exe bin/vtoken.exe vtoken/QK_CardCmd.dll vtoken/Pemoex.dll vtoken/qkreader.dll"
[ "$width" = win64 ] && versioned="$versioned bin/qkbridge32.exe"
for f in $versioned; do
  file=$(basename "$f")
  out=$(wine "$work/version_probe.exe" "Z:$bundle/$f" </dev/null 2>&1 | tr -d '\r') || { fail "$f has no version resource"; continue; }
  value() { sed -n "s|^Z:[^ ]* $1 ||p" <<<"$out"; }
  [ "$(value fixed)" = "$expected_fixed $expected_fixed" ] || fail "$f: fixed version '$(value fixed)'"
  [ "$(value FileVersion)" = "$version" ] || fail "$f: FileVersion '$(value FileVersion)'"
  [ "$(value ProductVersion)" = "$version" ] || fail "$f: ProductVersion '$(value ProductVersion)'"
  [ "$(value ProductName)" = "QK_KeyDev" ] || fail "$f: ProductName '$(value ProductName)'"
  [ "$(value OriginalFilename)" = "$file" ] || fail "$f: OriginalFilename '$(value OriginalFilename)'"
  [ "$(value InternalName)" = "${file%.*}" ] || fail "$f: InternalName '$(value InternalName)'"
  [ -n "$(value FileDescription)" ] || fail "$f: no FileDescription"
done

if [ "$width" = win32 ]; then
  step "the header's calling conventions under a __stdcall default (-mrtd)"
  i686-w64-mingw32-gcc -mrtd -Wall -Werror -I"$bundle/include" -c "$source/tests/bundle/calling_convention_check.c" \
    -o "$work/calling_convention_check.o" || fail "the header lets -mrtd change a calling convention"
else
  # x64 has one calling convention (and no -mrtd): the header's names for
  # it must compile there without a warning.
  step "the header's calling conventions on x64"
  x86_64-w64-mingw32-gcc -Wall -Wextra -Werror -I"$bundle/include" -c "$source/tests/bundle/calling_convention_check.c" \
    -o "$work/calling_convention_check.o" || fail "the header's calling conventions do not compile for x64"
fi

step "build the examples"
ex=$bundle/examples
out=$work/programs
mkdir -p "$out"
gcc_dir=$(dirname "$("$triple-gcc-posix" -print-libgcc-file-name)")
warn=(-Wall -Wextra -Werror)
build_ok() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build: $*"; }; }
# mingw-w64 gcc with the mingw import library.
build_ok "$triple-gcc-posix" -std=c99 "${warn[@]}" -I"$bundle/include" -I"$ex/common" "$ex/c/token_files.c" \
  "$bundle/lib/libQK_KeyDev.dll.a" -static -o "$out/c_gcc.exe"
build_ok "$triple-g++-posix" -std=c++17 "${warn[@]}" -I"$bundle/include" -I"$ex/common" \
  "$ex/cpp/token_session.cpp" "$bundle/lib/libQK_KeyDev.dll.a" -static -o "$out/cpp_gcc.exe"
build_ok "$triple-gcc-posix" -std=c99 "${warn[@]}" -I"$bundle/include" -I"$ex/common" "$source/tests/bundle/every_function.c" \
  "$bundle/lib/libQK_KeyDev.dll.a" -static -o "$out/every_gcc.exe"
# clang with lld against the Microsoft toolchain's import library, with
# mingw-w64's headers and runtime (Debian has no Microsoft ones).
clang_flags=(--target="$clang_gnu" -fuse-ld=lld -L"$gcc_dir")
build_ok clang "${clang_flags[@]}" -std=c99 "${warn[@]}" -I"$bundle/include" -I"$ex/common" "$ex/c/token_files.c" \
  "$bundle/lib/QK_KeyDev.lib" -o "$out/c_clang.exe"
build_ok clang++ "${clang_flags[@]}" -isystem "$gcc_dir/include/c++" -isystem "$gcc_dir/include/c++/$triple" \
  -std=c++17 "${warn[@]}" -I"$bundle/include" -I"$ex/common" "$ex/cpp/token_session.cpp" \
  "$bundle/lib/QK_KeyDev.lib" -static -lpthread -o "$out/cpp_clang.exe"
build_ok clang "${clang_flags[@]}" -std=c99 "${warn[@]}" -I"$bundle/include" -I"$ex/common" \
  "$source/tests/bundle/every_function.c" \
  "$bundle/lib/QK_KeyDev.lib" -o "$out/every_clang.exe"
# The Microsoft ABI and linker: no C runtime, so only the import libraries
# take part; kernel32's one entry is made the same way as QK_KeyDev.lib.
if [ "$width" = win32 ]; then exit_process=ExitProcess@4; else exit_process=ExitProcess; fi
printf 'LIBRARY kernel32.dll\nEXPORTS\n  %s\n' "$exit_process" >"$work/kernel32.def"
build_ok llvm-dlltool -m "$dlltool_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
build_ok clang --target="$clang_msvc" -ffreestanding -fno-stack-protector -O1 "${warn[@]}" -I"$bundle/include" \
  -c "$source/tests/bundle/msvc_link_check.c" -o "$work/msvc_link_check.obj"
build_ok lld-link /nologo /subsystem:console /entry:QkEntry /nodefaultlib "$work/msvc_link_check.obj" \
  "$bundle/lib/QK_KeyDev.lib" "$work/kernel32.lib" /out:"$out/msvc_lld_link.exe"
# CMake: find_package(QkKeyDev) from the unpacked bundle.
for project in c cpp; do
  build_ok cmake -S "$ex/$project" -B "$work/cmake-$project" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$toolchain" -DCMAKE_PREFIX_PATH="$bundle" -DWITH_VIRTUAL_TOKEN=ON \
    -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror
  build_ok cmake --build "$work/cmake-$project"
done
grep -q "libQK_KeyDev.dll.a" "$work/cmake-c/build.ninja" || fail "find_package did not link libQK_KeyDev.dll.a"
# A project of the other width does not take this bundle: its package
# version file refuses the pointer size.
if cmake -S "$ex/c" -B "$work/cmake-other-width" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$other_toolchain" \
  -DCMAKE_PREFIX_PATH="$bundle" >"$work/other-width.log" 2>&1; then
  fail "a project of the other width took the $width bundle"
elif ! grep -q "QkKeyDevConfig.cmake, version: .* ($bits)" "$work/other-width.log"; then
  cat "$work/other-width.log"
  fail "find_package refused the $width bundle to a project of the other width for another reason"
fi

step "run the examples under Wine"
# run NAME DIR EXE PIN: runs the program in DIR with PIN on its standard
# input against a fresh image folder; its output in $work/NAME.out and
# $work/NAME.err (apart: the PIN prompt goes to the standard error).
run() {
  local images=$work/images/$1
  mkdir -p "$images"
  (cd "$2" && printf '%s\n' "$4" | QK_VTOKEN_DIR="Z:$images" wine "./$3") >"$work/$1.out" 2>"$work/$1.err"
}
for program in c_gcc c_clang cpp_gcc cpp_clang msvc_lld_link every_gcc every_clang; do
  dir=$out/run-$program
  mkdir -p "$dir"
  cp "$out/$program.exe" "$bundle/bin/QK_KeyDev.dll" "$bundle"/vtoken/*.dll "$dir/"
done
cmake_c=$work/cmake-c
cmake_cpp=$work/cmake-cpp
for dir in "$cmake_c" "$cmake_cpp"; do
  for dll in QK_KeyDev.dll QK_CardCmd.dll Pemoex.dll qkreader.dll; do
    [ -f "$dir/$dll" ] || fail "the CMake build did not put $dll beside its program"
  done
done

expect_run() { # NAME DIR EXE PIN STATUS TEXT
  local status=0
  run "$1" "$2" "$3" "$4" || status=$?
  # Standard output first, then what went to the standard error.
  cat "$work/$1.out" "$work/$1.err" | tr -d '\r' >"$work/$1.txt"
  if [ "$status" -ne "$5" ]; then
    cat "$work/$1.txt"
    fail "$1: exit $status, not $5"
  elif [ -n "$6" ] && ! grep -qF -- "$6" "$work/$1.txt"; then
    cat "$work/$1.txt"
    fail "$1: no '$6'"
  fi
}
c_text="file 0x0101 holds 22 bytes: written by token_files"
cpp_text="file 0x0102 holds 24 bytes: written by token_session"
expect_run c_gcc "$out/run-c_gcc" c_gcc.exe 123456 0 "$c_text"
expect_run c_clang "$out/run-c_clang" c_clang.exe 123456 0 "$c_text"
expect_run c_cmake "$cmake_c" token_files.exe 123456 0 "$c_text"
expect_run cpp_gcc "$out/run-cpp_gcc" cpp_gcc.exe 123456 0 "$cpp_text"
expect_run cpp_clang "$out/run-cpp_clang" cpp_clang.exe 123456 0 "$cpp_text"
expect_run cpp_cmake "$cmake_cpp" token_session.exe 123456 0 "$cpp_text"
expect_run msvc_lld_link "$out/run-msvc_lld_link" msvc_lld_link.exe "" 0 ""
# Every function, with the same results for both widths and toolchains.
for program in every_gcc every_clang; do
  expect_run "$program" "$out/run-$program" "$program.exe" "" 0 ""
  diff "$source/tests/bundle/every_function.txt" "$work/$program.txt" || fail "$program: results differ from every_function.txt"
done
if [ "$width" = win64 ]; then
  # The same client through the bridge: the bundle's bin/ beside it with no
  # x64 vendor library, the 32-bit virtual token beside qkbridge32.exe.
  dir=$out/run-every_bridge
  mkdir -p "$dir"
  cp "$out/every_gcc.exe" "$bundle/bin/QK_KeyDev.dll" "$bundle/bin/qkbridge32.exe" "$bundle"/vtoken32/*.dll "$dir/"
  expect_run every_bridge "$dir" every_gcc.exe "" 0 ""
  diff "$source/tests/bundle/every_function.txt" "$work/every_bridge.txt" ||
    fail "every_gcc through the bridge: results differ from every_function.txt"
  # qkey says what it runs on there: the 32-bit virtual token, through the
  # bridge, never a real token.
  cp "$bundle/bin/qkey.exe" "$dir/"
  mkdir -p "$work/images/qkey_bridge"
  (cd "$dir" && QK_VTOKEN_DIR="Z:$work/images/qkey_bridge" wine ./qkey.exe list </dev/null) 2>&1 | tr -d '\r' \
    >"$work/qkey_bridge.txt" || true
  grep -qF "vendor libraries: the 32-bit virtual token's, not a real token's, through qkbridge32.exe beside qkey.exe" \
    "$work/qkey_bridge.txt" || { cat "$work/qkey_bridge.txt"; fail "qkey list through the bridge"; }
fi
# Every call is printed by name, and a wrong PIN ends the program with the
# code named and the session withdrawn.
for call in TK_EnumDevice TK_ConnectDev TK_GetSerial TK_VerifyUserPin TK_CreateFile TK_WriteFile TK_ReadFile \
  TK_DisconnectDev; do
  grep -q "^$call[ :(].*QK_OK (0)" "$work/c_gcc.txt" || fail "c_gcc did not print $call: QK_OK (0)"
done
expect_run c_wrong_pin "$out/run-c_gcc" c_gcc.exe 654321 1 "TK_VerifyUserPin: QK_E_VERIFY_USER_PIN (112)"
grep -q "TK_DisconnectDev: QK_OK (0)" "$work/c_wrong_pin.txt" || fail "c_gcc did not disconnect after a wrong PIN"
grep -q "TK_CreateFile" "$work/c_wrong_pin.txt" && fail "c_gcc went on after a wrong PIN"
expect_run cpp_wrong_pin "$out/run-cpp_gcc" cpp_gcc.exe 654321 1 "TK_VerifyUserPin: QK_E_VERIFY_USER_PIN (112)"

# block FILE NAME: the shell block that FILE marks <!-- bundle-test: NAME -->.
block() {
  awk -v name="$2" '
    $0 == "<!-- bundle-test: " name " -->" { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$1"
}
# The READMEs' commands write where they run: a copy of the unpacked bundle,
# so that the test kit below meets the bundle as unpacked.
tree=$work/readme-tree/$name
mkdir -p "$work/readme-tree"
cp -a "$bundle" "$tree"
# as_written FILE NAME LOG [INPUT]: runs that block from the copy's top
# folder in the fresh home, with INPUT (default nothing) on its standard
# input; its output in LOG, carriage returns dropped.
as_written() {
  local script=$work/block-$2.sh status=0
  block "$1" "$2" >"$script"
  [ -s "$script" ] || { fail "$1 marks no block $2"; return 0; }
  (cd "$tree" && printf '%s' "${4:-}" | HOME=$home bash -eu "$script") >"$3.raw" 2>&1 || status=$?
  tr -d '\r' <"$3.raw" >"$3"
  if [ "$status" -ne 0 ]; then
    cat "$3"
    fail "$2 as $(basename "$1") writes it: exit $status"
  fi
  return 0
}
expect_text() { # LOG TEXT WHAT
  grep -qF -- "$2" "$1" || { cat "$1"; fail "$3: no '$2'"; }
}
in_fresh_prefix() { WINEPREFIX=$home/.wine-qk HOME=$home "$@"; }

step "the tools as the bundle's README says, under Wine in a fresh prefix"
as_written "$tree/README.md" tools-under-wine "$work/readme-tools.txt"
expect_text "$work/readme-tools.txt" "vendor libraries: the virtual token's, not a real token's: QK_CardCmd.dll from Z:" \
  "qkey list"
expect_text "$work/readme-tools.txt" "slot 0: token, DeviceId 0x20250001, serial 514B0001" "qkey list"
expect_text "$work/readme-tools.txt" "slot 0: DeviceId 0x20250001, serial 514B0001" "vtoken list"
expect_text "$work/readme-tools.txt" "59960 bytes: the largest file create accepts now" "qkey free"

step "the tools as unpacked, without the vendor libraries: each missing one named"
status=0
(cd "$tree" && in_fresh_prefix wine bin/qkey.exe list </dev/null) >"$work/missing.raw" 2>&1 || status=$?
tr -d '\r' <"$work/missing.raw" >"$work/missing.txt"
[ "$status" -eq 3 ] || { cat "$work/missing.txt"; fail "qkey.exe without its vendor libraries: exit $status, not 3"; }
expect_text "$work/missing.txt" "qkey: QK_CardCmd.dll (the token's card-command library) is missing" "qkey.exe"
expect_text "$work/missing.txt" "qkey: Pemoex.dll (the token's authorisation library) is missing" "qkey.exe"
expect_text "$work/missing.txt" "WINEPATH='Z:$(tr '/' '\\' <<<"$tree")\\vtoken' wine qkey.exe" "qkey.exe"
status=0
(cd "$tree" && in_fresh_prefix wine bin/vtoken.exe list </dev/null) >"$work/missing-vtoken.raw" 2>&1 || status=$?
tr -d '\r' <"$work/missing-vtoken.raw" >"$work/missing-vtoken.txt"
[ "$status" -eq 3 ] || { cat "$work/missing-vtoken.txt"; fail "vtoken.exe without QK_CardCmd.dll: exit $status, not 3"; }
expect_text "$work/missing-vtoken.txt" "vtoken: QK_CardCmd.dll (the virtual token's card library) is missing" "vtoken.exe"

step "the examples as examples/README.md says, built and run under Wine in the fresh prefix"
as_written "$tree/examples/README.md" windows-build "$work/readme-build.txt"
for exe in build-win/token_files-gcc.exe build-win/token_session-gcc.exe build-win/token_files-clang.exe \
  build-win/token_session-clang.exe build-c/token_files.exe; do
  [ -f "$tree/$exe" ] || fail "examples/README.md's build made no $exe"
done
WINEPREFIX=$home/.wine-qk as_written "$tree/examples/README.md" windows-run "$work/readme-run.txt" $'123456\n'
expect_text "$work/readme-run.txt" "$c_text" "token_files-gcc.exe as examples/README.md runs it"
for exe in token_session-gcc token_files-clang token_session-clang; do
  status=0
  (cd "$tree" && printf '123456\n' | in_fresh_prefix wine "run/$exe.exe") >"$work/readme-$exe.raw" 2>&1 || status=$?
  tr -d '\r' <"$work/readme-$exe.raw" >"$work/readme-$exe.txt"
  [ "$status" -eq 0 ] || { cat "$work/readme-$exe.txt"; fail "run/$exe.exe: exit $status"; }
done
expect_text "$work/readme-token_session-clang.txt" "$cpp_text" "token_session-clang.exe"

step "the test kit (tests/bundle/test_kit_test.sh)"
bash "$source/tests/bundle/test_kit_test.sh" check "$bundle" "$build/test-kit-test" "$source" "$width" || fail "the test kit"

if [ "$failures" -ne 0 ]; then
  echo "$failures bundle check(s) failed"
  exit 1
fi
echo "bundle $name: layout, width, exports, version resources, 9 builds and their runs as expected"
