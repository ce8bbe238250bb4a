#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UBSan, and runs
# them over seed corpora made from the test fixtures.
#
#   scripts/fuzz.sh [target|all] [seconds per target]     (defaults: all, 60)
#
# Targets are the fuzz/fuzz_<target>.cpp files (sina_quotes, trends2, holdings_file, ...).
# Every crashing input is written to fuzz/regressions/<target>/, where the replay test
# (tst_fuzz_replay, part of ./test.sh) keeps running it from then on. The growing
# corpus stays in build-fuzz/corpus/<target>/ between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}

# clang and the libFuzzer runtime, from Debian, when missing.
need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  need+=("$(apt-cache search --names-only '^libfuzzer-[0-9]+-dev$' 2>/dev/null | sort -V | tail -n1 | cut -d' ' -f1)")
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${need[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi
cmake -S . -B build-fuzz -G Ninja "${launcher[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORVANE_FUZZ=ON -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_SIM=OFF -DZORVANE_BUILD_BENCH=OFF >/dev/null

if [ "$target" = all ]; then
  targets=()
  for f in fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n#fuzz_}")
  done
else
  targets=("$target")
fi

cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus" "fuzz/regressions/$t"
  # Seeds: the fixtures named in fuzz/seeds.txt, the hand-made ones and the regressions.
  for fixture in $(sed -n "s/^$t:\(.*\)/\1/p" fuzz/seeds.txt); do
    cp -f "tests/fixtures/$fixture" "$corpus/"
  done
  for d in "fuzz/corpus/$t" "fuzz/regressions/$t"; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f -exec cp -f {} "$corpus/" \;
  done
  echo "== $t: ${seconds} s"
  if ! "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
      -print_final_stats=1 -artifact_prefix="fuzz/regressions/$t/" "$corpus" 2>"build-fuzz/$t.log"; then
    status=1
    echo "   crashed; the input is in fuzz/regressions/$t/ (log: build-fuzz/$t.log)"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "build-fuzz/$t.log" | tail -n 3 | sed 's/^/   /'
done
exit $status
