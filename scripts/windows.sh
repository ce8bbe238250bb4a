#!/usr/bin/env bash
# Zorvane for Windows, cross-built on Debian with MinGW-w64 and tested under Wine.
#   scripts/windows.sh kit              builds the kit (Qt, libcurl, md4c, SQLite) once
#   scripts/windows.sh build            + cross-builds the program, its tests and the CLI
#   scripts/windows.sh test [ctest...]  + runs every test under Wine (private X display,
#                                         window manager, fresh Wine prefix)
#   scripts/windows.sh package [OUTDIR] + the NSIS installer and the portable zip (dist/)
#   scripts/windows.sh check-install [SETUP.exe]
#                                       installs (packaging first without SETUP.exe), runs
#                                       and uninstalls under Wine against the Linux simulator
# The kit lives outside the work tree: ${ZORVANE_WINKIT:-~/.cache/zorvane/winkit-<hash>}.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/windows-kit.sh

command=${1:-}
[ $# -gt 0 ] && shift
build_dir=${ZORVANE_WINDOWS_BUILD:-build-windows}
triplet=$WINKIT_TRIPLET

windows_deps() {
  install_deps
  install_deps "${WINKIT_PACKAGES[@]}"
}

# The DLLs a program of the build needs beside it, and Qt's plugins below it.
stage_runtime() {
  local kit=$1 dest=$2
  mkdir -p "$dest/platforms" "$dest/styles" "$dest/translations"
  local dll
  for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6DBus Qt6Test; do
    cp -u "$kit/bin/$dll.dll" "$dest/"
  done
  cp -u "$kit"/bin/libcurl.dll "$kit"/bin/libmd4c.dll "$kit"/bin/sqlite3.dll "$dest/"
  cp -u /usr/$triplet/lib/zlib1.dll /usr/$triplet/lib/libwinpthread-1.dll "$dest/"
  local gcc_dir
  gcc_dir=$(dirname "$($triplet-g++-posix -print-libgcc-file-name)")
  cp -u "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" "$dest/"
  cp -u "$kit/plugins/platforms/qwindows.dll" "$dest/platforms/"
  cp -u "$kit"/plugins/styles/*.dll "$dest/styles/" 2>/dev/null || true
  cp -u "$kit/translations/qtbase_zh_CN.qm" "$dest/translations/"
}

windows_build() {
  windows_deps
  winkit_build
  local kit
  kit=$(winkit_dir)
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD"
  fi
  cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$kit/toolchain.cmake" -DCMAKE_PREFIX_PATH="$kit" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_AUTORCC_OPTIONS=--no-zstd \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh" \
    -DZORVANE_BUILD_TESTS=${ZORVANE_WINDOWS_TESTS:-ON} -DZORVANE_BUILD_SIM=${ZORVANE_WINDOWS_TESTS:-ON} >/dev/null
  rm -f "$build_dir"/src/*_autogen/timestamp
  cmake --build "$build_dir"
  stage_runtime "$kit" "$build_dir/bin"
  # Some tests ask for Qt's display-less platform (QT_QPA_PLATFORM=minimal).
  [ "${ZORVANE_WINDOWS_TESTS:-ON}" = OFF ] || cp -u "$kit/plugins/platforms/qminimal.dll" "$build_dir/bin/platforms/"
}

# A private X display with a window manager and a fresh Wine prefix for `command...`.
windows_session() {
  local scratch
  scratch=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$scratch'" RETURN
  export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Beijing time as the tests expect it. The C run-time of a Windows program reads TZ too and
  # knows only the POSIX form (a zone name like Asia/Shanghai would make it UTC); Wine finds
  # "China Standard Time" from it all the same.
  export TZ=CST-8 LANG=zh_CN.UTF-8 LC_ALL=C.UTF-8
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
    "$@"
    status=$?
    /usr/lib/wine/wineserver -k 2>/dev/null
    kill $wm 2>/dev/null
    exit $status' bash "$@"
}

# Test programs that do not apply to the Windows build (or do not pass under Wine, each with
# its reason); they are left out of the run and named on every run. Set ZORVANE_WINE_ALL=1 to
# run them as well.
WINE_LEFT_OUT=(
  "tst_install_e2e:installs the Debian layout with the build machine's cmake; scripts/windows.sh check-install checks the Windows installer"
)

windows_test() {
  windows_build
  mkdir -p "$build_dir/screenshots"
  local exclude=() entry names=()
  if [ -z "${ZORVANE_WINE_ALL:-}" ]; then
    for entry in "${WINE_LEFT_OUT[@]}"; do
      names+=("${entry%%:*}")
      echo "not run under Wine: ${entry%%:*} (${entry#*:})"
    done
    # A program left out is left out with its runs at another scale (name_scale2).
    exclude=(-E "^($(IFS='|' && echo "${names[*]}"))(_scale2)?\$")
  fi
  # One test program at a time: under load Wine has let a finished program hang at exit.
  windows_session ctest --test-dir "$build_dir" --output-on-failure --timeout 280 "${exclude[@]}" "$@"
}

# The simulator and the terminal program for Linux, which the installed Windows copy is
# compared with; a build tree of their own, without tests.
linux_tools() {
  local dir=${ZORVANE_LINUX_TOOLS_BUILD:-build-linux-tools}
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD"
  fi
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DZORVANE_BUILD_TESTS=OFF \
    -DZORVANE_BUILD_SIM=ON >/dev/null
  cmake --build "$dir" --target zorvane-sim zorvane-cli >/dev/null
  linux_sim=$dir/tools/sim/zorvane-sim
  linux_cli=$dir/src/zorvane-cli
}

case $command in
  kit)
    windows_deps
    winkit_build
    ;;
  build) windows_build ;;
  test) windows_test "$@" ;;
  package)
    out=${1:-dist}
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    # The shipped programs only, in a tree of their own.
    build_dir=${ZORVANE_WINDOWS_BUILD:-build-windows-package}
    ZORVANE_WINDOWS_TESTS=OFF windows_build
    source scripts/windows-package.sh
    windows_package "$(winkit_dir)" "$build_dir" "$out"
    ;;
  check-install)
    setup=${1:-}
    if [ -z "$setup" ]; then
      "$0" package dist
      setup=$(ls -t dist/zorvane-*-windows-x64-setup.exe | head -n 1)
    fi
    setup=$(cd "$(dirname "$setup")" && pwd)/$(basename "$setup")
    linux_tools
    shots=${ZORVANE_INSTALL_SHOTS:-$PWD/build-windows-package/install-check}
    windows_session scripts/windows-install-check.sh "$setup" "$PWD/$linux_sim" "$PWD/$linux_cli" "$shots"
    ;;
  *)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
