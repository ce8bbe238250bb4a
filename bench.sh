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
  "build-bench/bench/$name" --benchmark_min_time=0.5
done
