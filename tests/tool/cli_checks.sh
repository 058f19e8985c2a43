# The checks of the command-line tests, sourced by each: a command's exit
# code and output, its JSON output, and files compared byte for byte. Each
# counts into passes and failures; $work is the test's scratch folder.
failures=0
passes=0

fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# check NAME EXPECTED_EXIT PATTERN -- COMMAND...: runs the command with
# standard input from $STDIN (default /dev/null), checks its exit code and
# that its output (stdout and stderr, carriage returns dropped) matches the
# extended regular expression PATTERN: on one line, or in the text with its
# lines joined, as a sentence wrapped for the terminal reads.
check() {
  local name=$1 expected=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>&1 <"${STDIN:-/dev/null}")
  rc=$?
  out=${out//$'\r'/}
  local joined
  joined=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
  if [ "$rc" -ne "$expected" ] || ! { grep -qE -- "$pattern" <<<"$out" || grep -qE -- "$pattern" <<<"$joined"; }; then
    fail "$name: exit $rc (wanted $expected), output:"
    sed 's/^/    /' <<<"$out"
  else
    passes=$((passes + 1))
  fi
}

# check_json NAME EXPECTED_EXIT LINES FILTER -- COMMAND...: the command's
# standard output must be LINES lines, each one JSON object, and jq's FILTER
# over them (slurped into an array) must give true.
check_json() {
  local name=$1 expected=$2 lines=$3 filter=$4
  shift 5
  local out rc
  out=$("$@" 2>"$work/stderr" <"${STDIN:-/dev/null}")
  rc=$?
  out=${out//$'\r'/}
  local count
  count=$(grep -c '' <<<"$out")
  if [ "$rc" -ne "$expected" ] || [ "$count" -ne "$lines" ] ||
     ! jq -e 'type == "object"' <<<"$out" >/dev/null 2>&1 ||
     ! jq -e -s "$filter" <<<"$out" >/dev/null 2>&1; then
    fail "$name: exit $rc (wanted $expected), $count lines (wanted $lines), jq '$filter' on:"
    sed 's/^/    /' <<<"$out"
    sed 's/^/    stderr: /' "$work/stderr"
  else
    passes=$((passes + 1))
  fi
}

# check_same NAME FILE1 FILE2: the two files hold the same bytes.
check_same() {
  if cmp -s "$2" "$3"; then
    passes=$((passes + 1))
  else
    fail "$1: $(cmp "$2" "$3" 2>&1 | head -1) ($(wc -c <"$2") and $(wc -c <"$3") bytes)"
  fi
}

# check_table TOOL_FUNCTION CASE...: each case "name#exit#pattern#arguments"
# (arguments split at spaces) is one check of the tool.
check_table() {
  local tool=$1 c name code pattern arguments
  shift
  for c in "$@"; do
    IFS='#' read -r name code pattern arguments <<<"$c"
    read -r -a words <<<"$arguments"
    check "$name" "$code" "$pattern" -- "$tool" "${words[@]}"
  done
}

# check_help_width TOOL_FUNCTION: the tool's help and the help of each
# command it lists fit 80 columns.
check_help_width() {
  local tool=$1 commands c wide
  commands=$("$tool" --help | tr -d '\r' | sed -nE 's/^  ([a-z][a-z-]+)( .*)?$/\1/p')
  if [ -z "$commands" ]; then
    fail "no commands found in $tool --help"
    return
  fi
  for c in "" $commands; do
    wide=$("$tool" help $c | tr -d '\r' | awk 'length > 79')
    if [ -n "$wide" ]; then
      fail "$tool help $c: lines wider than 79 columns:"
      sed 's/^/    /' <<<"$wide"
    else
      passes=$((passes + 1))
    fi
  done
}
