#!/usr/bin/env bash
# The card-traffic transcript of every export under faults
# (traffic_record.cpp), against the one kept in card_traffic.txt.
#
#   record_traffic.sh check RECORDER [--wine]   run it and compare (CTest)
#   record_traffic.sh update                    build the native tree and
#                                               write card_traffic.txt anew
#
# The kept transcript is that of the default build settings (the PIN
# derivation key and the SO PIN filler show in the card's commands).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/card_traffic.txt

case ${1:-} in
  check)
    recorder=${2:?usage: record_traffic.sh check RECORDER [--wine]}
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    if [ "${3:-}" = --wine ]; then
      wine "$recorder" >"$out" </dev/null
    else
      "$recorder" >"$out"
    fi
    if ! diff -u "$golden" "$out" >"$out.diff"; then
      head -n 200 "$out.diff"
      echo "card traffic differs from tests/faults/card_traffic.txt ($(grep -c '^[-+][^-+]' "$out.diff") lines);"
      echo "if the change is meant, run tests/faults/record_traffic.sh update and commit the file"
      rm -f "$out.diff"
      exit 1
    fi
    rm -f "$out.diff"
    echo "card traffic as recorded: $(grep -c '^#' "$golden") calls, $(wc -l <"$golden") lines"
    ;;
  update)
    root=$(cd "$here/../.." && pwd)
    cd "$root"
    cmake --preset native >/dev/null
    cmake --build --preset native --target traffic_record
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    QK_VTOKEN_DIR=$dir ASAN_OPTIONS=detect_leaks=1 build/native/tests/faults/traffic_record >"$golden"
    echo "wrote $golden ($(wc -l <"$golden") lines)"
    ;;
  *)
    echo "usage: record_traffic.sh check RECORDER [--wine] | update" >&2
    exit 2
    ;;
esac
