#!/usr/bin/env bash
# The C++ files of src, tests, fuzz, bench and tools as clang-format 14 formats them per
# .clang-format; any file it would change fails the run, with the changes it would make.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages clang-format-14

mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- \
  src tests fuzz bench tools | grep -zE '\.(cpp|h)$')
[ ${#files[@]} -gt 0 ] || { echo "format.sh: no C++ files found"; exit 1; }
unformatted=()
for file in "${files[@]}"; do
  [ -e "$file" ] || continue  # deleted but not yet committed
  if ! clang-format-14 --style=file "$file" | cmp -s - "$file"; then unformatted+=("$file"); fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  for file in "${unformatted[@]}"; do
    clang-format-14 --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" \
      "$file" - || true
  done
  echo "format.sh: ${#unformatted[@]} of ${#files[@]} files differ from clang-format 14:" \
    "${unformatted[*]} (run clang-format-14 -i on them)"
  exit 1
fi
echo "format.sh: all ${#files[@]} C++ files as clang-format 14 formats them"
