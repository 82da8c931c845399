#!/usr/bin/env bash
# Installs what is missing for building log-tool (scripts/setup.sh demo),
# builds log-tool alone, writes one example record with the shipped
# configuration and shows the line it wrote. The record goes to the log
# file only (DBGLOG_ONLY), never to the machine's system log, and standard
# output is switched on for the demo, so the copy shows at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh" demo
cmake -S "$root" -B "$root/build-demo" -DLOGTOOL_BUILD_TESTS=OFF >/dev/null
# The build's output (the linker's note on user lookups in the static
# program among it) is shown only when the build fails.
if ! build_log=$(cmake --build "$root/build-demo" -j"$(nproc)" --target log-tool 2>&1); then
  echo "$build_log" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/^LogEnableStdOutput=0$/LogEnableStdOutput=1/' "$root/examples/log.ini" >"$work/log.ini"
if ! grep -qx 'LogEnableStdOutput=1' "$work/log.ini"; then
  echo "demo: examples/log.ini has no LogEnableStdOutput=0 to switch on" >&2
  exit 1
fi
echo "--- standard output:"
(cd "$work" && "$root/build-demo/tool/log-tool" DBGLOG_ONLY WARN src/main.cpp 42 "disk low")
echo "--- $(grep -i '^LogFilePath' "$work/log.ini" | cut -d= -f2 | tr -d ' '):"
cat "$work"/*.log
