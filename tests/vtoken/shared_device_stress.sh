#!/usr/bin/env bash
# The virtual token as a device that several processes share, as an
# application's test suite uses it:
#   1. WRITERS processes at once, each WRITES rounds of writing one shared
#      file and a file of its own and reading both back: every read-back is
#      one whole write, none fails, none is lost, none comes back after a
#      newer one (stress_writer checks each read);
#   2. KILLS times a writer killed with SIGKILL at a random moment: every
#      image still parses (vtoken check) and the file holds one whole write,
#      never an older one than before the kill, with at most the start of the
#      next one over it: each card command the card answered before the kill
#      is kept, as on a card pulled in the middle of a write.
#
#   shared_device_stress.sh native|wine STRESS_WRITER VTOKEN WRITERS WRITES KILLS [OTHER_WRITER]
# Under Wine the two programs are the .exe files and WINEPREFIX names a
# booted prefix (tests/wine/wine_prefix.sh). With OTHER_WRITER (under Wine,
# the writer of the other width, on its own library and virtual token), the
# odd-numbered writers, kills and checks are its, the others STRESS_WRITER's:
# processes of both widths share the one image folder.
set -u
mode=$1 writer=$2 vtoken=$3 writers=$4 writes=$5 kills=$6 other=${7:-$2}
# The writer of writer, kill or check number N.
writer_of() { if (($1 % 2)); then echo "$other"; else echo "$writer"; fi; }

folder=$(mktemp -d /tmp/vtoken-stress-XXXXXX)
trap 'rm -rf "$folder"' EXIT
# The programs run as they are, or under wine; either way the process that
# is started (and killed) is the program itself.
runner=()
if [ "$mode" = wine ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export QK_VTOKEN_DIR="Z:$folder"
  runner=(wine)
else
  export QK_VTOKEN_DIR="$folder"
fi
# Under Wine, a process may lose its connection to wineserver and end
# ("wine client error:0: recvmsg: Connection reset by peer";
# seen once in a run of this test now and then, on two busy cores with other
# Wine tests running). That says nothing of the images, so such a run is made once
# more and says so; every other output is the program's verdict. Output and
# errors come out together.
run() {
  if [ "$mode" != wine ]; then
    "$@"
    return
  fi
  local out status
  out=$(wine "$@" 2>&1)
  status=$?
  if [[ $out == *"wine client error"* ]]; then
    echo "note: wine lost the server connection of '$*'; run again" >&2
    out=$(wine "$@" 2>&1)
    status=$?
  fi
  printf '%s\n' "$out"
  return $status
}
failures=0
passes=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

run "$writer" setup "$writers" || { echo "FAIL setup"; exit 1; }
# The images are the current user's: nothing for others.
perm=$(stat -c %a "$folder/slot0.qkvt")
if (((8#$perm & 8#007) == 0)); then passes=$((passes + 1)); else fail "slot0.qkvt has the permissions $perm"; fi

# ---- 1. writers at once -------------------------------------------------------
pids=()
for ((w = 0; w < writers; ++w)); do
  run "$(writer_of "$w")" write "$w" "$writes" >"$folder/writer$w.log" 2>&1 &
  pids+=($!)
done
for ((w = 0; w < writers; ++w)); do
  if wait "${pids[$w]}"; then
    passes=$((passes + 1))
  else
    fail "writer $w: $(tr -d '\r' <"$folder/writer$w.log")"
  fi
done
# No write was lost: each writer's file holds its last round.
for ((w = 0; w < writers; ++w)); do
  last=$(run "$(writer_of $((w + 1)))" check $((0x200 + w)) 2>&1 | tr -d '\r')
  if [ "$last" = $((writes - 1)) ]; then passes=$((passes + 1)); else fail "writer $w's file holds round '$last', not $((writes - 1))"; fi
done
if run "$vtoken" check >"$folder/check.log" 2>&1; then
  passes=$((passes + 1))
else
  fail "vtoken check after the writers: $(tr -d '\r' <"$folder/check.log")"
fi

# ---- 2. writers killed at random moments ------------------------------------------
round=-1
for ((k = 0; k < kills; ++k)); do
  "${runner[@]}" "$(writer_of "$k")" keep-writing 0 >/dev/null 2>&1 &
  pid=$!
  # 0 to 40 ms after the start (under Wine, after it has got going).
  [ "$mode" = wine ] && sleep 0.4
  sleep "0.0$((RANDOM % 40 / 10))$((RANDOM % 10))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if ! run "$vtoken" check >"$folder/check.log" 2>&1; then
    fail "kill $k: an image does not parse: $(tr -d '\r' <"$folder/check.log")"
    continue
  fi
  seen=$(run "$(writer_of $((k + 1)))" check 0x200 "$round" 2>&1 | tr -d '\r')
  if [[ $seen =~ ^-?[0-9]+$ ]]; then
    round=$seen
    passes=$((passes + 1))
  else
    fail "kill $k: $seen"
  fi
done

widths=""
[ "$other" != "$writer" ] && widths=", two widths"
echo "shared device ($mode$widths, $writers writers x $writes rounds, $kills kills): $passes passed, $failures failed"
[ "$failures" -eq 0 ]
