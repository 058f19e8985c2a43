#!/usr/bin/env bash
# qkey against the virtual token, as a person or a script uses it: output,
# exit codes, messages, --json output (parsed with jq) and data byte for
# byte through the standard streams.
#
#   qkey_cli_test.sh QKEY VTOKEN               the native tools
#   qkey_cli_test.sh --wine QKEY.EXE VTOKEN.EXE  the Win32 tools under Wine
#                                              (the test run's prefix set)
#
# It runs without a terminal, as a script does (tests/tool/pin_prompt_test.py
# runs the tools at one): started from a terminal, it leaves it first, or
# every question of the tools would wait there for an answer.
set -u
if [ -z "${QK_CLI_TEST_DETACHED:-}" ]; then
  QK_CLI_TEST_DETACHED=1 exec setsid -w bash "$0" "$@"
fi
wine_mode=0
if [ "${1:-}" = "--wine" ]; then
  wine_mode=1
  shift
fi
qkey=$1
vtoken=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/images"
export QK_VTOKEN_DIR

# The tools as the test runs them, and a path as they see it: under Wine the
# Unix file system is drive Z:.
if [ "$wine_mode" -eq 1 ]; then
  qk() { wine "$qkey" "$@"; }
  vt() { wine "$vtoken" "$@"; }
  tool_path() { echo "Z:$1"; }
else
  qk() { "$qkey" "$@"; }
  vt() { "$vtoken" "$@"; }
  tool_path() { echo "$1"; }
fi
QK_VTOKEN_DIR=$(tool_path "$work/images")

source "$(dirname "$0")/cli_checks.sh"

user=123456
so=12345678
export QK_RIGHT=$user QK_WRONG=000000 QK_SO=$so QK_SO_WRONG=00000000

# ---- Tokens ------------------------------------------------------------------
check "list: each slot, DeviceId and serial" 0 "slot 0: token, DeviceId 0x20250001, serial 514B0001" -- qk list
check "list: the vendor libraries are the virtual token's" 0 "^vendor libraries: the virtual token.*not a real token.*; image folder .*images$" -- qk list
check "list: the slots without a token" 0 "slot 3: no token" -- qk list
check "list: no reader without a token yet" 0 "readers without a token: 0" -- qk list
check_json "list --json" 0 1 \
  '.[0] | .slots[0] == {"slot":0,"token":true,"device_id":539295745,"serial":"514B0001"} and .slots[1].token == false and (.slots | length) == 4 and .readers_without_token == 0 and .vendor.virtual_token == true and (.vendor.libraries | map(.name)) == ["QK_CardCmd.dll","Pemoex.dll","qkreader.dll"]' \
  -- qk list --json
vt readers 2 >/dev/null
vt plug 2 --device-id 0x1234 --serial 0A0B0C0D >/dev/null
check "list: a second token" 0 "slot 2: token, DeviceId 0x00001234, serial 0A0B0C0D" -- qk list
check "list: the empty readers" 0 "readers without a token: 2" -- qk list
check_json "list --json: the empty readers" 0 1 '.[0].readers_without_token == 2 and .[0].slots[2].device_id == 4660' -- qk list --json
vt readers 0 >/dev/null
check "connect prints the DeviceId" 0 "^0x20250001$" -- qk connect 0
check_json "connect --json" 0 1 '.[0] == {"slot":2,"device_id":4660}' -- qk connect 0x2 --json
check "connect to an empty slot" 1 "qkey connect: result 102 QK_E_CONNECT: no token" -- qk connect 1
check "serial" 0 "^514B0001$" -- qk serial
check "serial by --device" 0 "^0A0B0C0D$" -- qk serial --device 0x1234
check "serial by --slot" 0 "^0A0B0C0D$" -- qk serial --slot 2
check_json "serial --json" 0 1 '.[0] == {"device_id":4660,"serial":"0A0B0C0D"}' -- qk serial --device 4660 --json
check "serial of an empty slot names the command" 1 "^qkey serial: no token answers in slot 1: result 102 QK_E_CONNECT" -- qk serial --slot 1
check "serial of a DeviceId no token has" 1 "^qkey serial: result 103 QK_E_NO_DEVICE" -- qk serial --device 0x99
check "remove without a terminal needs --yes" 2 "remove asks at the terminal, and there is none: give --yes" -- vt remove 2
check "remove --yes says what it removed" 0 "^slot 2: token 0x00001234 removed$" -- vt remove 2 --yes
check "size" 0 "^[0-9]+ bytes in the application directory$" -- qk size
check_json "size --json" 0 1 '.[0].device_id == 539295745 and .[0].total_size > 0' -- qk size --json
check "structure" 0 "expected file structure" -- qk check

