#!/usr/bin/env bash
# Builds Zorvane with its tests and runs every test with CTest under a private X
# display, tray host and D-Bus session with an unlocked keyring.
#   ./test.sh                 all tests
#   ./test.sh -R tst_quote    one test (any ctest arguments)
#   ZORVANE_SANITIZE=1 ./test.sh   with AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/build.sh
install_deps
install_deps "${ZORVANE_PACKAGE_TOOLS[@]}"

build_dir=build
sanitize=OFF
if [ -n "${ZORVANE_SANITIZE:-}" ]; then
  build_dir=build-asan
  sanitize=ON
fi
zorvane_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_SANITIZE="$sanitize"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TZ=Asia/Shanghai LANG=C.UTF-8 LC_ALL=C.UTF-8
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$build_dir/screenshots"

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  scripts/test-session.sh "$scratch" \
  ctest --test-dir "$build_dir" --output-on-failure "$@"
