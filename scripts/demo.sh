#!/usr/bin/env bash
# Runs Zorvane against the offline simulator (zorvane-sim) from a folder of its own,
# demo/ in the project folder, so the real configuration is never touched: the demo
# folder holds its own copy of the program and its own config/.
#
#   scripts/demo.sh <build-dir> [simulator options]
#
# ./run.sh --demo calls it with build-release. Simulator options go to zorvane-sim, e.g.
#   scripts/demo.sh build-release --clock 09:20          (the opening call auction)
#   scripts/demo.sh build-release --fail trends2=500     (the chart falls back to Tencent)
#   scripts/demo.sh build-release --fail sina_quote=403  (the quotes come from Tencent)
# While it runs, switches can be flipped with
#   curl -X POST -d '' 'http://127.0.0.1:PORT/sim/fail?target=ai&mode=error'
#
# Every start rewrites demo/config/holdings.json, endpoints.json and ui_settings.json:
# holdings, theme or AI settings changed inside the demo are not kept.
#
# A demo must move whatever the hour: unless a --clock is given, the simulated market
# starts at 10:30 of the current day (inside the morning session), and the demo's program
# refreshes at its interval instead of slowing down outside the real sessions.
# ZORVANE_DEMO_DIR names another folder than demo/ (the tests use one of their own).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/demo.sh <build-dir> [simulator options]}
shift
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
program=$build/src/zorvane
sim=$build/tools/sim/zorvane-sim
for file in "$program" "$sim"; do
  if [ ! -x "$file" ]; then
    echo "demo: $file is missing; build first (./run.sh --demo does)" >&2
    exit 1
  fi
done

demo=${ZORVANE_DEMO_DIR:-$root/demo}
mkdir -p "$demo/config"

sim_args=("$@")
has_clock=0
for arg in "$@"; do
  [ "$arg" = --clock ] && has_clock=1
done
if [ "$has_clock" = 0 ]; then
  sim_args=(--clock 10:30 "${sim_args[@]}")
fi
cp -f "$program" "$demo/zorvane"
cp -f "$root/resources/favicon.ico" "$demo/favicon.ico"

sim_log=$(mktemp)
"$sim" --port 0 "${sim_args[@]}" >"$sim_log" 2>&1 &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$sim_log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=
for _ in $(seq 100); do
  port=$(sed -n '1s/^zorvane-sim listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$sim_log")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: the simulator did not start:" >&2
  cat "$sim_log" >&2
  exit 1
fi
base="http://127.0.0.1:$port"
today=$(date +%F)

# Five positions: a small loss, two gains, a deep loss, and one bought today.
holdings=$(cat <<EOF
{
  "total_capital": 1000000.0,
  "holdings": [
    {
      "code": "600519",
      "name": "贵州茅台",
      "quantity": 100,
      "cost_price": 1520.0,
      "bought_date": "2025-03-12",
      "bought_today": false
    },
    {
      "code": "000001",
      "name": "平安银行",
      "quantity": 5000,
      "cost_price": 10.85,
      "bought_date": "2025-09-08",
      "bought_today": false
    },
    {
      "code": "300750",
      "name": "宁德时代",
      "quantity": 300,
      "cost_price": 228.6,
      "bought_date": "2025-06-20",
      "bought_today": false
    },
    {
      "code": "601012",
      "name": "隆基绿能",
      "quantity": 3000,
      "cost_price": 31.5,
      "bought_date": "2024-05-16",
      "bought_today": false
    },
    {
      "code": "600036",
      "name": "招商银行",
      "quantity": 1000,
      "cost_price": 42.1,
      "bought_date": "$today",
      "bought_today": true
    }
  ],
  "refresh_interval_ms": 3000
}
EOF
)
# The holdings file's own form: no newline after the closing brace.
printf '%s' "$holdings" >"$demo/config/holdings.json"

printf '{\n  "sina_quote": "%s",\n  "sina_suggest": "%s",\n  "sina_market": "%s",\n  "eastmoney_delay": "%s/em-delay",\n  "eastmoney_history": "%s/em-history",\n  "eastmoney_live": "%s/em-live",\n  "eastmoney_f10": "%s",\n  "eastmoney_announcement": "%s",\n  "tencent_quote": "%s",\n  "tencent_data": "%s"\n}' \
  "$base" "$base" "$base" "$base" "$base" "$base" "$base" "$base" "$base" "$base" >"$demo/config/endpoints.json"

# The key in the file is used only while the desktop's credential store holds none.
printf '{\n  "chart_line_grid": true,\n  "theme": "dark",\n  "ai_api_base": "%s/v1",\n  "ai_model": "sim-analyst",\n  "ai_api_key": "demo-key",\n  "pause_outside_sessions": false\n}' \
  "$base" >"$demo/config/ui_settings.json"

echo "Zorvane demo: $(tail -n +2 "$sim_log" | head -n 1) on $base; folder $demo"
status=0
(cd "$demo" && ./zorvane) || status=$?
exit $status