# ---- PINs --------------------------------------------------------------------
check "pin-info labels kind 0" 0 "kind 0 \(data bytes 8 to 11\): +10" -- qk pin-info
check "pin-info labels kind 1" 0 "kind 1 \(data bytes 16 to 19\): +10" -- qk pin-info
check "pin-info: passed on without meaning" 0 "without giving them a meaning" -- qk pin-info
check "pin-info: where the virtual token shows its tries" 0 "'vtoken tries SLOT' shows the tries left" -- qk pin-info
check_json "pin-info --json" 0 1 '.[0] == {"device_id":539295745,"kind_0":10,"kind_1":10}' -- qk pin-info --json
check "verify-pin" 0 "^user PIN verified$" -- qk verify-pin --pin-env QK_RIGHT
check "verify-pin refused: in words" 1 "^qkey verify-pin: result 112 QK_E_VERIFY_USER_PIN" -- qk verify-pin --pin-env QK_WRONG
check "verify-pin refused: wrong or blocked" 1 "user PIN is wrong or blocked" -- qk verify-pin --pin-env QK_WRONG
check "verify-pin refused: each try counts" 1 "Each wrong try counts" -- qk verify-pin --pin-env QK_WRONG
check "verify-pin refused: what unblocks it" 1 "only 'qkey reset-pin' with the SO PIN unblocks it" -- qk verify-pin --pin-env QK_WRONG
check "verify-pin refused: the tries on the virtual token" 1 "'vtoken tries SLOT' shows the tries left" -- qk verify-pin --pin-env QK_WRONG
export QK_SHORT=1
check "verify-pin: a PIN too short" 1 "result 105 QK_E_USER_PIN_LENGTH" -- qk verify-pin --pin-env QK_SHORT
check "verify-pin: a PIN too short, said which" 1 "the user PIN has 1 character; a user PIN has 2 to 16" -- qk verify-pin --pin-env QK_SHORT
echo 55555 >"$work/one-pin"
STDIN="$work/one-pin" check "verify-pin from a descriptor" 1 "result 112" -- qk verify-pin --pin-fd 0
echo $user >"$work/one-pin"
STDIN="$work/one-pin" check "verify-pin from a descriptor, right" 0 "user PIN verified" -- qk verify-pin --pin-fd 0
check "PIN from a missing variable" 3 "the environment variable that --pin-env names is not set" -- qk verify-pin --pin-env QK_NO_SUCH_VARIABLE
check "no terminal: the PIN options named" 3 "the user PIN is read from the terminal, and there is none: give it with --pin-env NAME .* or --pin-fd N" -- qk verify-pin
printf 'data' >"$work/data"
STDIN="$work/data" check "no terminal: piped data is never the PIN" 3 "read from the terminal, and there is none" -- qk write 7 --with-user-pin
# No message shows what was typed where a PIN source's name belongs, or a
# PIN typed in the argument list.
secret_cases=(
  "verify-pin 123456"
  "verify-pin --pin-env 123456"
  "verify-pin --pin-fd=123456x"
  "change-pin 123456 --old-pin-env QK_RIGHT"
  "read 7 123456 extra --with-user-pin"
)
for c in "${secret_cases[@]}"; do
  read -r -a words <<<"$c"
  out=$(qk "${words[@]}" 2>&1 </dev/null)
  if grep -q "123456" <<<"$out"; then fail "qkey $c shows the PIN: $out"; else passes=$((passes + 1)); fi
