#!/usr/bin/env bash
# Boots (start) or ends (stop) the Wine prefix of one test run.
#
# The first Wine process in a fresh prefix starts wineserver and Wine's
# services, which inherit its output pipes; a runner that waits for those
# pipes to close would hang. So the prefix is booted here with all output
# sent to a file, the server is kept alive for the run, and it is ended
# explicitly at the end.
#
# Usage: wine_prefix.sh start|stop, with the Wine environment of the test run
# (WINEPREFIX and the rest, see cmake/QkTesting.cmake) already set.
set -u
action=$1
prefix=${WINEPREFIX:?the test run sets WINEPREFIX}
log=$prefix.log
case $action in
  start)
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
