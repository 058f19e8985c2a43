#!/usr/bin/env bash
# A tool's man page and bash completion against the tool's own help, so that
# neither falls behind it: the man page describes every command (".B NAME")
# and every option of each command, names no option the tool does not have,
# and renders without a warning; the completion offers exactly the commands
# and each command's options.
#
#   tool_docs_test.sh TOOL MAN_PAGE COMPLETION_SCRIPT COMPLETION_FUNCTION
set -u
tool=$1
man_page=$2
completion=$3
function=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/cli_checks.sh"
name=$(basename "$tool")

# same_words NAME EXPECTED ACTUAL: the two lists hold the same words.
same_words() {
  local expected actual
  expected=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort -u)
  actual=$(tr ' ' '\n' <<<"$3" | sed '/^$/d' | sort -u)
  if [ "$expected" = "$actual" ]; then
    passes=$((passes + 1))
  else
    fail "$1: $(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | tr '\n' ' ')(< help, > completion)"
  fi
}

# What bash would offer for the words, the last one being completed.
complete_words() {
  COMP_WORDS=("$name" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  "$function"
  echo "${COMPREPLY[*]}"
}

commands=$("$tool" --help | sed -nE 's/^  ([a-z][a-z-]+)( .*)?$/\1/p')
[ -n "$commands" ] || fail "no commands in $name --help"
# The man page's text with roff's escapes and font changes taken out.
man_text=$(sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/\\e/\\/g' "$man_page")
source "$completion"

all_options=""
common=""  # the options that every command takes, also offered before the command
first=1
for c in $commands; do
  options=$("$tool" help "$c" | sed -nE 's/^  (--[a-z][a-z-]*).*/\1/p')
  all_options="$all_options $(tr '\n' ' ' <<<"$options")"
  if [ $first -eq 1 ]; then
    common=$options
    first=0
  else
    common=$(comm -12 <(sort <<<"$common") <(sort <<<"$options"))
  fi
  if grep -qE "^\.B ${c//-/\\\\-}( |$)" "$man_page"; then
    passes=$((passes + 1))
  else
    fail "the man page describes no command $c"
  fi
  for o in $options; do
    if grep -qF -- "$o" <<<"$man_text"; then
      passes=$((passes + 1))
    else
      fail "the man page does not name $c's option $o"
    fi
  done
  same_words "the options of $c completed" "$options --help" "$(complete_words "$c" --)"
done

same_words "the commands completed" "$commands help --help --version $(tr '\n' ' ' <<<"$common")" "$(complete_words "")"

for o in $(grep -oE -- '--[a-z][a-z-]*' <<<"$man_text" | sort -u); do
  # --option stands for any option where the page describes their form.
  case " $all_options --help --version --option " in
    *" $o "*) passes=$((passes + 1)) ;;
    *) [ "${o%-}" != "$o" ] && continue  # the start of --ROLE-env / --ROLE-fd
       fail "the man page names $o, which $name does not have" ;;
  esac
done

warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1)
if [ -z "$warnings" ]; then
  passes=$((passes + 1))
else
  fail "the man page renders with warnings: $warnings"
fi

echo "$name documentation: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