done
check "a PIN in the argument list: where PINs come from" 2 "PINs are never taken from the argument list; they come from the terminal, --pin-env NAME or --pin-fd N" -- qk verify-pin 123456
check "verify-so" 0 "^SO PIN verified$" -- qk verify-so --so-pin-env QK_SO
check "verify-so refused" 1 "result 115 QK_E_VERIFY_SO_PIN" -- qk verify-so --so-pin-env QK_SO_WRONG
check "verify-so refused: wrong or blocked" 1 "SO PIN is wrong or blocked" -- qk verify-so --so-pin-env QK_SO_WRONG
check "verify-so refused: not unblocked here" 1 "nothing in QK_KeyDev unblocks it" -- qk verify-so --so-pin-env QK_SO_WRONG
qk verify-so --so-pin-env QK_SO >/dev/null 2>&1  # the tries back

# New PINs (asked twice at the terminal: pin_prompt_test.py), a warning past
# 8 characters.
printf '654321\n' >"$work/typed"
STDIN="$work/typed" check "change-pin: the new PIN from a descriptor" 0 "^user PIN changed$" -- \
  qk change-pin --old-pin-env QK_RIGHT --new-pin-fd 0
export QK_TYPED=654321 QK_LONG=abcdefghij QK_LONG_OTHER=abcdefghXY QK_EIGHT=abcdefgh
check "change-pin: a long new PIN is set with a warning" 0 "warning: the new user PIN has 10 characters, but only the first 8 count" -- \
  qk change-pin --old-pin-env QK_TYPED --new-pin-env QK_LONG
check "change-pin: and the warning is true" 0 "user PIN verified" -- qk verify-pin --pin-env QK_LONG_OTHER
check "change-pin refused" 1 "result 114 QK_E_CHANGE_USER_PIN" -- qk change-pin --old-pin-env QK_WRONG --new-pin-env QK_RIGHT
check "change-pin refused: wrong or blocked" 1 "user PIN is wrong or blocked" -- qk change-pin --old-pin-env QK_WRONG --new-pin-env QK_RIGHT
export QK_ONE=7 QK_SEVENTEEN=12345678901234567
check "change-pin: says which PIN is too short" 1 "the new user PIN has 1 character; a user PIN has 2 to 16" -- \
  qk change-pin --old-pin-env QK_EIGHT --new-pin-env QK_ONE
check "change-pin back" 0 "user PIN changed" -- qk change-pin --old-pin-env QK_EIGHT --new-pin-env QK_RIGHT
check "change-so: a PIN too long" 1 "result 106 QK_E_SO_PIN_LENGTH" -- \
  qk change-so --old-so-pin-env QK_SO --new-so-pin-env QK_SEVENTEEN
check "change-so: which PIN" 1 "the new SO PIN has 17 characters; an SO PIN has 1 to 16" -- \
  qk change-so --old-so-pin-env QK_SO --new-so-pin-env QK_SEVENTEEN
export QK_SO_NEW=Officer2
check "change-so" 0 "^SO PIN changed$" -- qk change-so --old-so-pin-env QK_SO --new-so-pin-env QK_SO_NEW
check "change-so refused" 1 "result 117 QK_E_CHANGE_SO_PIN" -- qk change-so --old-so-pin-env QK_SO --new-so-pin-env QK_SO_NEW
check "change-so back" 0 "SO PIN changed" -- qk change-so --old-so-pin-env QK_SO_NEW --new-so-pin-env QK_SO

