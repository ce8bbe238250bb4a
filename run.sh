#!/usr/bin/env bash
# Builds Zorvane (Release) and starts it. With --demo it runs against the offline
# simulator from its own folder, leaving your real configuration alone.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/build.sh
install_deps

zorvane_build build-release -DCMAKE_BUILD_TYPE=Release -DZORVANE_BUILD_TESTS=OFF

if [ "${1:-}" = "--demo" ]; then
  exec scripts/demo.sh build-release
fi
exec build-release/src/zorvane "$@"
