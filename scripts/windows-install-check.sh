#!/usr/bin/env bash
# Checks the Windows installer under Wine the way a user meets it, in the private X display
# and fresh Wine prefix that `scripts/windows.sh check-install` provides:
#   - `setup.exe /S` puts the files, the Start-menu entry and the uninstall entry in place;
#   - zorvane-cli.exe prints the same `pnl` line as the Linux zorvane-cli, both reading the
#     same holdings against the same (Linux) simulator;
#   - the installed program, started with holdings.json and endpoints.json in
#     %APPDATA%\Zorvane, shows its ball and rewrites the holdings file into its tidy form;
#   - a second start ends at once and raises the first (its panel pinned in the ball's place);
#   - the silent uninstall removes the program and keeps %APPDATA%\Zorvane.
# Every check prints PASS or FAIL; the exit status is 1 when one failed.
#   windows-install-check.sh <setup.exe> <linux zorvane-sim> <linux zorvane-cli> <screenshot dir>
set -uo pipefail
setup=$1
sim=$2
linux_cli=$3
shots=$4
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

failures=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# Polls `command...` every half second for up to `seconds`.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.5
  done
}
now_ms() { date +%s%3N; }

scratch=$(mktemp -d)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  "$wineserver" -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$shots"

drive_c=$WINEPREFIX/drive_c
program_dir="$drive_c/Program Files/Zorvane"
program='C:\Program Files\Zorvane\zorvane.exe'
program_cli='C:\Program Files\Zorvane\zorvane-cli.exe'
# Wine's Windows user is the Unix one.
config="$drive_c/users/$(id -un)/AppData/Roaming/Zorvane"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zorvane.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvane'

echo "== silent install of $(basename "$setup")"
t0=$(now_ms)
timeout 120 "$wine" "$setup" /S
timeout 60 "$wineserver" -w
echo "installed in $(($(now_ms) - t0)) ms"
for file in zorvane.exe zorvane-cli.exe uninstall.exe favicon.ico Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
  Qt6Network.dll libcurl.dll libstdc++-6.dll platforms/qwindows.dll translations/qtbase_zh_CN.qm; do
  check "installed $file" test -s "$program_dir/$file"