# A blocked user PIN: refused in the same words, unblocked by reset-pin.
vt block 0 user >/dev/null
check "a blocked user PIN is refused as wrong or blocked" 1 "user PIN is wrong or blocked" -- qk verify-pin --pin-env QK_RIGHT
check "reset-pin refused" 1 "result 118 QK_E_REWRITE_USER_PIN" -- qk reset-pin --so-pin-env QK_SO_WRONG --new-pin-env QK_RIGHT
check "reset-pin refused: the SO PIN" 1 "SO PIN is wrong or blocked" -- qk reset-pin --so-pin-env QK_SO_WRONG --new-pin-env QK_RIGHT
check "reset-pin" 0 "^user PIN reset with the SO PIN$" -- qk reset-pin --so-pin-env QK_SO --new-pin-env QK_RIGHT
check "reset-pin unblocked the user PIN" 0 "user PIN verified" -- qk verify-pin --pin-env QK_RIGHT

# ---- File store --------------------------------------------------------------
check "create: what the file holds" 0 "^file 7: holds up to 228 bytes \(100 asked\); read free, write free, delete free$" -- qk create 7 100
check "create in hex is told in hex" 0 "^file 0x001F: holds up to 144 bytes \(16 asked\)" -- qk create 0x1f 16
check "create: a leading zero is decimal" 0 "^file 10: holds up to 138 bytes \(10 asked\)" -- qk create 010 10
check "create: so not file 8" 1 "file 8 does not exist" -- qk exists 8
free_before=$(qk free 2>/dev/null | tr -d '\r' | tail -1)
check "create of an existing FileId changes nothing" 0 "^file 7 exists already; nothing changed" -- qk create 7 500 --read user
check "free space unchanged by it" 0 "^${free_before//[()]/.}$" -- qk free
check "create too large" 1 "result 123 QK_E_CREATE_FILE" -- qk create 8 70000
check "create too large: why" 1 "65406 bytes is more than 65405, the most a file of the store can be asked for" -- qk create 8 65406
check "create with a bad condition" 2 "an access condition is free, so or user" -- qk create 8 10 --read nobody

printf 'hello\n' >"$work/hello"
STDIN="$work/hello" check "write from stdin" 0 "^wrote 6 bytes to file 7$" -- qk write 7
check "read to stdout" 0 "^hello$" -- qk read 7
check "exists" 0 "^file 7 exists$" -- qk exists 7
check "exists in hex" 0 "^file 0x0007 exists$" -- qk exists 0x7
check "does not exist" 1 "^file 8 does not exist$" -- qk exists 8
check "exists: no token in the slot is not 'absent'" 4 "no token answers in slot 1: result 102 QK_E_CONNECT" -- qk exists 8 --slot 1
check "exists: no token with the DeviceId" 4 "result 103 QK_E_NO_DEVICE" -- qk exists 8 --device 0x99
check_json "exists --json" 0 1 '.[0] == {"device_id":539295745,"file_id":7,"exists":true}' -- qk exists 7 --json
check_json "exists --json, no such file" 1 1 '.[0].exists == false and .[0].file_id == 8' -- qk exists 8 --json
check "free: the largest create" 0 "^[0-9]+ bytes: the largest file create accepts now \(it holds up to [0-9]+ bytes\)$" -- qk free
check "free: the library's counter" 0 "^[0-9]+ bytes free as the library counts it \(the store directory's counter\)$" -- qk free
check_json "free --json" 0 1 '.[0].free_size > 0 and .[0].largest_create > 0 and .[0].largest_holds == .[0].largest_create + 128' -- qk free --json

