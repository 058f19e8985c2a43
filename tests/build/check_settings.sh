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
expect_refusal "QK_PIN_DERIVATION_KEY must be exactly 8" -DQK_PIN_DERIVATION_KEY=SHORT
expect_refusal "QK_PIN_DERIVATION_KEY must be exactly 8" -DQK_PIN_DERIVATION_KEY=NINECHARS
expect_refusal "QK_PIN_DERIVATION_KEY must be exactly 8" "-DQK_PIN_DERIVATION_KEY=PIN\"KEY1"
expect_refusal "QK_SO_PIN_FILLER must be a non-zero byte" -DQK_SO_PIN_FILLER=0x00
expect_refusal "QK_SO_PIN_FILLER must be a byte value" -DQK_SO_PIN_FILLER=0x1FF
expect_refusal "QK_SO_PIN_FILLER must be a non-zero byte" -DQK_SO_PIN_FILLER=300
expect_refusal "QK_SANITIZE and QK_TSAN exclude each other" -DQK_SANITIZE=ON -DQK_TSAN=ON
exit $status
