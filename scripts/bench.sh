#!/usr/bin/env bash
# Builds the optimised program and the benchmarks, then prints two tables:
# the library's write path (Google Benchmark) and log-tool's cost per
# invocation beside a static C program doing the least a record needs,
# logger and /bin/true, interleaved round by round; then the rotation soak,
# which fails when a record is lost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

"$root/scripts/setup.sh" libbenchmark-dev libspdlog-dev bsdutils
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
"$build/bench/startup_compare" "${ROUNDS:-30}" "${RUNS:-20}" \
  "true=/bin/true" \
  "floor=$build/bench/record_floor DBGLOG_ONLY WARN main.cpp 42 disk-low" \
  "log-tool=$build/tool/log-tool DBGLOG_ONLY WARN main.cpp 42 disk-low" \
  "logger=/usr/bin/logger -t logtool-bench disk-low"

echo
echo "== soak: a million records through one logger rotating every megabyte"
"$build/bench/soak/rotation_soak"