# Data byte for byte: the bytes that text mode changes (CR LF, LF, 0x1A)
# first, then random ones.
qk create 0x4000 4096 >/dev/null 2>&1
{
  printf '\r\n\n\032\r\000\032\n'
  head -c 4088 /dev/urandom
} >"$work/in.bin"
STDIN="$work/in.bin" check "binary write through stdin" 0 "wrote 4096 bytes to file 0x4000" -- qk write 0x4000 -
qk read 0x4000 >"$work/out.bin" 2>"$work/stderr"
check_same "binary read through stdout" "$work/in.bin" "$work/out.bin"
check "binary read to a file" 0 "^$" -- qk read 0x4000 "$(tool_path "$work/out2.bin")"
check_same "binary read to a file, the bytes" "$work/in.bin" "$work/out2.bin"
head -c 1000 /dev/urandom >"$work/in3.bin"
check "binary write from a file" 0 "wrote 1000 bytes" -- qk write 0x4000 "$(tool_path "$work/in3.bin")"
qk read 0x4000 - >"$work/out3.bin" 2>/dev/null
check_same "binary round trip from a file" "$work/in3.bin" "$work/out3.bin"
head -c 65536 /dev/zero >"$work/too-long.bin"
STDIN="$work/too-long.bin" check "write of more than a file holds" 3 "more than 65535 bytes" -- qk write 7
check "write from a missing file says why" 3 "cannot open .*nonexistent.*: No such file or directory" -- qk write 7 "$(tool_path /nonexistent)"
check "read into a missing folder says why" 3 "cannot create .*: No such file or directory" -- qk read 7 "$(tool_path /nonexistent/dir/f)"
check "the failed write left the file" 0 "^hello$" -- qk read 7

# Files that ask for a PIN.
qk create 9 10 --read user --write so --delete user >/dev/null 2>&1
check "protected read without the PIN" 1 "result 128 QK_E_PIN_REQUIRED" -- qk read 9
check "protected read: what to add" 1 "add --with-user-pin or --with-so-pin" -- qk read 9
check "protected read with the PIN" 0 "^$" -- qk read 9 --with-user-pin --pin-env QK_RIGHT
check "protected read, PIN refused, told by read" 1 "^qkey read: result 112 QK_E_VERIFY_USER_PIN" -- qk read 9 --with-user-pin --pin-env QK_WRONG
check "protected read, PIN refused: wrong or blocked" 1 "user PIN is wrong or blocked" -- qk read 9 --with-user-pin --pin-env QK_WRONG
printf 'abc' >"$work/abc"
STDIN="$work/abc" check "protected write with the SO PIN" 0 "wrote 3 bytes to file 9" -- qk write 9 --with-so-pin --so-pin-env QK_SO
check "a PIN source without the option that asks for it" 2 "only --with-user-pin asks for" -- qk write 9 "$(tool_path "$work/in3.bin")" --with-so-pin --pin-env QK_SO
check "an SO PIN source without --with-so-pin" 2 "only --with-so-pin asks for" -- qk read 9 --so-pin-env QK_SO
check "protected delete" 0 "^file 9 deleted$" -- qk delete 9 --with-user-pin --pin-env QK_RIGHT
check "delete" 0 "^file 0x001F deleted$" -- qk delete 0x1F
check "deleted" 1 "does not exist" -- qk exists 31

# Erase asks at the terminal (pin_prompt_test.py); without one, --yes.
printf 'yes\n' >"$work/answer"
STDIN="$work/answer" check "erase: no terminal, no --yes: refused" 2 "erase asks at the terminal, and there is none: give --yes" -- qk erase
check "nothing was erased" 0 "file 7 exists" -- qk exists 7
check "erase --yes" 0 "file store erased" -- qk erase --yes
check "erased" 1 "does not exist" -- qk exists 7

# What fits, as free tells it and create meets it.
check "free after an erase: the largest create" 0 "^59960 bytes: the largest file create accepts now \(it holds up to 60088 bytes\)" -- qk free
check "free after an erase: the library's figure" 0 "^60602 bytes free as the library counts it \(after an erase, the card's free space in the empty store\)" -- qk free
qk create 7 1000 >/dev/null 2>&1
largest=$(qk free --json 2>/dev/null | jq '.largest_create')
check "create past the room: why, and what fits" 1 "no room for a new data file of $((largest + 131)) bytes .*; the largest file create accepts now is $largest bytes" -- qk create 8 $((largest + 1))
check "create of the largest that fits" 0 "^file 8: holds up to $((largest + 128)) bytes \($largest asked\)" -- qk create 8 $largest
check "then nothing fits" 0 "^no file fits now: the store has [0-9]+ bytes free, and the smallest new data file takes 130" -- qk free
check "delete of the largest" 0 "deleted" -- qk delete 8
check "its space is reused for a file that fits it" 0 "^$((largest + 130)) bytes: the largest file create accepts now \(it holds up to $((largest + 128)) bytes\)" -- qk free
qk erase --yes >/dev/null 2>&1

