#!/usr/bin/env bash
# Fails when a C or C++ file of the repository differs from what clang-format
# (version 14, the repository's .clang-format) makes of it. Prints each
# differing file; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cpp')
bad=()
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if [[ ${#bad[@]} -gt 0 ]]; then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "check_format: ${#bad[@]} of ${#files[@]} files differ from clang-format" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
