#!/usr/bin/env bash
# What forwarding to a central rsyslogd loses when the central daemon dies.
# A local rsyslogd takes the records at /dev/log and forwards them to a
# central one on 127.0.0.1; forwarding_sender sends COUNT numbered records
# at a steady pace, through the library and through log-tool. Halfway the
# central daemon is killed with SIGKILL and started again two seconds later
# on the same port. Then the central log is counted: records lost, records
# duplicated. Two forwarding set-ups are run:
#   tcp   omfwd over TCP with an in-memory action queue, retried for ever;
#   relp  omrelp/imrelp with a disk-assisted action queue saved on shutdown
#         and a direct main queue centrally: the recommended set-up, taken
#         from examples/rsyslog-forward-relp.conf and rsyslog-central-relp.conf.
# TCP's figures are reported; RELP must lose nothing.
#
#   forwarding_loss_test.sh PRIVATE_DEV_RUN LOG_TOOL FORWARDING_SENDER [COUNT [PER_SECOND]]
#
# Exit status 0 passed, 1 failed, 77 skipped (the reason is printed). The
# test runs in a /dev of its own (PRIVATE_DEV_RUN is
# tests/support/private_dev_run), where the local daemon binds /dev/log.
set -euo pipefail
script_dir=$(cd "$(dirname "$0")" && pwd)
examples_dir=$(cd "$script_dir/../../examples" && pwd)
# shellcheck source=tests/syslog/rsyslog_support.sh
source "$script_dir/rsyslog_support.sh"

[ $# -ge 3 ] && [ $# -le 5 ] ||
  { echo "usage: $0 PRIVATE_DEV_RUN LOG_TOOL FORWARDING_SENDER [COUNT [PER_SECOND]]" >&2; exit 2; }
private_dev_run=$(realpath "$1")
log_tool=$(realpath "$2")
sender=$(realpath "$3")
count=${4:-20000}
per_second=${5:-2000}

require_rsyslogd
[ -n "$(find /usr/lib -name omrelp.so -print -quit 2>/dev/null)" ] ||
  skip "omrelp not found (Debian package rsyslog-relp)"
enter_private_dev "$private_dev_run" "$0" "$private_dev_run" "$log_tool" "$sender" "$count" \
  "$per_second"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/forwarding-loss.XXXXXX")
cleanup() {
  stop_all_daemons
  rm -rf "$tmp"
}
trap cleanup EXIT

# The RELP set-up is the one shipped: examples/rsyslog-forward-relp.conf and
# examples/rsyslog-central-relp.conf, with the host, the port and the file
# of this run put in. Prints the example with the substitutions made; fails
# when one of them finds nothing to replace, so the test cannot drift from
# the examples unnoticed.
example_for_run() {
  local name=$1 port=$2 result
  shift 2
  result=$(sed -e "s|target=\"loghost.example.org\" port=\"2514\"|target=\"127.0.0.1\" port=\"$port\"|" \
    -e "s|input(type=\"imrelp\" port=\"2514\")|input(type=\"imrelp\" address=\"127.0.0.1\" port=\"$port\")|" \
    -e "s|file=\"/var/log/central/log-tool.log\"|file=\"$tmp/central.log\"|" "$examples_dir/$name")
  local expected
  for expected in "$@"; do
    grep -F -- "$expected" <<<"$result" >/dev/null ||
      { echo "FAIL: $name no longer has the line this test adapts: $expected" >&2; return 1; }
  done
  echo "$result"
}

# The central daemon, writing log-tool's records to central.log. For TCP it
# is the README's former example; for RELP the shipped one.
write_central_conf() {
  local port=$1 body
  case $mode in
    tcp) body="module(load=\"imtcp\")
input(type=\"imtcp\" address=\"127.0.0.1\" port=\"$port\")
$record_template
if \$programname == 'QuorvaneLumet' then {
  action(type=\"omfile\" file=\"$tmp/central.log\" template=\"records\")
  stop
}" ;;
    relp) body=$(example_for_run rsyslog-central-relp.conf "$port" \
      "address=\"127.0.0.1\" port=\"$port\"" "file=\"$tmp/central.log\"") ;;
  esac
  cat >"$tmp/central.conf" <<CONF
global(workDirectory="$tmp/central" processInternalMessages="on")
$body
CONF
}

# The local daemon, with the forwarding set-up of the mode. imuxsock's rate
# limit is off: the sender is one process sending thousands of records.
write_local_conf() {
  local port=$1 forward
  case $mode in
    tcp) forward="if \$programname == 'QuorvaneLumet' then {
  action(type=\"omfwd\" target=\"127.0.0.1\" port=\"$port\" protocol=\"tcp\"
         template=\"RSYSLOG_ForwardFormat\" queue.type=\"LinkedList\"
         action.resumeRetryCount=\"-1\" action.resumeInterval=\"1\")
}" ;;
    relp) forward=$(example_for_run rsyslog-forward-relp.conf "$port" \
      "target=\"127.0.0.1\" port=\"$port\"") ;;
  esac
  cat >"$tmp/local.conf" <<CONF