# ---- Readers -----------------------------------------------------------------
check "watch gives up after the timeout" 1 "no reader change within 1 s" -- qk watch --timeout 1
# watch_slot KEEP_ARGS...: runs watch in the background, plugs a token into
# slot 1 once the watcher has had time for its first listing, and leaves the
# output in $work/watch.out, the exit code in $work/watch.rc.
watch_slot() {
  rm -f "$work/watch.rc"
  (qk watch "$@" >"$work/watch.out" 2>"$work/watch.err"; echo $? >"$work/watch.rc") &
  local waited=0
  while ! grep -q "watching the readers" "$work/watch.out" "$work/watch.err" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 0.2
    waited=$((waited + 1))
  done
  sleep 2  # more than the watcher's first listing and a poll
  vt plug 1 >/dev/null
  wait
  vt remove 1 --yes >/dev/null
}
watch_slot --keep --timeout 4
check "watch --keep ends 0 after reporting a change" 0 "^0$" -- cat "$work/watch.rc"
check "watch names the slot" 0 "^a reader was plugged in: slot 1 now holds a token, DeviceId 0x20250002$" -- cat "$work/watch.out"
watch_slot --json --timeout 30
check "watch --json ends 0 at the change" 0 "^0$" -- cat "$work/watch.rc"
check_json "watch --json" 0 1 '.[0] == {"change":"added","slots_added":[1],"slots_removed":[]}' -- cat "$work/watch.out"

# ---- Certificates ------------------------------------------------------------
check "certs without containers" 0 "^no key containers$" -- qk certs
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj "/CN=QK Test" -days 1 -outform DER \
  -out "$work/cert.der" 2>/dev/null
vt add-cert 0 --app 1 --container 1 --name "Test key" --exchange "$(tool_path "$work/cert.der")" >/dev/null
check "certs" 0 "exchange   \"QK Test\" \([0-9]+ bytes\)" -- qk certs
check_json "certs --json" 0 1 \
  '.[0].applications[1].application == "AD02" and .[0].applications[1].containers[0] == {"container":"DF22","name":"Test key","certificates":[{"usage":"exchange","readable":true,"bytes":'"$(wc -c <"$work/cert.der")"',"subject":"QK Test"}]}' \
  -- qk certs --json
check "register nothing matched" 0 "^nothing matched: no certificate of the token with subject \"Nobody\" was published" -- qk register --subject Nobody
if [ "$wine_mode" -eq 1 ]; then
  check "register" 0 "^1 certificate of the token published to the current user's store \"MY\"$" -- qk register
  check "register again replaces" 0 "\(1 of them had been published before and were replaced\)" -- qk register
  check_json "register --json" 0 1 '.[0].published == 1 and .[0].new == 0 and .[0].store == "current user"' -- qk register --subject "QK Test" --json
  check "unregister nothing matched" 0 "^nothing matched: no published certificate of the token with subject \"Nobody\" was withdrawn" -- qk unregister --subject Nobody
  check "unregister" 0 "^1 certificate of the token withdrawn from the current user's store \"MY\"$" -- qk unregister
  check "unregister with nothing registered: nothing to withdraw" 0 "^nothing to withdraw: the token's reader has no registry records" -- qk unregister
  check_json "unregister --json, nothing to withdraw" 0 1 '.[0].withdrawn == 0' -- qk unregister --json
  qk register >/dev/null 2>&1
  check_json "unregister --json" 0 1 '.[0].withdrawn == 1' -- qk unregister --json
else
  check "register" 0 "^1 certificate of the token published" -- qk register
  check "register: the native store is in the process" 0 "in the process only" -- qk register
  check_json "register --json" 0 1 '.[0].published == 1 and .[0].store == "in-process"' -- qk register --json
  check "unregister: nothing recorded in a new process" 0 "^nothing to withdraw: the token's reader has no registry records" -- qk unregister
  check "unregister: why" 0 "in the process only" -- qk unregister --subject "QK Test"
