#!/usr/bin/env bash
# Runs the fault matrix, the kill tests and the hostile-neighbour tests of
# the normal tree (build/) ROUNDS times under each of three disturbances,
# none of which may change an outcome:
#   churn     another process keeps binding, serving and removing the
#             machine's /dev/log
#   rsyslogd  a real rsyslogd owns the machine's /dev/log
#   load      a CPU-bound loop on every core
# Not part of CI: it changes the machine's /dev/log on purpose, so it runs
# only where nothing is at /dev/log when it starts. Needs root, perl
# (perl-base) and rsyslogd; build the normal tree first (scripts/test.sh).
#
#   scripts/stress-suite.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
tests='SyscallFaultMatrix|WriterKill|KilledWriter|HostileNeighbours|HostileArrangement'

[ "$(id -u)" -eq 0 ] || { echo "stress-suite: needs root" >&2; exit 1; }
[ -d "$root/build" ] || { echo "stress-suite: no build/; run scripts/test.sh first" >&2; exit 1; }
if [ -e /dev/log ] || [ -L /dev/log ]; then
  echo "stress-suite: /dev/log exists; this script only disturbs a machine without one" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/stress-suite.XXXXXX")
disturbers=()  # the process ids of the disturbance running
stop_disturber() {
  local pid
  for pid in "${disturbers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  disturbers=()
}
cleanup() {
  stop_disturber
  # Whatever a disturber left at /dev/log was made by it.
  rm -f /dev/log
  rm -rf "$work"
}
trap cleanup EXIT

# Binds a datagram socket at /dev/log, reads it for a moment, removes it,
# leaves the name missing for a moment, and again.
start_churn() {
  perl -MIO::Socket::UNIX -MSocket -e '
    $SIG{TERM} = sub { unlink "/dev/log"; exit 0 };
    for (;;) {
      unlink "/dev/log";
      my $s = IO::Socket::UNIX->new(Type => SOCK_DGRAM, Local => "/dev/log") or next;
      chmod 0666, "/dev/log";
      for (1 .. 10) {
        my $in = ""; vec($in, fileno($s), 1) = 1;
        if (select(my $r = $in, undef, undef, 0.01)) { my $d; $s->recv($d, 65536) }
      }
      close $s;
      unlink "/dev/log";
      select(undef, undef, undef, 0.02);
    }' &
  disturbers=($!)
}

start_rsyslogd() {
  cat >"$work/rsyslog.conf" <<CONF
global(workDirectory="$work")
module(load="imuxsock" SysSock.Use="on")
*.* action(type="omfile" file="$work/messages")
CONF
  rsyslogd -n -f "$work/rsyslog.conf" -i "$work/rsyslogd.pid" >"$work/rsyslogd.out" 2>&1 &
  disturbers=($!)
  for _ in $(seq 50); do [ -S /dev/log ] && return 0; sleep 0.1; done
  echo "stress-suite: rsyslogd made no /dev/log"; cat "$work/rsyslogd.out"; exit 1
}

start_load() {
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    disturbers+=($!)
  done
}

failures=0
for disturbance in churn rsyslogd load; do
  "start_$disturbance"
  for round in $(seq "$rounds"); do
    started=$SECONDS
    if (cd "$root/build" && ctest -R "$tests" -j2 --output-on-failure >"$work/ctest.out" 2>&1); then
      echo "stress-suite: $disturbance round $round: passed ($((SECONDS - started)) s)"
    else
      echo "stress-suite: $disturbance round $round: FAILED"
      cat "$work/ctest.out"
      failures=$((failures + 1))
    fi
  done
  stop_disturber
  rm -f /dev/log
done
[ "$failures" -eq 0 ]
