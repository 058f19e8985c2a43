#!/usr/bin/env bash
# The layer check itself: on a copy of src/ and tools/ it passes, and each
# line below, added to one file of the copy, makes it fail with its reason.
# Usage: check_layers_test.sh PROJECT_DIR
set -u
root=$1
check=$root/tests/build/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$root/src" "$root/tools" "$work/tree/"
}

fresh_copy
if ! out=$(bash "$check" "$work/tree" 2>&1); then
  echo "FAIL: the unchanged tree is refused: $out"
  failures=$((failures + 1))
fi

# Columns: the file the line goes into, the line, a part of the expected
# message.
cases=(
  "src/cardcmd/card_paths.cpp|#include \"frame/result_codes.h\"|src/cardcmd includes frame/result_codes.h, which is not below it"
  "src/pin/user_pin.cpp|#include \"filestore/directory.h\"|src/pin includes filestore/directory.h, which is not below it"
  "src/filestore/directory.cpp|#include \"certs/token_certs.h\"|src/filestore includes certs/token_certs.h, which is not below it"
  "src/frame/device_info.cpp|#include \"qkey/command.h\"|which is not a header of the library's layers"
  "src/session/device_session.cpp|#include \"tools/qkey/library_internals.h\"|which is not a header of the library's layers"
  "tools/qkey/cmd_files.cpp|#include \"filestore/file_store.h\"|the tools reach the library only through tools/qkey/library_internals.h"
  "tools/vtoken/vtoken_tool.cpp|#include \"platform/threads.h\"|the tools reach the library only through tools/qkey/library_internals.h"
  "tools/common/pin_input.cpp|#include \"vtoken/tool_args.h\"|which is neither a library layer nor its own"
  "src/gadgets/gadget.cpp|int gadget;|src/gadgets has no place in the layers"
  "src/pin/pin_text.cpp|#include <windows.h>|windows.h outside src/platform"
  "tools/qkey/cmd_files.cpp|constexpr int kStore = 0xDDFA;|a token FID outside src/cardcmd/token_layout.h"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  fresh_copy
  mkdir -p "$(dirname "$work/tree/$file")"
  printf '%s\n' "$line" >>"$work/tree/$file"
  if out=$(bash "$check" "$work/tree" 2>&1); then
    echo "FAIL: '$line' in $file passed the check"
    failures=$((failures + 1))
  elif [[ $out != *"$expected"* ]]; then
    echo "FAIL: '$line' in $file: expected '$expected', got: $out"
    failures=$((failures + 1))
  fi
done

if [ $failures -ne 0 ]; then
  echo "$failures case(s) of the layer check failed"
  exit 1
fi
echo "the layer check passes the tree and refuses each of ${#cases[@]} violations"
