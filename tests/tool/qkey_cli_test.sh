#!/usr/bin/env bash
# qkey against the virtual token, as a person or a script uses it: output,
# exit codes and messages.
set -u
qkey=$1
export QK_VTOKEN_DIR
QK_VTOKEN_DIR=$(mktemp -d)
trap 'rm -rf "$QK_VTOKEN_DIR"' EXIT
failures=0
passes=0

# check NAME EXPECTED_EXIT PATTERN -- COMMAND...: runs the command, checks its
# exit code and that its output (stdout and stderr) matches PATTERN.
check() {
  local name=$1 expected=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$expected" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (wanted $expected), output:"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

check "list shows the default token" 0 "slot 0: token, DeviceId 0x" -- "$qkey" list
check "connect prints the DeviceId" 0 "^0x[0-9A-F]{8}$" -- "$qkey" connect 0
check "connect to an empty slot" 1 "result 102 QK_E_CONNECT" -- "$qkey" connect 1
check "unknown command" 2 "unknown command" -- "$qkey" frobnicate
check "help" 0 "exit codes" -- "$qkey" --help
check "serial" 0 "^[0-9A-F]{8}$" -- "$qkey" serial
check "size" 0 "bytes in the application directory" -- "$qkey" size
check "structure" 0 "expected file structure" -- "$qkey" check
check "create" 0 "file 7: 100 bytes; read free, write free, delete free" -- "$qkey" create 7 100
check "create with a bad condition" 2 "free, so or user" -- "$qkey" create 8 10 --read nobody
check "create too large" 1 "result 123" -- "$qkey" create 8 70000
check "write from stdin" 0 "wrote 6 bytes" -- sh -c "printf 'hello\n' | '$qkey' write 7"
check "read to stdout" 0 "^hello$" -- "$qkey" read 7
check "exists" 0 "file 7 exists" -- "$qkey" exists 7
check "does not exist" 1 "file 8 does not exist" -- "$qkey" exists 8
check "protected read without the PIN" 1 "result 128 QK_E_PIN_REQUIRED" -- sh -c "'$qkey' create 9 10 --read user && '$qkey' read 9"
check "protected read with the PIN" 0 "^$" -- env QKPIN=123456 "$qkey" read 9 --with-user-pin --pin-env QKPIN
check "wrong PIN" 1 "result 112" -- env QKPIN=000000 "$qkey" verify-pin --pin-env QKPIN
check "PIN from a missing variable" 3 "is not set" -- "$qkey" verify-pin --pin-env QK_NO_SUCH_VARIABLE
check "free" 0 "bytes free" -- "$qkey" free
check "erase asks first" 3 "nothing erased" -- "$qkey" erase
check "erase" 0 "file store erased" -- "$qkey" erase --yes
check "erased" 1 "does not exist" -- "$qkey" exists 7

echo "qkey: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
