#!/usr/bin/env bash
# vtoken's command line, as qkey's: usage errors with the usage line, each
# command's help, numbers decimal or 0x only, the version, and the exit code
# of an image folder that cannot be used. (What the commands do is tested
# with the tool's own tests, tests/vtoken/vtoken_tool_test.cpp.)
#
#   vtoken_cli_test.sh VTOKEN
#
# It runs without a terminal, as a script does; pin_prompt_test.py asks at
# one.
set -u
if [ -z "${QK_CLI_TEST_DETACHED:-}" ]; then
  QK_CLI_TEST_DETACHED=1 exec setsid -w bash "$0" "$@"
fi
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
  "a path not of FIDs: the form told#2#PATH names a file from the master file down: FIDs of 4 hexadecimal digits separated by '/'#space 0 ZZZZ"
  "a path from the root: the form told#2#PATH names a file from the master file down#cat 0 /AD01/EF01"
  "a path too deep#2#at most 8#cat 0 AD01/0001/0002/0003/0004/0005/0006/0007/0008"
  "a FID of 3 digits#2#FIDs of 4 hexadecimal digits#read 0 AD01/EF1"
  "a path that names nothing#1#no such file#cat 0 AD01/0BAD"
  "a device name too long#2#a device name has at most 255 characters, each printable ASCII#plug 3 --name $(printf 'n%.0s' {1..300})"
  "dir needs its slot#2#too few arguments: it needs SLOT#dir"
  "reset without a terminal needs --yes#2#reset asks at the terminal, and there is none: give --yes#reset"
  "remove without a terminal needs --yes#2#remove asks at the terminal, and there is none: give --yes#remove 1"
  "remove of an empty slot#1#no token in that slot#remove 3 --yes"
  "remove --yes says what went#0#^slot 2: token 0x00000010 removed\$#remove 2 --yes"
  "reset --yes says what went#0#emptied: the token in slot 0 and the token in slot 1 removed; the default token is in slot 0#reset --yes"
  "reset --empty --yes#0#emptied: the token in slot 0 removed\$#reset --empty --yes"
)
check_table vt "${cases[@]}"
vt plug 0 >/dev/null  # the reset left the folder empty
check_help_width vt

export VT_LONG=abcdefghij VT_SO=12345678
check "personalise warns of a long user PIN" 0 "warning: the user PIN has 10 characters, but only the first 8 count" -- \
  vt personalise 0 --user-pin-env VT_LONG --so-pin-env VT_SO

# Certificate files: DER, PEM, or refused before the token is changed.
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key.pem" -subj "/CN=PEM Test" -days 1 -out "$work/cert.pem" \
  2>/dev/null
openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
check "add-cert takes PEM" 0 "" -- vt add-cert 0 --app 1 --container 0 --name PEM --exchange "$work/cert.pem"
vt cat 0 AD02/DF21/EF01 >"$work/stored.txt"
vt add-cert 0 --app 1 --container 0 --name DER --exchange "$work/cert.der" >/dev/null
vt cat 0 AD02/DF21/EF01 >"$work/stored-der.txt"
check_same "add-cert stores PEM as its DER" "$work/stored.txt" "$work/stored-der.txt"
check "add-cert refuses a PEM key" 3 "the exchange certificate .*key.pem is not one: it is PEM of a PRIVATE KEY, not of a CERTIFICATE" -- \
  vt add-cert 0 --app 1 --container 1 --name Key --exchange "$work/key.pem"
printf 'hello' >"$work/text"
check "add-cert refuses other bytes" 3 "is not one: it is neither a DER certificate .* nor PEM" -- \
  vt add-cert 0 --app 1 --container 1 --name Text --exchange "$work/text"
check "a refused certificate changed nothing" 0 "container 1 \(DF22\): free" -- vt certs 0

# The completion offers what the word in its place takes.
source "$(dirname "$0")/../../tools/vtoken/vtoken.bash-completion"
completion_cases=(
  "block#0 1 2 3"
  "block 0#user so"
  "--dir x unblock 2#user so"
  "tree#0 1 2 3"
  "cat 0#"
  "plugback 1#0 1 2 3"
)
for c in "${completion_cases[@]}"; do
  IFS='#' read -r words expected <<<"$c"
  read -r -a COMP_WORDS <<<"vtoken $words"
  COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vtoken
  if [ "${COMPREPLY[*]}" = "$expected" ]; then
    passes=$((passes + 1))
  else
    fail "completion of 'vtoken $words ': '${COMPREPLY[*]}', not '$expected'"
  fi
done

touch "$work/not-a-folder"
check "an image folder that cannot be used" 3 "the image folder cannot be read or written" -- \
  "$vtoken" --dir "$work/not-a-folder" list

echo "vtoken: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
