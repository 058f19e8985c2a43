#!/usr/bin/env bash
# QK_KeyDev.dll is a DLL of the given width that exports every function
# undecorated at its export number, and nothing else, and imports nothing
# but Windows system DLLs and the vendor libraries: the 32-bit DLL imports
# QK_CardCmd.dll and Pemoex.dll (by number); the x64 DLL loads them at run
# time, so it must not import them, or it would not load without them.
#
# Usage: check_exports.sh DLL [win32|win64]   (default win32)
set -u
dll=$1
width=${2:-win32}
case $width in
  win32) format=pei-i386 vendor_imports='|QK_CardCmd|Pemoex' ;;
  win64) format=pei-x86-64 vendor_imports='' ;;
  *) echo "unknown width $width"; exit 2 ;;
esac
# The x86_64 binutils read the images of both widths.
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
status=0
if ! grep -q "file format $format\$" <<<"$dump"; then
  echo "$dll is not $format: $(sed -n 's/.*file format //p' <<<"$dump" | head -1)"
  status=1
fi
expected="1 TK_ConnectDev
2 TK_DisconnectDev
3 TK_CreateFile
4 TK_WriteFile
5 TK_ReadFile
6 TK_DeleteFile
7 TK_HasFileExist
8 TK_VerifyUserPin
9 TK_ChangeUserPin
10 TK_ReWriteUserPin
11 TK_VerifySOPin
12 TK_ChangeSOPin
13 TK_GetSerial
14 TK_GetTotalSize
15 TK_GetFreeSize
16 TK_Erase
17 TK_CheckStructure
18 TK_RegAllCertToIE
19 TK_RegCertToIE
20 TK_UnRegAllCertFromIE
21 TK_UnRegCertFromIE
22 TK_EnumDevice
23 TK_GetPinInfo
24 TK_WaiteForChange
25 TK_ClearSecureState"
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p' <<<"$dump")
# "[  11] TK_ChangeSOPin": the index into the address table, plus the base.
actual=$(sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\] \(TK_[A-Za-z]*\)$/\1 \2/p' <<<"$dump" |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
if [ "$actual" != "$expected" ]; then
  echo "export table differs:"
  diff <(echo "$expected") <(echo "$actual")
  status=1
fi
if grep -q 'TK_[A-Za-z]*@' <<<"$dump"; then
  echo "decorated export names found"
  status=1
fi
named=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -c '^[[:space:]]\+\[')
if [ "$named" -ne 25 ]; then
  echo "$named named exports, not the 25 functions alone"
  status=1
fi
allowed="^(KERNEL32|USER32|ADVAPI32|CRYPT32|msvcrt$vendor_imports)\\.dll$"
while read -r name; do
  if ! grep -qiE "$allowed" <<<"$name"; then
    echo "unexpected import: $name"
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
[ $status -eq 0 ] && echo "exports and imports as expected"
exit $status