fi
check "clear-ssl" 0 "secure-channel state cleared" -- qk clear-ssl

# ---- The command line ----------------------------------------------------------
# Column order, separated by '#': case, exit code, pattern of the output,
# arguments.
usage_cases=(
  "no command#2#^usage: qkey COMMAND#"
  "unknown command#2#unknown command 'frobnicate'#frobnicate"
  "an unknown option and no command#2#^qkey: unknown option --slott\$#--slott"
  "unknown option#2#^qkey serial: unknown option --slott\$#serial --slott 2"
  "a short option#2#^qkey serial: unknown option -s\$#serial -s 1"
  "extra arguments#2#^qkey serial: unexpected argument 'extra'\$#serial extra args"
  "an option the command does not take#2#^qkey list: list takes no option --slot\$#list --slot 1"
  "usage errors show the usage line#2#^usage: qkey serial \[--slot N \| --device ID\] \[--json\]\$#serial --slott 2"
  "a missing value#2#--slot needs a value \(N\)#serial --slot"
  "a slot out of range#2#--slot takes a number from 0 to 3#serial --slot 4"
  "a number that is not one#2#--pin-fd takes a number from 0 to 0x7FFFFFFF \(decimal or 0x hex\)\$#verify-pin --pin-fd abc"
  "a bound told in decimal#2#--timeout takes a number from 0 to 86400 \(decimal or 0x hex\), not '86401'#watch --timeout 86401"
  "a FileId too large#2#a FileId is a number from 0 to 0xFFFF#create 65536 10"
  "a FileId not a number#2#a FileId is a number from 0 to 0xFFFF#create 0xZZ 10"
  "no octal#2#not '09x'#exists 09x"
  "options that exclude each other#2#--slot and --device exclude each other#serial --slot 0 --device 1"
  "too few arguments#2#too few arguments: it needs FILEID SIZE#create 7"
  "a flag with a value#2#--json takes no value#list --json=yes"
  "help of a command that is not there#2#no command 'nosuch'#help nosuch"
  "a connect slot out of range#2#SLOT is 0 to 3#connect 4"
  "help#0#Exit codes: 0 success; 1 the token or the library refused#--help"
  "help lists the PIN options#0#ROLE is pin, so-pin, old-pin, new-pin, old-so-pin or new-so-pin#--help"
  "help: PINs at the terminal whatever stdin carries#0#PINs are read at the terminal without echo .*whatever the standard input carries#--help"
  "help: only descriptor 0 under Wine#0#Under Wine started from a Unix shell, only descriptor 0#--help"
  "help of exists: its exit codes#0#4 the token could not be asked#help exists"
  "help of create: the size and what it holds#0#A new file takes SIZE \+ 130 bytes of the store and holds SIZE \+ 128 bytes#help create"
  "-h#0#^usage: qkey COMMAND#-h"
  "help COMMAND#0#--read C +who may read the file#help create"
  "COMMAND --help#0#--read C +who may read the file#create --help"
  "COMMAND -h after arguments#0#--read C +who may read the file#create 7 -h"
  "a command's help names its PIN options#0#--new-so-pin-env NAME#help change-so"
  "a command's help tells the exit codes#0#Exit codes: 0 success#help read"
  "--version#0#^qkey [0-9]+\.[0-9]+\.[0-9]+\$#--version"
  "options before the command#0#^514B0001\$#--slot 0 serial"
  "-- ends the options#2#unexpected argument '--json'#list -- --json"
)
check_table qk "${usage_cases[@]}"
check_help_width qk

# ---- The environment -------------------------------------------------------------
touch "$work/not-a-folder"
QK_VTOKEN_DIR=$(tool_path "$work/not-a-folder") check "list over an unusable image folder" 3 \
  "qkey list: the virtual token's image folder .*not-a-folder cannot be used" -- qk list
