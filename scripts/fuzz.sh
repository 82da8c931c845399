#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each on its seed corpus
# fuzz/corpus/<target>/ and its past crash inputs fuzz/regressions/<target>/.
# Fails when a target crashes, hangs on an input, runs out of memory or leaks,
# and keeps the input under build-fuzz/fuzz-run/<target>/artifacts/.
#
#   scripts/fuzz.sh          every target for 30 seconds (FUZZ_SECONDS), as
#                            many at once as there are cores; the committed
#                            corpus is only read.
#   scripts/fuzz.sh --long   a campaign: one target after another, 600
#                            seconds each (FUZZ_SECONDS), on one core; then
#                            each target's committed corpus is replaced by
#                            the trimmed union of the old one and what the
#                            campaign grew (libFuzzer -merge=1 into a fresh
#                            directory). Commit fuzz/corpus/ afterwards.
#
# Prints each target's executions, coverage (edges) and features. As root
# the targets run in a /dev of their own (tests/support/private_dev_run):
# log_tool_fuzzer's records for the system log then reach nobody, neither
# the machine's daemon nor a socket that another program made and does not
# read, where they would wait.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
fi
if [ $# -ne 0 ]; then
  echo "usage: scripts/fuzz.sh [--long]" >&2
  exit 2
fi
if [ "$long" = 1 ]; then
  jobs=1
  seconds=${FUZZ_SECONDS:-600}
else
  jobs=$(nproc)
  seconds=${FUZZ_SECONDS:-30}
fi
build="$root/build-fuzz"
run="$build/fuzz-run"

"$root/scripts/setup.sh" fuzz

(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$jobs")
private_dev=()
[ "$(id -u)" -eq 0 ] && private_dev=("$build/tests/support/private_dev_run")

targets=()
for corpus in "$root"/fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done

# Each target runs in a scratch working directory of its own: the logger in
# every program that links it creates its log file there before main runs.
# New inputs go to a fresh corpus directory; the committed ones are only read.
run_target() {
  local target=$1
  local dir="$run/$target"
  local inputs=("$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
  mkdir -p "$dir/corpus" "$dir/artifacts"
  local status=0
  (cd "$dir" && exec "${private_dev[@]}" "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "${inputs[@]}") >"$dir/output" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

# Replaces the committed corpus of a target by a trimmed one: the seeds
# written by hand (any name that is not a 40-digit hash) are kept as they
# are, and of the other inputs, committed or grown, only those are added that
# reach a feature the set does not reach yet. The merge writes into a fresh
# directory, so inputs that add nothing are left out; the new set replaces the
# old one only when the merge succeeded.
trim_corpus() {
  local target=$1
  local dir="$run/$target"
  local committed="$root/fuzz/corpus/$target"
  rm -rf "$dir/merged"
  mkdir -p "$dir/merged"
  find "$committed" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' \
    -exec cp -t "$dir/merged" {} +
  if (cd "$dir" && exec "$build/fuzz/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 \
        "$dir/merged" "$committed" "$dir/corpus") >"$dir/merge-output" 2>&1; then
    echo "$(find "$committed" -type f | wc -l) $(find "$dir/merged" -type f | wc -l)" \
      >"$dir/corpus-sizes"
    rm -rf "$committed"
    mv "$dir/merged" "$committed"
  else
    echo "fuzz: merging the corpus of $target failed; its output ends:"
    tail -n 20 "$dir/merge-output"
  fi
}

rm -rf "$run"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  dir="$run/$target"
  [ "$long" = 1 ] && trim_corpus "$target"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/output")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/output")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/output")
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$dir/output" | tail -n 1 || true)
  printf '%-24s %10s executions %8s/s  %-22s peak rss %s MB' \
    "$target" "${executions:-?}" "${rate:-?}" "${coverage:-cov: ?}" "${rss:-?}"
  if [ -f "$dir/corpus-sizes" ]; then
    read -r before after <"$dir/corpus-sizes"
    printf '  corpus %s -> %s inputs' "$before" "$after"
  fi
  printf '\n'
  if [ "$(cat "$dir/status")" != 0 ]; then
    failed+=("$target")
    echo "fuzz: $target failed; its output ends:"
    tail -n 40 "$dir/output"
    ls "$dir/artifacts"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
