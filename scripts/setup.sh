#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any further
# packages named as arguments; quiet and quick when everything is there.
set -euo pipefail

# scripts/test.sh runs this once and sets LOGTOOL_SETUP_DONE for the scripts
# it calls; a call that names further packages still looks.
if [ "${LOGTOOL_SETUP_DONE:-}" = 1 ] && [ $# -eq 0 ]; then
  exit 0
fi

packages=(g++ cmake make pkg-config libsimpleini-dev libboost-dev libboost-program-options-dev
          libgtest-dev "$@")
# scripts/check-install.sh: packaging, manual-page lint, and the real system
# log (rsyslogd, with ss to find its port).
packages+=(dpkg-dev man-db mandoc rsyslog iproute2)
# scripts/check-install.sh: lintian on the packages, bash to load the
# completion, and RELP for the forwarding test (tests/syslog/).
packages+=(lintian bash rsyslog-relp)
# scripts/check-valgrind.sh: log-tool under memcheck.
packages+=(valgrind)
# scripts/fuzz.sh: clang with libFuzzer and the sanitizer run-times.
packages+=(clang libclang-rt-14-dev)
# tests/faults: the system-call fault matrix runs log-tool under strace --inject.
packages+=(strace)
# tests/tool/log_tool_hostile_test: setfacl gives root's log.ini an access ACL.
packages+=(acl)
# scripts/test.sh builds the benchmarks, so that they keep compiling;
# scripts/bench.sh runs them.
packages+=(libbenchmark-dev libspdlog-dev)

missing=()
for package in "${packages[@]}"; do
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