QK_VTOKEN_DIR=$(tool_path "$work/not-a-folder") check "serial over an unusable image folder" 3 \
  "qkey serial: the virtual token's image folder" -- qk serial
QK_VTOKEN_DIR=$(tool_path "$work/not-a-folder") check "an unusable image folder: where to look" 3 \
  "'vtoken check' reads every image of the folder" -- qk list

# A damaged token image: named in the virtual token's words, and the list
# says it with exit 3, counting its reader as one with a token.
mkdir "$work/damaged"
vt init "$(tool_path "$work/damaged")" >/dev/null
vt --dir "$(tool_path "$work/damaged")" readers 1 >/dev/null
echo "not an image line" >>"$work/damaged/slot0.qkvt"
QK_VTOKEN_DIR=$(tool_path "$work/damaged")
check "list over a damaged image" 3 "^slot 0: token, its image cannot be read: .*slot0.qkvt: line [0-9]+: " -- qk list
check "list over a damaged image: where to look" 3 "'vtoken check' reads every image of the folder and tells what is wrong" -- qk list
check "list over a damaged image: its reader counted" 3 "^readers without a token: 1$" -- qk list
check_json "list --json over a damaged image" 3 1 '.[0].slots[0].token == true and (.[0].slots[0].problem | test("slot0.qkvt: line"))' -- qk list --json
check "a command on the damaged slot" 3 "the token image of slot 0 cannot be read: .*slot0.qkvt: line" -- qk serial
check "a command by DeviceId: the damaged image named" 1 "slot 0 cannot be read, and it may be that token" -- qk serial --device 0x20250001
QK_VTOKEN_DIR=$(tool_path "$work/images")

# Subjects beyond ASCII: printed, matched and published in UTF-8 (under Wine
# through the ANSI code page the library compares in), in either locale.
openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj "/CN=Café" -utf8 -days 1 -outform DER \
  -out "$work/cafe.der" 2>/dev/null
vt add-cert 0 --app 1 --container 0 --name "Mail" --exchange "$(tool_path "$work/cafe.der")" >/dev/null
for locale in C.UTF-8 C; do
  if [ "$wine_mode" -eq 1 ] && [ "$locale" = C ]; then
    # Wine without a UTF-8 locale hands qkey.exe its command line as ASCII
    # (each character past 0x7F loses its high bit): the subject cannot be
    # given there, and qkey says why when nothing matches.
    LC_ALL=C check "under Wine with LANG=C: certs prints the subject" 0 "exchange   \"Café\"" -- qk certs
    LC_ALL=C check "under Wine with LANG=C: why a subject past ASCII matches nothing" 0 "without a UTF-8 locale, characters past ASCII in the command line reach qkey.exe changed" -- qk register --subject 'Café'
    continue
  fi
  LC_ALL=$locale check "certs prints a UTF-8 subject ($locale)" 0 "exchange   \"Café\"" -- qk certs
  LC_ALL=$locale check_json "certs --json: the subject in UTF-8 ($locale)" 0 1 '.[0].applications[1].containers[0].certificates[0].subject == "Café"' -- qk certs --json
  LC_ALL=$locale check "register --subject matches it ($locale)" 0 "^1 certificate of the token with subject \"Café\" published" -- qk register --subject 'Café'
  if [ "$wine_mode" -eq 1 ]; then
    LC_ALL=$locale check "unregister --subject finds it ($locale)" 0 "^1 certificate of the token with subject \"Café\" withdrawn" -- qk unregister --subject 'Café'
    LC_ALL=$locale check "a character the code page lacks: a usage error ($locale)" 2 "the subject holds 'Ж', which the ANSI code page lacks" -- qk register --subject 'Жук'
  fi
done
vt remove-cert 0 --app 1 --container 0 >/dev/null

echo "qkey$([ "$wine_mode" -eq 1 ] && echo " under Wine"): $passes passed, $failures failed"
[ "$failures" -eq 0 ]
