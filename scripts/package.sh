#!/usr/bin/env bash
# Builds the Debian package of Zorvane:
#   scripts/package.sh [OUTDIR]      writes OUTDIR/zorvane_<version>_<arch>.deb (default dist/)
# It builds the Release tree that ./run.sh uses (build-release) and packs what
# `cmake --install` would put under /usr. ZORVANE_PACKAGE_BUILD=<dir> packs an existing,
# already built tree instead, without building (the package test does that after ./test.sh
# built everything).
set -euo pipefail
out=${1:-dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/build.sh
install_deps
install_deps "${ZORVANE_PACKAGE_TOOLS[@]}"

build=${ZORVANE_PACKAGE_BUILD:-}
if [ -z "$build" ]; then
  build=build-release
  zorvane_build "$build" -DCMAKE_BUILD_TYPE=Release -DZORVANE_BUILD_TESTS=OFF
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
shopt -s nullglob
debs=("$work"/zorvane_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package: expected one zorvane_*.deb from cpack" >&2
  cat "$work/cpack.log" >&2
  exit 1
fi
mv -f "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
