#!/usr/bin/env bash
# The virtual token's folders include only down their order (vtoken/README.md,
# "Internal structure"), and windows.h only in the platform seam's Win32 file.
#   check_layers.sh VTOKEN_SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh VTOKEN_SRC_DIR}

# Folder and its level: a folder may include its own files and those of a
# lower level, never those of a folder of its own level.
declare -A level=([platform]=0 [common]=0 [crypto]=1 [token]=1 [hooks]=1
                  [content]=2 [image]=3 [card]=4 [commands]=5 [control]=5)

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z ${level[$folder]+set} ]]; then
    echo "vtoken/src/$folder: a folder without a level in check_layers.sh"
    bad=1
    continue
  fi
  for file in "$dir"*; do
    while IFS= read -r used; do
      if [[ -z ${level[$used]+set} ]]; then
        echo "${file#"$src"/}: includes $used/, which is no folder of vtoken/src"
        bad=1
      elif [[ $used != "$folder" && ${level[$used]} -ge ${level[$folder]} ]]; then
        echo "${file#"$src"/}: includes $used/, which is not below $folder/"
        bad=1
      fi
    done < <(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$file")
    if grep -q '#include <windows.h>' "$file" && [[ ${file#"$src"/} != platform/platform_win32.cpp ]]; then
      echo "${file#"$src"/}: includes windows.h outside platform/platform_win32.cpp"
      bad=1
    fi
  done
done
exit $bad
