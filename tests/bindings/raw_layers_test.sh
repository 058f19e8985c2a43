#!/usr/bin/env bash
# The raw layers of both bindings against the headers they mirror
# (check_raw_layers.py): the Python package read from the source tree, the
# C# declarations from the assembly that mcs makes of QkKeyDev.cs. Also
# compiles QkKeyDev.cs for x86, as a Windows application builds it, with
# warnings as errors. Needs no native library.
#
# Usage: raw_layers_test.sh SOURCE_DIR WORK
set -euo pipefail
source=$1
work=$2
python=${QK_PYTHON:-/usr/bin/python3}
rm -rf "$work"
mkdir -p "$work"
cs=$source/bindings/dotnet/QkKeyDev.cs

mcs -warn:4 -warnaserror+ -nologo -r:System.Core -out:"$work/dump_declarations.exe" "$cs" \
  "$source/tests/bindings/dotnet/DumpDeclarations.cs"
mono "$work/dump_declarations.exe" >"$work/declarations.txt"
mcs -warn:4 -warnaserror+ -nologo -platform:x86 -target:library -out:"$work/QkKeyDev-x86.dll" "$cs"

PYTHONDONTWRITEBYTECODE=1 "$python" "$source/tests/bindings/check_raw_layers.py" "$source/include" \
  "$source/vtoken/include/vtoken_control.h" "$source/bindings/python" "$work/declarations.txt" "$cs"
