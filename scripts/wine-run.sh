#!/usr/bin/env bash
# Runs a Windows program under Wine, as CTest's CMAKE_CROSSCOMPILING_EMULATOR does for every
# test of the Windows build. The Wine prefix, the display and PATH's Windows part (WINEPATH)
# come from scripts/windows.sh test.
set -uo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# Qt Test writes to standard error only when told so if standard output is no console;
# Wine hands WINEQT_* on to the program without its WINE prefix.
export WINEQT_FORCE_STDERR_LOGGING=1
exec /usr/lib/wine/wine64 "$@"
