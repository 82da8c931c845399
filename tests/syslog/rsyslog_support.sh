# Shared by the rsyslogd tests of tests/syslog/ (sourced, not run): private
# daemons with their own configuration, pid file and work directory under
# $tmp, stopped by their process ids; a free loopback port found at run time;
# and a /dev of the test's own, where its daemon binds /dev/log.
# The sourcing script sets `tmp` to its scratch directory before starting a
# daemon, and calls stop_all_daemons when it ends.

declare -A daemon_pid=()

skip() {
  echo "SKIP: $*"
  exit 77
}

# Skips unless root, rsyslogd and ss are there; sets `rsyslogd`.
require_rsyslogd() {
  [ "$(id -u)" -eq 0 ] || skip "needs root to make a /dev of its own"
  rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
  [ -x "$rsyslogd" ] || skip "rsyslogd not found (Debian package rsyslog)"
  command -v ss >/dev/null || skip "ss not found (Debian package iproute2)"
}

# Runs the calling script again under private_dev_run (tests/support/), in
# a /dev of its own: the test's daemon binds /dev/log there, where no other
# program can take or remove it, and a system log daemon of the machine is
# neither disturbed nor fed. Inside it LOGTOOL_PRIVATE_DEV is set. Call with
# the path of private_dev_run, then "$0" "$@". private_dev_run exits 77
# (skipped), with the reason, when it cannot make the /dev.
enter_private_dev() {
  local runner=$1
  shift
  if [ -z "${LOGTOOL_PRIVATE_DEV:-}" ]; then
    LOGTOOL_PRIVATE_DEV=1 exec "$runner" bash "$@"
  fi
}

# Polls a command every 0.1 s, at most the given number of times.
retry() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Starts rsyslogd in the foreground (-n, so it stays our child) with
# $tmp/NAME.conf; its output goes to $tmp/NAME.out.
start_daemon() {
  local name=$1
  mkdir -p "$tmp/$name"
  "$rsyslogd" -n -f "$tmp/$name.conf" -i "$tmp/$name.pid" >>"$tmp/$name.out" 2>&1 &
  daemon_pid[$name]=$!
}

# Stops one daemon by its process id, with SIGTERM or the signal given. The
# id in its pid file must be the one we started; a pid file naming any other
# process is not trusted, and only our child is signalled and reaped.
stop_daemon() {
  local name=$1 signal=${2:-TERM} pid
  pid=${daemon_pid[$name]:-}
  [ -n "$pid" ] || return 0
  if [ -s "$tmp/$name.pid" ] && [ "$(cat "$tmp/$name.pid")" != "$pid" ]; then
    echo "warning: $name.pid names another process; stopping only $pid" >&2
  fi
  kill -"$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "daemon_pid[$name]"
}

stop_all_daemons() {
  local name
  for name in "${!daemon_pid[@]}"; do
    stop_daemon "$name"
  done
}

# True when the daemon NAME listens on TCP port PORT. grep reads all of its
# input, so that ss never writes into a closed pipe.
listening() {
  local name=$1 port=$2
  ss -Htlnp "sport = :$port" | grep "pid=${daemon_pid[$name]}," >/dev/null
}

# Starts daemon NAME listening on a free loopback port, set in listening_port.
# WRITE_CONF PORT writes $tmp/NAME.conf for that port. A port can be taken
# between the check and the bind, so a daemon that does not come up
# listening is stopped and another port tried. Fails after five attempts.
start_listening_daemon() {
  local name=$1 write_conf=$2 attempt candidate
  for attempt in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Htln "sport = :$candidate")" ] || continue
    "$write_conf" "$candidate"
    start_daemon "$name"
    if retry 50 listening "$name" "$candidate"; then
      listening_port=$candidate
      return 0
    fi
    stop_daemon "$name"
  done
  return 1
}

# What the daemons write: facility and severity by name, the tag and the
# text as the sender gave them. Each keeps its own start and stop messages
# (processInternalMessages): by default rsyslogd hands them to syslog(3),
# that is to whatever listens at /dev/log, a real daemon included.
record_template='template(name="records" type="string"
  string="%syslogfacility-text%.%syslogseverity-text% %syslogtag%%msg:::sp-if-no-1st-sp%%msg:::drop-last-lf%\n")'
