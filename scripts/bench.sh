#!/usr/bin/env bash
# Builds the optimised program and the benchmarks, then prints the tables:
# the library's write path (Google Benchmark); log-tool's cost per
# invocation, as built by default and with its static option, beside a C
# program doing the least a record needs (linked dynamically and
# statically), logger and /bin/true, interleaved round by round, with the
# start-up targets checked; the cost of one rotation against
# LogFileRotateNum and against the rotated files present; the rotation
# lock under honest contention and against a holder; records per
# second from many threads and many processes, each table checked against
# its target, the threads beside the floor of group commit and how much a
# busy neighbour processor slows a record's system calls, and beside them
# log4cplus and spdlog, their rotating files
# shared by 1 to 16 processes, with the records each lost, duplicated or
# tore, also with writers killed at random; the system calls a record of
# threads sharing one logger; then the rotation soak, which fails when a
# record is lost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

"$root/scripts/setup.sh" bench
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release -j"$(nproc)" >/dev/null)

# Every program that links the logger reads log.ini and creates its log file
# in the working directory at start-up: run them all in a scratch directory.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== write path, one record per iteration"
"$build/bench/write_path_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  | tee "$build/write_path.txt"
# Medians as ratios to the bare write of a ready line.
awk '$1 ~ /_median$/ && $3 == "ns" { name = $1; sub(/_median$/, "", name); t[name] = $2 }
     END { for (n in t) printf "%-32s %8.0f ns %6.2f x BareWrite\n", n, t[n], t[n] / t["BareWrite"] }' \
  "$build/write_path.txt" | sort -k2 -n

echo
echo "== one record per process (median of interleaved runs)"
printf '[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=4096\n' > "$work/log.ini"
record="DBGLOG_ONLY WARN main.cpp 42 disk-low"
"$build/bench/startup_compare" "${ROUNDS:-30}" "${RUNS:-20}" \
  "true=/bin/true" \
  "floor=$build/bench/record_floor $record" \
  "floor-static=$build/bench/record_floor_static $record" \
  "log-tool=$build/tool/log-tool $record" \
  "log-tool-static=$build/bench/log-tool-static $record" \
  "logger=/usr/bin/logger -t logtool-bench disk-low" | tee "$build/startup.txt"
# The start-up targets: the default program against the dynamic C floor and
# logger, the static option against the static C floor.
awk '$2 ~ /^[0-9.]+$/ { t[$1] = $2 }
     function check(name, reference, limit,   ratio) {
       ratio = t[name] / t[reference]
       printf "%-15s / %-12s %5.2f (target <= %.2f) %s\n", name, reference, ratio, limit,
              ratio <= limit ? "met" : "MISSED"
     }
     END { print ""; check("log-tool", "floor", 1.15); check("log-tool", "logger", 0.6)
           check("log-tool-static", "floor-static", 1.1) }' "$build/startup.txt"

echo
echo "== rotation: one record that rotates, and the shift alone (medians of ${ROTATIONS:-101} rotations)"
"$build/bench/rotation_cost" "${ROTATIONS:-101}"

echo
echo "== rotation lock under contention, beside CPU load: 16 honest writers at 1 MiB, and a daemon beside a lock-cycling holder for 20 s"
"$build/bench/rotation_contention" 16 20000 20

echo
echo "== many writers and the peers, every record flushed (medians of ${WRITER_ROUNDS:-9} rounds of ${WRITER_RECORDS:-100000} records)"
"$build/bench/many_writers" "${WRITER_RECORDS:-100000}" "${WRITER_ROUNDS:-9}"

echo
echo "== system calls a record, threads sharing one logger (the calls of 2N records less those of N, over N; N = ${CALL_RECORDS:-20000})"
# Counted twice: by strace -c -f, which slows every call many times over,
# so that more lines queue behind each write than in the timed tables; and
# by perf's count of system-call entries, which leaves the run at its own
# speed ("-" where perf may not count them).
calls_of() {  # THREADS RECORDS: prints "total futex"
  strace -f -qq -c -o "$work/calls" "$build/bench/many_writers" calls "$1" "$2"
  awk '$NF == "total" { total = $4 } $NF == "futex" { futex = $4 }
       END { print total, futex + 0 }' "$work/calls"
}
counted_of() {  # THREADS RECORDS: prints the calls perf counted, or -
  perf stat -x, -e raw_syscalls:sys_enter -o "$work/counted" \
    "$build/bench/many_writers" calls "$1" "$2" 2>/dev/null &&
    awk -F, '$3 == "raw_syscalls:sys_enter" && $1 ~ /^[0-9]+$/ { print $1; found = 1 }
             END { if (!found) print "-" }' "$work/counted" || echo -
}
n=${CALL_RECORDS:-20000}
printf '%8s %14s %10s %22s %16s\n' threads "strace calls" futex target "perf-counted"
for threads in 1 4 16; do
  read -r total1 futex1 < <(calls_of "$threads" "$n")
  read -r total2 futex2 < <(calls_of "$threads" $((2 * n)))
  counted1=$(counted_of "$threads" "$n")
  counted2=$(counted_of "$threads" $((2 * n)))
  awk -v t="$threads" -v a="$total1" -v b="$total2" -v fa="$futex1" -v fb="$futex2" -v n="$n" \
      -v ca="$counted1" -v cb="$counted2" '
    BEGIN { c = (b - a) / n; f = (fb - fa) / n + 0.0
            if (f < 0.005) f = 0
            target = t == 1 ? "3.00" : t == 4 ? "< 1.5" : "-"
            met = t == 1 ? (sprintf("%.2f", c) == "3.00") : t == 4 ? (c < 1.5) : -1
            counted = ca == "-" || cb == "-" ? "-" : sprintf("%.2f", (cb - ca) / n)
            printf "%8d %14.2f %10.2f %14s %7s %16s\n", t, c, f, target,
                   met < 0 ? "" : met ? "met" : "MISSED", counted }'
done

echo
echo "== soak: a million records through one logger rotating every megabyte"
"$build/bench/soak/rotation_soak"
