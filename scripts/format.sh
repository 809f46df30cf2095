#!/usr/bin/env bash
# Formats the C and C++ sources by the tree's .clang-format, or with --check lists the files that
# differ from it and exits 1. The layer check's fixture keeps the includes it is made of as written.
# Usage: scripts/format.sh [--check] [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$formatter" ]]; then
  echo "format.sh: clang-format is missing (Debian package clang-format-14)" >&2
  exit 2
fi
check=0
if [[ "${1:-}" == "--check" ]]; then
  check=1
  shift
fi
if [[ $# -gt 0 ]]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' ':!tests/build_layers/fixture')
else
  mapfile -t files < <(find . \( -path ./build -o -path ./tests/build_layers/fixture \) -prune -o -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
fi

if [[ $check -eq 0 ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$formatter" -i
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! "$formatter" "$f" | cmp -s - "$f"; then
    echo "format.sh: $f differs from .clang-format (scripts/format.sh $f)" >&2
    differ=1
  fi
done
exit $differ
