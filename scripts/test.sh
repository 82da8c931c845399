#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build, and one under AddressSanitizer and UndefinedBehaviorSanitizer;
# runs the multi-threaded tests under ThreadSanitizer; builds the benchmarks;
# runs log-tool under valgrind's memcheck and the fuzz targets for a bounded
# time; then checks
# the installed tree, the Debian packages and the manual pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh"
# The scripts below need no second look at the installed packages.
export LOGTOOL_SETUP_DONE=1
cd "$root"

# Configures, builds and tests one preset of CMakePresets.json.
run_suite() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
}

echo "== normal build"
run_suite normal
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
run_suite sanitize
echo "== ThreadSanitizer build: the multi-threaded tests only"
run_suite tsan
echo "== benchmarks build (scripts/bench.sh runs them)"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs" >/dev/null
echo "== log-tool under valgrind's memcheck"
"$root/scripts/check-valgrind.sh"
echo "== fuzz targets (libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer)"
"$root/scripts/fuzz.sh"
echo "== install, packages, manual pages and a real system log"
"$root/scripts/check-install.sh"
