#!/usr/bin/env bash
# Boots (start) or ends (stop) the Wine prefix of one test run.
#
# The first Wine process in a fresh prefix starts wineserver and Wine's
# services, which inherit its output pipes; a runner that waits for those
# pipes to close would hang. So the prefix is booted here with all output
# sent to a file, the server is kept alive for the run, and it is ended
# explicitly at the end.
#
# The prefix is a 64-bit one (WINEARCH=win64), which runs 32-bit and 64-bit
# programs alike, so that both widths of the library meet in one registry,
# one certificate store and one image folder.
#
# Usage: wine_prefix.sh start|stop, with the Wine environment of the test run
# (WINEPREFIX and the rest, see cmake/QkTesting.cmake) already set.
set -u
action=$1
prefix=${WINEPREFIX:?the test run sets WINEPREFIX}
log=$prefix.log
case $action in
  start)
    # A prefix made before for one width only (WINEARCH=win32) cannot run
    # 64-bit programs: it is made anew.
    if [ -f "$prefix/system.reg" ] && ! grep -q '^#arch=win64' "$prefix/system.reg"; then
      wineserver -k >/dev/null 2>&1 </dev/null || true
      rm -rf "$prefix"
    fi
    mkdir -p "$prefix"
    wineboot -i >"$log" 2>&1 </dev/null
    # Keep the server up for the whole run (it would stop after 3 s idle).
    (setsid wineserver -p >>"$log" 2>&1 </dev/null &)
    sleep 1
    # A trivial process proves the prefix works before the tests start.
    wine cmd /c exit 0 >>"$log" 2>&1 </dev/null || { echo "wine prefix did not boot, see $log"; exit 1; }
    echo "wine prefix ready: $prefix"
    ;;
  stop)
    wineserver -k >>"$log" 2>&1 </dev/null || true
    echo "wine prefix stopped: $prefix"
    ;;
esac
