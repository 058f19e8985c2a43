#!/usr/bin/env bash
# Configuring with an invalid build setting must stop with a clear message;
# a valid one must configure.
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
expect_refusal() {
  local message=$1
  shift
  if out=$(cmake -S "$src" -B "$work/b$RANDOM" "$@" 2>&1); then
    echo "FAIL: configure accepted $*"
    status=1
  elif ! grep -q "$message" <<<"$out"; then
    echo "FAIL: configure with $* did not say '$message'"
    status=1
  else
    echo "ok: refused $*"
  fi
}
# A valid setting configures, and its value reaches the library, the virtual
# token and the tests' reference computations.
expect_accepted() {
  local dir=$work/b$RANDOM
  local key=$1 filler=$2 fillerValue=$3
  if ! out=$(cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DQK_BENCH=OFF -DQK_PIN_DERIVATION_KEY="$key" -DQK_SO_PIN_FILLER="$filler" 2>&1); then
    echo "FAIL: configure refused $key and $filler: $out"
    status=1
    return
  fi
  local name
  for name in QK_PIN_DERIVATION_KEY VTOKEN_PIN_DERIVATION_KEY QK_TEST_PIN_DERIVATION_KEY; do
    if ! grep -rqF --include=flags.make -- "-D$name=\\\"$key\\\"" "$dir"; then
      echo "FAIL: configured with key $key, but no -D$name with it"
      status=1
    fi
  done
  for name in QK_SO_PIN_FILLER VTOKEN_SO_PIN_FILLER QK_TEST_SO_PIN_FILLER; do
    if ! grep -rqE --include=flags.make -- "-D$name=$fillerValue( |\$)" "$dir"; then
      echo "FAIL: configured with filler $filler, but no -D$name=$fillerValue"
      status=1
    fi
  done
  echo "ok: accepted $key and $filler"
}
expect_accepted ABCDEFGH 0x5A 90
expect_accepted PINKEY02 7 7

expect_refusal "QK_PIN_DERIVATION_KEY must be exactly 8" -DQK_PIN_DERIVATION_KEY=SHORT
expect_refusal "QK_PIN_DERIVATION_KEY must be exactly 8" -DQK_PIN_DERIVATION_KEY=NINECHARS
expect_refusal "QK_PIN_DERIVATION_KEY must be exactly 8" "-DQK_PIN_DERIVATION_KEY=PIN\"KEY1"
expect_refusal "QK_SO_PIN_FILLER must be a non-zero byte" -DQK_SO_PIN_FILLER=0x00
expect_refusal "QK_SO_PIN_FILLER must be a byte value" -DQK_SO_PIN_FILLER=0x1FF
expect_refusal "QK_SO_PIN_FILLER must be a non-zero byte" -DQK_SO_PIN_FILLER=300
expect_refusal "QK_SANITIZE and QK_TSAN exclude each other" -DQK_SANITIZE=ON -DQK_TSAN=ON
exit $status
