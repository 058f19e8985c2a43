#!/usr/bin/env bash
# vtoken's command line, as qkey's: usage errors with the usage line, each
# command's help, numbers decimal or 0x only, the version, and the exit code
# of an image folder that cannot be used. (What the commands do is tested
# with the tool's own tests, tests/vtoken/vtoken_tool_test.cpp.)
#
#   vtoken_cli_test.sh VTOKEN
set -u
vtoken=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/cli_checks.sh"
vt() { "$vtoken" --dir "$work/images" "$@"; }
# A folder named by --dir must exist: init makes it.
"$vtoken" init "$work/images" >/dev/null || { echo "FAIL vtoken init $work/images"; exit 1; }

# Column order, separated by '#': case, exit code, pattern of the output,
# arguments.
cases=(
  "no command#2#^usage: vtoken COMMAND#"
  "unknown command#2#unknown command 'frobnicate'#frobnicate"
  "unknown option#2#^vtoken list: unknown option --colour\$#list --colour"
  "usage errors show the usage line#2#^usage: vtoken tree SLOT \[--dir FOLDER\]\$#tree 0 extra"
  "extra arguments#2#^vtoken tree: unexpected argument 'extra'\$#tree 0 extra"
  "an option the command does not take#2#tree takes no option --all#tree 0 --all"
  "too few arguments#2#too few arguments: it needs SLOT#tries"
  "a slot out of range#2#SLOT is a number from 0 to 3#tree 7"
  "an option out of range#2#--max-tries takes a number from 1 to 15#personalise 0 --max-tries 0"
  "a descriptor that is not a number#2#--user-pin-fd takes a number from 0 to 1023#personalise 0 --user-pin-fd abc"
  "PINs never from the arguments#2#never taken from the argument list#personalise 0 1234 5678"
  "options that exclude each other#2#--user-pin-env and --user-pin-fd exclude each other#personalise 0 --user-pin-env A --user-pin-fd 0"
  "help#0#Exit codes: 0 success#--help"
  "help COMMAND#0#--device-id ID +the new token's DeviceId#help plug"
  "COMMAND --help#0#--container K +the container#add-cert --help"
  "COMMAND -h#0#--to SLOT#replug -h"
  "--version#0#^vtoken [0-9]+\.[0-9]+\.[0-9]+\$#--version"
  "a leading zero is decimal#0#^slot 1: plugged, DeviceId 0x0000000A\$#plug 1 --device-id 010"
  "hex#0#^slot 2: plugged, DeviceId 0x00000010\$#plug 2 --device-id 0x10"
  "no octal#2#a number from 1 to 0xFFFFFFFF.*not '08x'#plug 3 --device-id 08x"
  "options before the command#0#slot 1: DeviceId 0x0000000A#--dir $work/images list"
)
check_table vt "${cases[@]}"
check_help_width vt

export VT_LONG=abcdefghij VT_SO=12345678
check "personalise warns of a long user PIN" 0 "warning: the user PIN has 10 characters, but only the first 8 count" -- \
  vt personalise 0 --user-pin-env VT_LONG --so-pin-env VT_SO

touch "$work/not-a-folder"
check "an image folder that cannot be used" 3 "the image folder cannot be read or written" -- \
  "$vtoken" --dir "$work/not-a-folder" list

echo "vtoken: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
