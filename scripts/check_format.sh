#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of it (.clang-format
# at the root); names each such file. `scripts/check_format.sh --fix` rewrites them instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 25 clang-format -i
  exit 0
fi
# clang-format runs on batches of files and names each differing one in its report; a run that
# fails without naming a file (a crash, an unreadable file) fails the check as well.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 clang-format --dry-run --Werror 2>"$report" >/dev/null ||
  status=$?
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$report" | sort -u)
if ((status && !${#unformatted[@]})); then
  cat "$report" >&2
  echo "clang-format failed (exit $status)" >&2
  exit 1
fi
if ((${#unformatted[@]})); then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} of ${#files[@]} files differ from clang-format (scripts/check_format.sh --fix)" >&2
  exit 1
fi
echo "all ${#files[@]} C++ files formatted"
