#!/usr/bin/env bash
# The test kit of a Windows bundle (32-bit or x64) as an application team
# takes it, from the unpacked bundle alone: the control interface's header, import libraries
# and documents; a C program that links the control interface's import
# library beside the library's (mingw-w64 gcc with the .dll.a files, and the
# Microsoft ABI through lld-link with the .lib files), run under Wine; the
# C++ test suite of examples/testing built with CMake and find_package (no
# toolchain file, as a team cross-compiles) and with plain g++, run once by
# CTest under Wine and then as four processes at once in one Wine prefix,
# each with its own image folder, certificate tests included.
#
# Usage: test_kit_test.sh check BUNDLE WORK SOURCE [win32|win64]
#                                                    (from bundle_test.sh)
#        test_kit_test.sh rounds N WORK              (N more rounds of the four
#                                                     processes, after check)
# with the test run's Wine environment (WINEPREFIX and the rest) set.
set -euo pipefail
mode=$1
: "${WINEPREFIX:?the test run sets WINEPREFIX}"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() { echo "== test kit: $*"; }

# parallel_rounds ROUNDS DIR: four processes of DIR/vault_tests.exe at once,
# each with a fresh image folder of its own, ROUNDS times; every process of
# every round must pass.
parallel_rounds() {
  local rounds=$1 dir=$2 round p start
  for round in $(seq 1 "$rounds"); do
    start=$(date +%s%N)
    local pids=()
    for p in 1 2 3 4; do
      rm -rf "$work/parallel/$p" && mkdir -p "$work/parallel/$p"
      (cd "$dir" && QK_VTOKEN_DIR="Z:$work/parallel/$p" wine ./vault_tests.exe </dev/null \
        >"$work/parallel/$p.out" 2>&1; echo $? >"$work/parallel/$p.status") &
      pids+=($!)
    done
    wait "${pids[@]}"
    local failed=""
    for p in 1 2 3 4; do
      [ "$(cat "$work/parallel/$p.status")" = 0 ] || failed="$failed $p"
    done
    echo "round $round of $rounds: four processes in $((($(date +%s%N) - start) / 1000000)) ms${failed:+, failed:$failed}"
    for p in $failed; do
      tr -d '\r' <"$work/parallel/$p.out" | grep -v '^\[ \(RUN\| OK \) \]' || true
      fail "round $round: process $p of four"
    done
  done
}

if [ "$mode" = rounds ]; then
  rounds=$2
  work=$(cd "$3" && pwd)
  [ -x "$work/cmake-testing/vault_tests.exe" ] || { echo "no vault_tests.exe in $work: run release_bundle first"; exit 1; }
  parallel_rounds "$rounds" "$work/cmake-testing"
  [ "$failures" -eq 0 ] || { echo "$failures test kit check(s) failed"; exit 1; }
  echo "test kit: $rounds rounds of four processes passed"
  exit 0
fi

bundle=$(cd "$2" && pwd)
source=$(cd "$4" && pwd)
width=${5:-win32}
# The width's compilers and names: the 32-bit cdecl symbols carry a leading
# underscore, x64 ones none; x86_64 has only the posix thread model
# installed, which serves for the plain g++ build as well.
case $width in
  win32)
    triple=i686-w64-mingw32 plain_gxx=i686-w64-mingw32-g++ processor=x86 symbol_prefix=_
    clang_msvc=i686-pc-windows-msvc dlltool_machine=i386 exit_process=ExitProcess@4 ;;
  win64)
    triple=x86_64-w64-mingw32 plain_gxx=x86_64-w64-mingw32-g++-posix processor=AMD64 symbol_prefix=
    clang_msvc=x86_64-pc-windows-msvc dlltool_machine=i386:x86-64 exit_process=ExitProcess ;;
  *) echo "unknown width $width"; exit 2 ;;
esac
rm -rf "$3"
mkdir -p "$3"
work=$(cd "$3" && pwd)

step "layout"
for f in include/vtoken_control.h lib/libvtoken_control.dll.a lib/vtoken_control.lib share/doc/QK_KeyDev/vtoken.md \
  share/doc/QK_KeyDev/testing.md share/doc/QK_KeyDev/html/vtoken__control_8h.html share/doc/QK_KeyDev/html/vt_control.html \
  examples/testing/CMakeLists.txt examples/testing/mini_test.hpp examples/testing/test_tokens.hpp \
  examples/testing/vault_tests.cpp examples/testing/token_vault.cpp; do
  [ -f "$bundle/$f" ] || fail "missing $f"
done

step "the control interface: header, DLL exports and both import libraries agree"
declared=$(grep -o 'VT_API Vt[A-Za-z]*(' "$bundle/include/vtoken_control.h" | sed 's/VT_API \(.*\)(/\1/' | sort)
# "[ 251] VtApplicationPresent": the export table's names.
exported=$(x86_64-w64-mingw32-objdump -p "$bundle/vtoken/QK_CardCmd.dll" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] \(Vt[A-Za-z]*\)$/\1/p' | grep -v '^VtInternal' | sort)
[ -n "$declared" ] && [ "$declared" = "$exported" ] ||
  fail "vtoken_control.h and QK_CardCmd.dll's exports differ: $(diff <(echo "$declared") <(echo "$exported") | head -5)"
