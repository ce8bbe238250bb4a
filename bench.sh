#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, or those named: ./bench.sh bench_quotes
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/build.sh
install_deps
zorvane_build build-bench -DCMAKE_BUILD_TYPE=Release -DZORVANE_BUILD_BENCH=ON
export TZ=Asia/Shanghai LC_ALL=C.UTF-8 QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in build-bench/bench/bench_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && names+=("$(basename "$exe")")
  done
fi
for name in "${names[@]}"; do
  echo "== $name"
  if [ "$name" = bench_startup ]; then
    # Start-up is measured on a real (virtual) display with a tray, as the tests run.
    s=$(mktemp -d)
    mkdir -p "$s/home" "$s/config" "$s/cache"
    HOME=$s/home XDG_CONFIG_HOME=$s/config XDG_CACHE_HOME=$s/cache env -u QT_QPA_PLATFORM \
      xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" scripts/test-session.sh "$s" \
      "build-bench/bench/$name"
    rm -rf "$s"
    continue
  fi
  "build-bench/bench/$name" --benchmark_min_time=0.5
done
