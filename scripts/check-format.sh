#!/usr/bin/env bash
# Checks every C++ file of the project against .clang-format; lists the files that
# differ and fails when there is any. Fix a file with `clang-format -i FILE`.
#   scripts/check-format.sh [source-dir]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
mapfile -t files < <(find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' | sort)
bad=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    bad+=("$file")
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} files formatted"