for lib in libvtoken_control.dll.a vtoken_control.lib; do
  symbols=$(llvm-nm "$bundle/lib/$lib" 2>/dev/null | sed -n "s/^[0-9a-f]* T $symbol_prefix\\(Vt[A-Za-z]*\\)\$/\\1/p" | sort -u)
  [ "$symbols" = "$declared" ] || fail "$lib does not define exactly the header's functions"
done

step "a C program linking the control interface's import library with the library's"
out=$work/programs
mkdir -p "$out"
build_ok() { "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build: $*"; }; }
warn=(-Wall -Wextra -Werror)
build_ok "$triple-gcc-posix" -std=c99 "${warn[@]}" -I"$bundle/include" "$source/tests/bundle/control_link_check.c" \
  "$bundle/lib/libQK_KeyDev.dll.a" "$bundle/lib/libvtoken_control.dll.a" -o "$out/control_gcc.exe"
# The Microsoft ABI and linker; kernel32's one entry made as in bundle_test.sh.
printf 'LIBRARY kernel32.dll\nEXPORTS\n  %s\n' "$exit_process" >"$work/kernel32.def"
build_ok llvm-dlltool -m "$dlltool_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
build_ok clang --target="$clang_msvc" -ffreestanding -fno-stack-protector -O1 "${warn[@]}" -DQK_NO_CRT \
  -I"$bundle/include" -c "$source/tests/bundle/control_link_check.c" -o "$work/control_link_check.obj"
build_ok lld-link /nologo /subsystem:console /entry:QkEntry /nodefaultlib "$work/control_link_check.obj" \
  "$bundle/lib/QK_KeyDev.lib" "$bundle/lib/vtoken_control.lib" "$work/kernel32.lib" /out:"$out/control_msvc.exe"
for program in control_gcc control_msvc; do
  dir=$out/run-$program
  mkdir -p "$dir" "$work/images/$program"
  cp "$out/$program.exe" "$bundle/bin/QK_KeyDev.dll" "$bundle"/vtoken/*.dll "$dir/"
  status=0
  (cd "$dir" && QK_VTOKEN_DIR="Z:$work/images/$program" wine "./$program.exe" </dev/null >"$work/$program.out" 2>&1) ||
    status=$?
  [ "$status" -eq 0 ] || { cat "$work/$program.out"; fail "$program exited with $status (a bit per failed step)"; }
done

step "examples/testing with CMake, as a team cross-compiles it, and by CTest under Wine"
testing=$bundle/examples/testing
build_ok cmake -S "$testing" -B "$work/cmake-testing" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$processor" -DCMAKE_CXX_COMPILER="$triple-g++-posix" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DCMAKE_PREFIX_PATH="$bundle" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
build_ok cmake --build "$work/cmake-testing"
for dll in QK_KeyDev.dll QK_CardCmd.dll Pemoex.dll qkreader.dll; do
  [ -f "$work/cmake-testing/$dll" ] || fail "the CMake build did not put $dll beside vault_tests.exe"
done
if ! ctest --test-dir "$work/cmake-testing" --output-on-failure >"$work/ctest.out" 2>&1; then
  cat "$work/ctest.out"
  fail "examples/testing under CTest and Wine"
fi
tr -d '\r' <"$work/cmake-testing/Testing/Temporary/LastTest.log" | grep 'tests passed' || true

step "examples/testing with plain g++ (the win32 thread model where installed: the suite needs no threads)"
build_ok "$plain_gxx" -std=c++17 -O2 "${warn[@]}" -I"$bundle/include" "$testing/vault_tests.cpp" \
  "$testing/token_vault.cpp" "$bundle/lib/libQK_KeyDev.dll.a" "$bundle/lib/libvtoken_control.dll.a" -lcrypt32 -static \
  -o "$out/vault_tests_gxx.exe"
mkdir -p "$out/run-gxx" "$work/images/gxx"
cp "$out/vault_tests_gxx.exe" "$bundle/bin/QK_KeyDev.dll" "$bundle"/vtoken/*.dll "$out/run-gxx/"
(cd "$out/run-gxx" && QK_VTOKEN_DIR="Z:$work/images/gxx" wine ./vault_tests_gxx.exe the_watch certificates \
  </dev/null >"$work/gxx.out" 2>&1) || { tr -d '\r' <"$work/gxx.out"; fail "vault_tests built with g++"; }

step "four test processes at once in one Wine prefix"
parallel_rounds 1 "$work/cmake-testing"

if [ "$failures" -ne 0 ]; then
  echo "$failures test kit check(s) failed"
  exit 1
fi
echo "test kit: control interface, C link check (2 ways), examples/testing (2 builds, CTest, 4 processes at once) as expected"
