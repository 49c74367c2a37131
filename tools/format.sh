#!/usr/bin/env bash
# Checks or applies the tree's C and C++ format (.clang-format) with the pinned clang-format.
# Usage: tools/format.sh [--check | --fix] [files...]   (default: --check over every tracked file)
#
# The version is pinned because clang-format's output changes between major versions; the
# bootstrap installs this one (KST_FORMAT=1 tools/bootstrap.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
formatter=clang-format-14

mode=--check
case "${1:-}" in
  --check | --fix) mode=$1; shift ;;
  -h | --help)
    sed -n '2,3p' "$0" | sed 's/^# //'
    exit 0
    ;;
esac

if ! command -v "$formatter" >/dev/null 2>&1; then
  KST_FORMAT=1 "$here/tools/bootstrap.sh"
fi

cd "$here"
if [ "$#" = 0 ]; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h')
else
  files=("$@")
fi

if [ "$mode" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 "$formatter" -i
  exit 0
fi

# One clang-format process per batch of files, batches in parallel; --dry-run -Werror names every
# file whose formatted text differs.
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 40 -P "$(nproc)" "$formatter" --dry-run -Werror 2>&1 >/dev/null || true)
mapfile -t different < <(grep -oE '^[^:]+\.(c|cc|cpp|h):[0-9]+:[0-9]+: error' <<<"$report" |
  sed -E 's/:[0-9]+:[0-9]+: error$//' | sort -u)
if [ -n "$report" ] && [ "${#different[@]}" = 0 ]; then
  echo "format: $formatter failed:" >&2
  echo "$report" >&2
  exit 1
fi
if [ "${#different[@]}" != 0 ]; then
  echo "format: ${#different[@]} file(s) differ from .clang-format ($formatter):" >&2
  printf '  %s\n' "${different[@]}" >&2
  echo "format: tools/format.sh --fix FILE... formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format gives them"
