#!/usr/bin/env bash
# QkKeyDev.cs as an application team takes it, from the native install tree
# alone: compiled with Debian's mcs, warnings as errors, with the binding's
# own tests (tests/bindings/dotnet/BindingTests.cs) and with the installed
# example (examples/dotnet), both run with mono against the tree's
# libQK_KeyDev.so (found on LD_LIBRARY_PATH) and the virtual token it loads.
#
# Usage: dotnet_test.sh PREFIX WORK SOURCE_DIR
set -euo pipefail
prefix=$1
work=$2
source=$3
rm -rf "$work"
mkdir -p "$work"
cs=$prefix/bindings/dotnet/QkKeyDev.cs
mcs=(mcs -warn:4 -warnaserror+ -nologo)

"${mcs[@]}" -r:System.Core -out:"$work/binding_tests.exe" "$cs" "$source/tests/bindings/dotnet/BindingTests.cs"
LD_LIBRARY_PATH=$prefix/lib QK_VTOKEN_TOOL=$prefix/bin/vtoken QK_TEST_VTOKEN_LIBRARY=$prefix/vtoken/libvtoken.so \
  mono "$work/binding_tests.exe" "$work/tokens"

"${mcs[@]}" -out:"$work/token_notes.exe" "$cs" "$prefix/examples/dotnet/TokenNotes.cs"
(cd "$work" && LD_LIBRARY_PATH=$prefix/lib mono token_notes.exe "$work/notes-tokens")
