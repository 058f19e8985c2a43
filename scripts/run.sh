#!/usr/bin/env bash
# The main job: builds the qkey tool against the virtual token and runs it.
# The token's state is kept on disk, in $QK_VTOKEN_DIR or, by default, in
# ~/.local/share/qk-vtoken; slot 0 gets a default token on first use.
#   scripts/run.sh                 lists the tokens
#   scripts/run.sh COMMAND ...     runs any qkey command (scripts/run.sh --help)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" >/dev/null
cmake --preset native-release -S "$here" >/dev/null
cmake --build "$here/build/native-release" --target qkey vtoken_tool -j "$(nproc)" >/dev/null
# A folder named by QK_VTOKEN_DIR is never made by the token itself (a
# mistyped name would give a fresh token no one meant); the main job makes
# it, and says so.
if [ -n "${QK_VTOKEN_DIR:-}" ] && [ ! -d "$QK_VTOKEN_DIR" ]; then
  "$here/build/native-release/bin/vtoken" init "$QK_VTOKEN_DIR" >/dev/null
  echo "run.sh: made the image folder $QK_VTOKEN_DIR (QK_VTOKEN_DIR)" >&2
fi
if [ "$#" -eq 0 ]; then set -- list; fi
exec "$here/build/native-release/bin/qkey" "$@"