global(workDirectory="$tmp/local" processInternalMessages="on")
module(load="imuxsock" SysSock.Use="off")
input(type="imuxsock" socket="/dev/log" ratelimit.interval="0")
$forward
CONF
}

# Counts central.log: prints "received lost duplicated".
count_central() {
  sed -n "s/.* $marker record \([0-9][0-9]*\)\$/\1/p" "$tmp/central.log" 2>/dev/null |
    awk -v n="$count" '{ seen[$1]++; received++ }
      END { for (i = 1; i <= n; i++) { if (!(i in seen)) lost++; else if (seen[i] > 1) dup += seen[i] - 1 }
            printf "%d %d %d\n", received, lost, dup }'
}

# Runs one mode and sets lost and duplicated.
run_mode() {
  mode=$1
  marker="fwd$$-$mode-$RANDOM"
  rm -rf "$tmp/central" "$tmp/local" "$tmp/central.log" "$tmp/work" "$tmp"/*.out /dev/log
  start_listening_daemon central write_central_conf ||
    { echo "FAIL: the central rsyslogd did not listen on loopback"; cat "$tmp/central.out"; exit 1; }
  local port=$listening_port
  write_local_conf "$port"
  start_daemon local
  retry 50 test -S "/dev/log" ||
    { echo "FAIL: the local rsyslogd made no socket at /dev/log"; cat "$tmp/local.out"; exit 1; }

  mkdir "$tmp/work"
  printf '[QVCOMMONLOGGING]\nLogEnable=1\nLogFilePath=records.log\n' >"$tmp/work/log.ini"
  (cd "$tmp/work" && exec "$sender" "$log_tool" "$count" "$per_second" "$marker") &
  local sender_pid=$!

  # Halfway through the sending time the central daemon dies.
  sleep "$(awk -v n="$count" -v r="$per_second" 'BEGIN { printf "%.3f", n / r / 2 }')"
  stop_daemon central KILL
  sleep 2
  start_daemon central
  retry 50 listening central "$port" ||
    { echo "FAIL: the central rsyslogd did not come back on port $port"; cat "$tmp/central.out"; exit 1; }

  wait "$sender_pid" || { echo "FAIL: forwarding_sender exited with status $?"; exit 1; }
  # Wait until the run's records stop arriving: 3 s without a new one, at
  # most 60 s. Only the run's own records count.
  local last=-1 now stable=0
  for ((t = 0; t < 600 && stable < 30; t++)); do
    now=$(grep -cF "$marker record" "$tmp/central.log" 2>/dev/null || true)
    if [ "$now" = "$last" ]; then stable=$((stable + 1)); else stable=0; last=$now; fi
    sleep 0.1
  done
  stop_daemon local
  stop_daemon central
  if grep -i 'error during parsing\|could not interpret' "$tmp"/*.out; then
    echo "FAIL: rsyslogd did not take the $mode configuration"
    exit 1
  fi
  read -r received lost duplicated < <(count_central)
  printf '%-5s sent %d, received %d, lost %d, duplicated %d\n' \
    "$mode" "$count" "$received" "$lost" "$duplicated"
}

echo "central rsyslogd killed halfway and restarted 2 s later; $count records at $per_second/s:"
run_mode tcp
run_mode relp
if [ "$lost" -ne 0 ]; then
  echo "FAIL: RELP with a disk-assisted queue lost $lost records"
  for name in local central; do
    echo "--- $name rsyslogd output:"
    cat "$tmp/$name.out"
  done
  exit 1
fi
echo "PASS: RELP lost nothing"
