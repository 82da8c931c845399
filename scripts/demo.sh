#!/usr/bin/env bash
# Installs what is missing, builds log-tool, writes one example record with
# the shipped configuration and shows the line it wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-demo" -DLOGTOOL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-demo" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/log.ini" "$work/log.ini"
(cd "$work" && "$root/build-demo/tool/log-tool" BOTH WARN src/main.cpp 42 "disk low")
echo "--- $(grep -i '^LogFilePath' "$work/log.ini" | cut -d= -f2 | tr -d ' '):"
cat "$work"/*.log
