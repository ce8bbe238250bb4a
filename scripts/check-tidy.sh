#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy, warnings as errors) over the core library's sources,
# using the compile commands of a build tree.
#   scripts/check-tidy.sh <build-dir> [source-dir]
set -euo pipefail
build=$(cd "$1" && pwd)
cd "${2:-$(dirname "$0")/..}"
mapfile -t files < <(ls src/{models,platform,storage,net,market,holdings,ai}/*.cpp)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# run-clang-tidy runs the files in parallel and fails when any of them reports.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -p "$build" -j "$jobs" "${files[@]/#/$PWD/}" >"$log" 2>&1 || status=$?
grep -v -E '^[0-9]+ warnings generated\.$|^clang-tidy.* -p=|^Suppressed [0-9]+ warnings|^Use -header-filter' "$log" || true
if [ "$status" -eq 0 ]; then
  echo "clang-tidy: ${#files[@]} core sources clean"
fi
exit "$status"
