#!/usr/bin/env bash
# Compares the output of two pydump builds over every .py file of a tree:
# a change that must not alter the parser's trees, errors or comments shows
# no difference.
#
# Usage: scripts/compare_pydump.sh OLD_PYDUMP NEW_PYDUMP [DIR]
#        (default DIR: the CPython 3.13 standard library)
#
# Prints the number of files and either "identical" (exit 0) or the first
# differing lines of both outputs (exit 1).
set -euo pipefail
if (($# < 2 || $# > 3)); then
  echo "usage: $0 OLD_PYDUMP NEW_PYDUMP [DIR]" >&2
  exit 2
fi
old=$1 new=$2
dir=${3:-$HOME/.pyenv/versions/3.13.0/lib/python3.13}
[[ -d "$dir" ]] || { echo "no such directory: $dir" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
find "$dir" -name '*.py' -type f -print0 | LC_ALL=C sort -z > "$tmp/list"
xargs -0 -a "$tmp/list" "$old" > "$tmp/old"
xargs -0 -a "$tmp/list" "$new" > "$tmp/new"
echo "files: $(tr -cd '\0' < "$tmp/list" | wc -c)"
if cmp -s "$tmp/old" "$tmp/new"; then
  echo "identical"
  exit 0
fi
line=$(cmp "$tmp/old" "$tmp/new" | awk '{print $NF}' || true)
echo "differ from line ${line:-?}:"
sed -n "${line:-1}p" "$tmp/old" | cut -c1-400 | sed 's/^/  old: /'
sed -n "${line:-1}p" "$tmp/new" | cut -c1-400 | sed 's/^/  new: /'
exit 1
