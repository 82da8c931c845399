#!/usr/bin/env bash
# Installs the Debian packages that one job needs, and any further packages
# named after the job; quiet and quick when everything is there.
#
#   scripts/setup.sh JOB [PACKAGE...]
#
#   demo      build log-tool alone (scripts/demo.sh)
#   test      the everyday suite (scripts/test.sh)
#   valgrind  log-tool under memcheck (scripts/check-valgrind.sh)
#   fuzz      the libFuzzer targets (scripts/fuzz.sh)
#   package   the release tree, its packages and the real system log
#             (scripts/check-install.sh)
#   bench     the benchmarks (scripts/bench.sh)
#   all       every job above (scripts/test.sh --all)
set -euo pipefail

declare -A needs
# Building log-tool: the compiler, CMake with make, the INI reader and Boost.
needs[demo]="g++ cmake make libsimpleini-dev libboost-dev libboost-program-options-dev"
# The tests: GoogleTest; strace for the system-call fault matrix and the
# held-lock test; rsyslogd, its RELP module and ss (iproute2) for the tests
# with a real system log; setfacl (acl) to give a log.ini an access ACL;
# tzdata, every zone of which the local-time functions are compared in.
needs[test]="${needs[demo]} libgtest-dev strace rsyslog rsyslog-relp iproute2 acl tzdata"
# memcheck runs the normal tree's log-tool, so it configures the tests too.
needs[valgrind]="${needs[test]} valgrind"
# clang with libFuzzer and the sanitizer run-times.
needs[fuzz]="${needs[demo]} clang libclang-rt-14-dev"
# The release tree builds the benchmarks beside the program it packages;
# spdlog and log4cplus are the peers that the many-writers table compares;
# strace and perf count the system calls a record.
needs[bench]="${needs[demo]} libbenchmark-dev libspdlog-dev liblog4cplus-dev bsdutils strace linux-perf"
# Packaging, pkg-config for the example, the manual-page linters, lintian,
# and the tests' rsyslogd for the packaged log-tool.
needs[package]="${needs[bench]} pkg-config dpkg-dev man-db mandoc lintian bash rsyslog iproute2"
needs[all]="${needs[test]} ${needs[valgrind]} ${needs[fuzz]} ${needs[package]}"

if [ $# -eq 0 ] || [ -z "${needs[$1]:-}" ]; then
  echo "usage: scripts/setup.sh demo|test|valgrind|fuzz|package|bench|all [PACKAGE...]" >&2
  exit 2
fi
job=$1
shift

# scripts/test.sh runs this once for all it does and sets LOGTOOL_SETUP_DONE
# for the scripts it calls; a call that names further packages still looks.
if [ "${LOGTOOL_SETUP_DONE:-}" = 1 ] && [ $# -eq 0 ]; then
  exit 0
fi

read -r -a packages <<<"${needs[$job]}"
packages+=("$@")
missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing packages ${missing[*]}; run as root or install sudo" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
