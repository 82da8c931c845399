#!/usr/bin/env bash
# log-tool against a real system log, set up the way a site runs it: a local
# rsyslogd receives at /dev/log what the C library sends and forwards it over
# TCP to a central rsyslogd on 127.0.0.1. Both write each message as
#   <facility>.<severity> <tag> <text>
# A record of every level must arrive in both as
#   user.<severity> QuorvaneLumet[<pid of log-tool>]: <text, unchanged>
# and so must the message about a log file that cannot be opened.
#
#   rsyslog_delivery_test.sh PRIVATE_DEV_RUN LOG_TOOL
#
# Exit status 0 passed, 1 failed, 77 skipped (the reason is printed).
# The test runs in a /dev of its own (PRIVATE_DEV_RUN is
# tests/support/private_dev_run), where the local daemon binds /dev/log, so
# a system log daemon of the machine is neither disturbed nor fed. The
# daemons run with their own configuration, pid file and work directory in a
# temporary directory, and are stopped by their process ids.
set -euo pipefail
script_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/syslog/rsyslog_support.sh
source "$script_dir/rsyslog_support.sh"

[ $# -eq 2 ] || { echo "usage: $0 PRIVATE_DEV_RUN LOG_TOOL" >&2; exit 2; }
private_dev_run=$(realpath "$1")
log_tool=$(realpath "$2")
[ -x "$log_tool" ] || { echo "FAIL: not an executable: $2"; exit 1; }

require_rsyslogd
enter_private_dev "$private_dev_run" "$0" "$private_dev_run" "$log_tool"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rsyslog-delivery.XXXXXX")

cleanup() {
  stop_all_daemons
  rm -rf "$tmp"
}
trap cleanup EXIT

# The central daemon takes TCP on a free loopback port.
write_central_conf() {
  cat >"$tmp/central.conf" <<EOF
global(workDirectory="$tmp/central" processInternalMessages="on")
module(load="imtcp")
input(type="imtcp" address="127.0.0.1" port="$1")
$record_template
action(type="omfile" file="$tmp/central.log" template="records")
EOF
}
start_listening_daemon central write_central_conf ||
  { echo "FAIL: the central rsyslogd did not listen on loopback"; cat "$tmp/central.out"; exit 1; }
port=$listening_port

# The local daemon: where the C library sends, a file of its own, and every
# message forwarded to the central one, queued and retried so that none is
# lost while the connection is made.
cat >"$tmp/local.conf" <<EOF
global(workDirectory="$tmp/local" processInternalMessages="on")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" socket="/dev/log")
$record_template
action(type="omfile" file="$tmp/local.log" template="records")
action(type="omfwd" target="127.0.0.1" port="$port" protocol="tcp"
       template="RSYSLOG_ForwardFormat" queue.type="LinkedList"
       action.resumeRetryCount="-1" action.resumeInterval="1")
EOF
start_daemon local
if ! retry 50 test -S "/dev/log"; then
  echo "FAIL: the local rsyslogd made no socket at /dev/log"
  cat "$tmp/local.out"
  exit 1
fi

# One record of every level to the log file and the system log. The text
# carries conversions that would misbehave if it were used as a format.
mkdir "$tmp/work" "$tmp/broken"
printf '[QVCOMMONLOGGING]\nLogEnable=1\nLogFilePath=records.log\n' >"$tmp/work/log.ini"
marker="run$$-$RANDOM"
expected=()
for row in FATAL:crit ERROR:err WARN:warning INFO:info LOGDEBUG:debug; do
  level=${row%%:*}
  severity=${row#*:}
  text="$marker $level record: 100% done, %s %n left"
  (cd "$tmp/work" && exec "$log_tool" BOTH "$level" src/nightly.cpp 42 "$text") &
  pid=$!
  wait "$pid" || { echo "FAIL: log-tool $level exited with status $?"; exit 1; }
  expected+=("user.$severity QuorvaneLumet[$pid]: $text")
  if [ "$(grep -cF -- "$text" "$tmp/work/records.log")" != 1 ]; then
    echo "FAIL: the $level record is not in the log file once"
    cat "$tmp/work/records.log"
    exit 1
  fi
done

# A log file that cannot be opened is reported at user.err, with logging off.
printf '[QVCOMMONLOGGING]\nLogEnable=0\nLogFilePath=missing/records.log\n' >"$tmp/broken/log.ini"
(cd "$tmp/broken" && exec "$log_tool" BOTH INFO src/nightly.cpp 7 "$marker never written") &
pid=$!
wait "$pid" || { echo "FAIL: log-tool with a broken log file exited with status $?"; exit 1; }
expected+=("user.err QuorvaneLumet[$pid]: Halvistor is unable to open the file missing/records.log for error code = 2")

all_arrived() {
  local line
  for line in "${expected[@]}"; do
    grep -qxF -- "$line" "$1" 2>/dev/null || return 1
  done
}

status=0
for receiver in local central; do
  if ! retry 150 all_arrived "$tmp/$receiver.log"; then
    echo "FAIL: the $receiver rsyslogd did not write every expected line"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "--- expected lines:"
  printf '%s\n' "${expected[@]}"
  for receiver in local central; do
    echo "--- $receiver.log:"
    cat "$tmp/$receiver.log" 2>/dev/null || true
    echo "--- $receiver rsyslogd output:"
    cat "$tmp/$receiver.out"
  done
  exit 1
fi
echo "PASS: ${#expected[@]} messages reached /dev/log and 127.0.0.1:$port as user.<severity> QuorvaneLumet[<pid>]"
