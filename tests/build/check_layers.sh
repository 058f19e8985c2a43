#!/usr/bin/env bash
# The library's folders form layers whose includes only point down, the
# tools sit above them and reach inside only through one named header, and
# the platform details stay in the platform layer:
#   - a file of src/F includes headers of F itself or of a lower layer only
#     (so the folder graph can have no cycle), and nothing outside src/ but
#     the public headers;
#   - the tools rank above every folder of src/; of them only
#     tools/qkey/library_internals.h includes headers of src/, and no file of
#     the tools includes another tool's folder;
#   - windows.h is included under src/platform only;
#   - the token's FIDs are written in src/cardcmd/token_layout.h only (src/
#     and tools/qkey).
# Usage: check_layers.sh PROJECT_DIR
set -u
root=$1
status=0

# Lower numbers are lower layers; folders of one number may not include
# each other.
declare -A rank=([shared]=0 [platform]=1 [crypto]=1 [cardcmd]=2 [session]=3 [device]=4 [pin]=4
                 [filestore]=5 [certs]=5 [frame]=6)
# The one header of the tools that may name the library's folders.
internals=tools/qkey/library_internals.h

# Each quoted include that names a folder: FILE:LINE:TARGET.
folder_includes() {
  grep -rnoE '^#include "[a-z_]+/[^"]+"' "$@" | sed -E 's/#include "([^"]+)"/\1/'
}

for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/$folder has no place in the layers (tests/build/check_layers.sh)"
    status=1
    continue
  fi
  while IFS=: read -r file line target; do
    [ -z "$file" ] && continue
    to=${target%%/*}
    if [ -z "${rank[$to]+set}" ]; then
      echo "${file#"$root"/}:$line: src/$folder includes $target, which is not a header of the library's layers"
      status=1
    elif [ "$to" != "$folder" ] && [ "${rank[$to]}" -ge "${rank[$folder]}" ]; then
      echo "${file#"$root"/}:$line: src/$folder includes $target, which is not below it"
      status=1
    fi
  done < <(folder_includes "$dir")
done

for dir in "$root"/tools/*/; do
  tool=$(basename "$dir")
  while IFS=: read -r file line target; do
    [ -z "$file" ] && continue
    to=${target%%/*}
    where=${file#"$root"/}
    if [ -n "${rank[$to]+set}" ]; then
      if [ "$where" != "$internals" ]; then
        echo "$where:$line: tools/$tool includes $target; the tools reach the library only through $internals"
        status=1
      fi
    else
      echo "$where:$line: tools/$tool includes $target, which is neither a library layer nor its own"
      status=1
    fi
  done < <(folder_includes "$dir")
done

while IFS= read -r hit; do
  echo "${hit#"$root"/}: windows.h outside src/platform"
  status=1
done < <(grep -rniE '^#include <windows\.h>' "$root"/src | grep -v "^$root/src/platform/")

fids='0x(AD0[12]|DDFA|EF0[12]|DF1[0-9A-F])\b'
while IFS= read -r hit; do
  echo "${hit#"$root"/}: a token FID outside src/cardcmd/token_layout.h"
  status=1
done < <(grep -rniE "$fids" "$root"/src "$root"/tools/qkey | grep -v "^$root/src/cardcmd/token_layout.h:")

[ $status -eq 0 ] && echo "layers, tools, platform headers and token layout as expected"
exit $status
