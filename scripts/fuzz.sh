#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for a bounded time (30
# seconds, or FUZZ_SECONDS) on its seed corpus fuzz/corpus/<target>/ and its
# past crash inputs fuzz/regressions/<target>/, as many at once as there are
# cores. Prints each target's executions; fails when a target crashes, hangs
# on an input, runs out of memory or leaks, and keeps the input under
# build-fuzz/fuzz-run/<target>/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
seconds=${FUZZ_SECONDS:-30}
build="$root/build-fuzz"
run="$build/fuzz-run"

"$root/scripts/setup.sh"

(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$jobs")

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
  (cd "$dir" && exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "${inputs[@]}") >"$dir/output" 2>&1 || status=$?
  echo "$status" >"$dir/status"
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
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/output")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/output")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/output")
  printf '%-24s %10s executions %8s/s  peak rss %s MB\n' \
    "$target" "${executions:-?}" "${rate:-?}" "${rss:-?}"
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
