#!/usr/bin/env bash
# Runs log-tool under valgrind's memcheck for a few representative
# invocations: no error and nothing definitely lost. It uses the log-tool of
# the normal tree (build/, CMakePresets.json), building it when it is
# missing: that one links the C library dynamically, where the static
# build option would keep memcheck from replacing malloc. As root the runs
# have a /dev of their own (tests/support/private_dev_run), so that their
# records for the system log reach nobody, not the machine's daemon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh" valgrind
(cd "$root" && cmake --preset normal >/dev/null &&
  cmake --build --preset normal -j"$(nproc)" --target log-tool private_dev_run >/dev/null)
tool="$root/build/tool/log-tool"
private_dev=()
[ "$(id -u)" -eq 0 ] && private_dev=("$root/build/tests/support/private_dev_run")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A memcheck finding exits 99, apart from log-tool's own statuses 0 and 1.
failures=0
check() {
  local expected=$1 what=$2; shift 2
  local status=0
  "${private_dev[@]}" valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    "$tool" "$@" >/dev/null || status=$?
  if [ "$status" -eq "$expected" ]; then
    echo "valgrind: $what: clean"
  else
    echo "valgrind: $what: exit status $status, expected $expected" >&2
    failures=$((failures + 1))
  fi
}
ini() {
  printf '[QVCOMMONLOGGING]\n%s\n' "$1" > log.ini
}

ini 'LogEnable=1'
check 1 "usage" BOTH WARN a.c
ini 'LogEnable=1
LogEnableStdOutput=1'
for facility in DBGLOG_ONLY SYSLOG_ONLY BOTH unknown; do
  check 0 "facility $facility with standard output" "$facility" WARN src/main.cpp 42 "disk low"
done
check 0 "long text" BOTH INFO a.c 1 "$(head -c 131071 /dev/zero | tr '\0' '%')"
ini 'LogEnable=1
LogFileSize=0
LogFileRotateNum=2
LogFilePath=rotating.log'
for run in 1 2 3; do
  check 0 "rotation $run" DBGLOG_ONLY INFO a.c "$run" "record $run"
done
ini 'LogEnable=1
LogFilePath=missing/app.log'
check 0 "log file that cannot be opened" BOTH ERROR a.c 1 "text"
ini 'LogEnable=0'
check 0 "logging off" BOTH INFO a.c 1 "text"

[ -f rotating_2.log ] || { echo "valgrind: the rotation runs did not rotate" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
