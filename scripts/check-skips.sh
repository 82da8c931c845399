#!/usr/bin/env bash
# Fails when a test skipped that tests/expected_skips.txt does not list, so
# that no test stops checking in silence.
#
#   scripts/check-skips.sh CTEST_OUTPUT
#
# CTEST_OUTPUT is what ctest printed; its closing list names each skipped
# test as "<number> - <name> (Skipped)".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
expected=$root/tests/expected_skips.txt

skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
if [ -z "$skipped" ]; then
  exit 0
fi
# Every line of the list but comments and blanks is a pattern.
unexpected=$(grep -vxEf <(grep -vE '^[[:space:]]*(#|$)' "$expected") <<<"$skipped" || true)
if [ -n "$unexpected" ]; then
  echo "check-skips: tests skipped that $expected does not list:" >&2
  sed 's/^/  /' <<<"$unexpected" >&2
  exit 1
fi
echo "check-skips: $(wc -l <<<"$skipped") skipped test(s), each on the expected list"
