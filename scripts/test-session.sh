#!/usr/bin/env bash
# Runs a command inside a private desktop session as a user's desktop has one: a window
# manager (openbox), a tray host, a private D-Bus session bus with an unlocked Secret
# Service keyring and a notification service (dunst), all on the current X display.
# Everything started here ends with the command.
set -uo pipefail
scratch=$1
shift

export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

# The window manager first, so that every window after it is managed. Its stock
# configuration, without the user's session autostart.
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
  >/dev/null 2>&1 &
trayer_pid=$!
timeout 10 xdotool search --sync --class trayer >/dev/null 2>&1 || true

# The notification service needs the session bus, so it starts inside it and ends with
# the command.
dbus-run-session -- sh -c '
  printf %s test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  dunst -config /dev/null >/dev/null 2>&1 &
  dunst_pid=$!
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null \
      | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
  status=$?
  kill "$dunst_pid" 2>/dev/null
  wait "$dunst_pid" 2>/dev/null
  exit $status' sh "$@"
status=$?

kill "$trayer_pid" "$wm_pid" 2>/dev/null
wait "$trayer_pid" "$wm_pid" 2>/dev/null
exit $status
