#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build, and one under AddressSanitizer and UndefinedBehaviorSanitizer;
# runs the multi-threaded tests under ThreadSanitizer, log-tool under
# valgrind's memcheck and the fuzz targets for a bounded time; then checks
# the installed tree, the Debian packages and the manual pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh"

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DLOGTOOL_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs"
}

echo "== normal build"
run_suite "$root/build"
echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-sanitize" -DLOGTOOL_SANITIZE=ON
echo "== ThreadSanitizer build: the multi-threaded tests only"
cmake -S "$root" -B "$root/build-tsan" -DLOGTOOL_SANITIZE_THREAD=ON >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" --target tests_threads
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" -L threads --output-on-failure \
  --no-tests=error -j"$jobs"
echo "== log-tool under valgrind's memcheck"
"$root/scripts/check-valgrind.sh"
echo "== fuzz targets (libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer)"
"$root/scripts/fuzz.sh"
echo "== install, packages, manual pages and a real system log"
"$root/scripts/check-install.sh"
