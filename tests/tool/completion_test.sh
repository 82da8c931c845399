#!/usr/bin/env bash
# The bash completion of log-tool, loaded into a plain bash and asked for
# each position of the command line:
#   log-tool log_facility log_level source_file line_no log_text
#   log-tool --check
#
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 COMPLETION_FILE" >&2; exit 2; }
# shellcheck source=/dev/null
source "$1"

[ "$(complete -p log-tool)" = "complete -F _log_tool log-tool" ] ||
  { echo "FAIL: log-tool is not completed by _log_tool: $(complete -p log-tool 2>&1)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/completion-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
touch "$work/src/nightly.cpp" "$work/src/nightly.h" "$work/src/other.cpp"
cd "$work"

failed=0
# Completes the last word of a command line and compares the offers, sorted
# and joined by spaces, with the expected ones.
check() {
  local line=$1 expected=$2 got
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  _log_tool log-tool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' offered '$got', expected '$expected'"
    failed=1
  fi
}

check 'log-tool ' 'BOTH DBGLOG_ONLY SYSLOG_ONLY'
check 'log-tool D' 'DBGLOG_ONLY'
check 'log-tool S' 'SYSLOG_ONLY'
check 'log-tool b' ''
check 'log-tool BOTH ' 'ERROR FATAL INFO LOGDEBUG WARN'
check 'log-tool BOTH L' 'LOGDEBUG'
check 'log-tool SYSLOG_ONLY F' 'FATAL'
check 'log-tool BOTH DEBUG' ''
check 'log-tool BOTH WARN src/n' 'src/nightly.cpp src/nightly.h'
check 'log-tool BOTH WARN src/o' 'src/other.cpp'
check 'log-tool BOTH WARN src/nightly.cpp ' ''
check 'log-tool BOTH WARN src/nightly.cpp 42 ' ''
check 'log-tool BOTH WARN src/nightly.cpp 42 disk ' ''
check 'log-tool -' '--check'
check 'log-tool --ch' '--check'
check 'log-tool --check ' ''
check 'log-tool --check F' ''

[ "$failed" -eq 0 ] || exit 1
echo "PASS: facility, level and file names offered in their positions, and --check"
