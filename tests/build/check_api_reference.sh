#!/usr/bin/env bash
# The API reference's gate: with the build's own Doxygen settings, a function
# whose documentation is gone, or a parameter left undescribed, must fail the
# docs build and be named; the header as it stands must pass.
#
# Usage: check_api_reference.sh DOXYFILE INCLUDE_DIR
set -u
doxyfile=$1
include=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Runs Doxygen with the build's settings over the headers in $1; its
# warnings in $work/warnings.
run_doxygen() {
  sed -e "s|$include|$1|g" -e "s|^OUTPUT_DIRECTORY .*|OUTPUT_DIRECTORY = $work/out|" "$doxyfile" >"$work/Doxyfile"
  doxygen "$work/Doxyfile" >/dev/null 2>"$work/warnings"
}
# expect_failure NAME AWK_PROGRAM TEXT: a header changed by AWK_PROGRAM
# fails the gate with a warning that holds TEXT.
expect_failure() {
  rm -rf "$work/include" && cp -r "$include" "$work/include"
  awk "$2" "$include/qk_keydev.h" >"$work/include/qk_keydev.h"
  if cmp -s "$include/qk_keydev.h" "$work/include/qk_keydev.h"; then
    echo "FAIL: $1: the change did not apply"
    status=1
  elif run_doxygen "$work/include"; then
    echo "FAIL: $1 passed the gate"
    status=1
  elif ! grep -q "$3" "$work/warnings"; then
    echo "FAIL: $1: no warning naming '$3'"
    cat "$work/warnings"
    status=1
  else
    echo "ok: $1 refused"
  fi
}

if run_doxygen "$include"; then
  echo "ok: the header passes"
else
  echo "FAIL: the header does not pass"
  cat "$work/warnings"
  status=1
fi
# TK_Erase's block becomes a plain comment: its "/**" turns into "/*".
expect_failure "an undocumented function" \
  'NR > 1 && /^ \* Erases the file store/ && last == "/**" { last = "/*" } NR > 1 { print last } { last = $0 } END { print last }' \
  "TK_Erase"
# TK_EnumDevice loses the description of its count.
expect_failure "an undescribed parameter" \
  '/^ \* \\param count / { skip = 1 } !skip { print } skip && /nothing is written\./ { skip = 0 }' "count"
exit $status
