#!/usr/bin/env bash
# The test suite.
#
#   scripts/test.sh         the everyday suite: one normal build and all of
#                           its tests, the fault matrix and the kill test
#                           among them.
#   scripts/test.sh --all   everything CI runs (.ci/run): the everyday suite;
#                           the tests under AddressSanitizer and
#                           UndefinedBehaviorSanitizer; the multi-threaded
#                           tests under ThreadSanitizer; the normal tree's
#                           log-tool under valgrind's memcheck; the fuzz
#                           targets for a bounded time; and the release tree:
#                           the benchmarks built, the installed tree, the
#                           Debian packages with lintian, the static build
#                           option, the manual pages and the packaged
#                           log-tool through a real rsyslogd.
#
# Installs what is missing first (scripts/setup.sh). Each tree of
# CMakePresets.json is built once: the trees differ in their flags
# (normal, sanitize, tsan, fuzz, release), and every check that can use one
# of them does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

all=0
case "${1:-}" in
  "") ;;
  --all) all=1 ;;
  *) echo "usage: scripts/test.sh [--all]" >&2; exit 2 ;;
esac

if [ "$all" = 1 ]; then
  "$root/scripts/setup.sh" all
else
  "$root/scripts/setup.sh" test
fi
# The scripts below need no second look at the installed packages.
export LOGTOOL_SETUP_DONE=1
cd "$root"

# Prints a heading with the seconds since the start.
started=$SECONDS
heading() { echo "== [$((SECONDS - started)) s] $*"; }

# Configures, builds and tests one preset of CMakePresets.json; a test that
# skips must be on the expected list (scripts/check-skips.sh).
run_suite() {
  local preset=$1
  local output
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  output=$(mktemp)
  ctest --preset "$preset" -j"$jobs" | tee "$output"
  "$root/scripts/check-skips.sh" "$output"
  rm -f "$output"
}

heading "normal build and its tests"
run_suite normal
if [ "$all" = 0 ]; then
  heading "passed"
  exit 0
fi

heading "AddressSanitizer and UndefinedBehaviorSanitizer build and its tests"
run_suite sanitize
heading "ThreadSanitizer build: the multi-threaded tests"
run_suite tsan
# The lock annotations are checked by the fuzz tree below: it is built
# with clang, which logtool_set_warnings gives -Wthread-safety -Werror, and
# it compiles every library the annotations are in.
heading "log-tool of the normal tree under valgrind's memcheck"
"$root/scripts/check-valgrind.sh"
heading "fuzz targets (libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer)"
"$root/scripts/fuzz.sh"
heading "release tree: benchmarks, install, packages, manual pages, a real system log"
"$root/scripts/check-install.sh"
heading "passed"