done
check "installed a style plugin" compgen -G "$program_dir/styles/*.dll"
check "no test library installed" test ! -e "$program_dir/Qt6Test.dll"
check "Start-menu entry" test -s "$start_menu"
uninstall_entry=$(timeout 30 "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
check "uninstall entry with a silent uninstall" grep -q 'QuietUninstallString.*uninstall.exe.* /S' <<<"$uninstall_entry"

echo "== the simulator (Linux) and the configuration in %APPDATA%\\Zorvane"
# After the close: prices stand still, so both front ends see the same figures.
"$sim" --port 0 --date 2026-11-23 --clock 15:30 >"$scratch/sim.log" 2>&1 &
started+=($!)
port=
for _ in $(seq 100); do
  port=$(sed -n '1s/^zorvane-sim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$scratch/sim.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { fail "the simulator did not start"; exit 1; }
base="http://127.0.0.1:$port"
mkdir -p "$config"
# A date in the old slash form: loading the file rewrites it as 2025-03-12.
holdings='{"total_capital": 1000000.0, "holdings": [{"code": "600519", "name": "贵州茅台", "quantity": 100, "cost_price": 1520.0, "bought_date": "2025/03/12", "bought_today": false}, {"code": "000001", "name": "平安银行", "quantity": 5000, "cost_price": 10.85, "bought_date": "2025-09-08", "bought_today": false}], "refresh_interval_ms": 3000}'
printf '%s' "$holdings" >"$config/holdings.json"
endpoints=$(printf '{"sina_quote": "%s", "sina_suggest": "%s", "sina_market": "%s", "eastmoney_delay": "%s/em-delay", "eastmoney_history": "%s/em-history", "eastmoney_live": "%s/em-live", "eastmoney_f10": "%s", "eastmoney_announcement": "%s", "tencent_quote": "%s", "tencent_data": "%s"}' \
  "$base" "$base" "$base" "$base" "$base" "$base" "$base" "$base" "$base" "$base")
printf '%s' "$endpoints" >"$config/endpoints.json"

echo "== zorvane-cli pnl"
# The Linux program from a folder of its own, with the same files in config/ beside it.
mkdir -p "$scratch/linux/config"
cp "$linux_cli" "$scratch/linux/zorvane-cli"
printf '%s' "$holdings" >"$scratch/linux/config/holdings.json"
printf '%s' "$endpoints" >"$scratch/linux/config/endpoints.json"
linux_line=$(timeout 30 "$scratch/linux/zorvane-cli" pnl 2>&1)
windows_line=$(timeout 60 "$wine" "$program_cli" pnl 2>&1 | tr -d '\r')
echo "linux:   $linux_line"
echo "windows: $windows_line"
check "zorvane-cli.exe pnl prints the Linux line" test -n "$linux_line" -a "$linux_line" = "$windows_line"
check "the line has figures" grep -q '^今日 [+-][0-9]' <<<"$windows_line"

echo "== the installed program"
# The program's windows on the X display and their sizes.
window_sizes() {
  local w
  for w in $(xdotool search --onlyvisible --class '^zorvane\.exe$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/^ *Geometry: //p'
  done
}
# (grep -q on the pipe itself would end the listing early and fail it under pipefail.)
ball_shown() {
  local sizes
  sizes=$(window_sizes)
  grep -qx '76x76' <<<"$sizes"
}
# The panel pinned in the ball's place: a wide window, and no ball.
panel_pinned() {
  local sizes
  sizes=$(window_sizes)
  ! grep -qx '76x76' <<<"$sizes" && awk -Fx '$1 > 150 { wide = 1 } END { exit !wide }' <<<"$sizes"
}
t0=$(now_ms)
"$wine" "$program" >"$scratch/program.log" 2>&1 &
first=$!
started+=($first)
if wait_for 90 ball_shown; then
  pass "the ball shows ($(($(now_ms) - t0)) ms after the start)"
else
  fail "the ball shows (windows: $(window_sizes | tr '\n' ' '))"
fi
# Let the first quotes arrive before the picture.
sleep 8
import -window root "$shots/installed-ball.png"
tidy() { grep -q '"bought_date": "2025-03-12"' "$config/holdings.json"; }
check "loading rewrote the holdings file" wait_for 30 tidy
check "the rewrite kept the holdings" grep -q '"code": "000001"' "$config/holdings.json"

echo "== second start"
t0=$(now_ms)
timeout 60 "$wine" "$program"
status=$?
echo "second start ended with status $status after $(($(now_ms) - t0)) ms"
check "the second start ends with status 0" test $status -eq 0
check "the first start still runs" kill -0 $first
check "the first raised its panel" wait_for 15 panel_pinned
echo "windows after the second start: $(window_sizes | tr '\n' ' ')"
sleep 2
import -window root "$shots/installed-after-second-start.png"

echo "== silent uninstall"
kill $first 2>/dev/null
wait $first 2>/dev/null
timeout 60 "$wineserver" -w
timeout 120 "$wine" "$drive_c/Program Files/Zorvane/uninstall.exe" /S
# The uninstaller runs on from a copy of itself; the server ends when it has.
timeout 120 "$wineserver" -w
check "the program is gone" test ! -e "$program_dir/zorvane.exe"
check "the Start-menu entry is gone" test ! -e "$start_menu"
check "the uninstall entry is gone" sh -c "! timeout 30 '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
check "%APPDATA%\\Zorvane is kept" test -s "$config/holdings.json" -a -s "$config/endpoints.json"

echo "== $failures failed"
[ $failures -eq 0 ]
