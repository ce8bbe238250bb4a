#!/usr/bin/env bash
# Runs a command inside a private desktop session: a tray host on the current X display
# and a private D-Bus session bus with an unlocked Secret Service keyring. Everything
# started here ends with the command.
set -uo pipefail
scratch=$1
shift

export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
  >/dev/null 2>&1 &
trayer_pid=$!
timeout 10 xdotool search --sync --class trayer >/dev/null 2>&1 || true

dbus-run-session -- sh -c '
  printf %s test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' sh "$@"
status=$?

kill "$trayer_pid" 2>/dev/null
wait "$trayer_pid" 2>/dev/null
exit $status
