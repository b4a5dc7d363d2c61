#!/usr/bin/env bash
# Whole-linter benchmark: `tarnwick check` over a large library against
# CPython's ast.parse alone over the same files.
#
# Usage: bench/check_stdlib.sh [DIR...]
#   default DIRs: the CPython 3.13 standard library and the 3.11 site-packages
#   BUILD_DIR=... to use another Release build directory (default build-bench)
#
# Builds a Release tarnwick, links every .py file of the DIRs that is valid
# UTF-8 (the check stops at a file it cannot read as UTF-8) into one flat
# temporary directory (so both sides see exactly the same files, untouched by
# exclusions and ignore files), then in one run:
#   1. times `tarnwick check TMPDIR` (all rules, default worker count) with
#      GNU time: wall time and peak RSS;
#   2. times CPython 3.13 reading and ast.parse-ing the same files in one
#      process (one core);
#   3. prints both times and the ratio (target: the check at least 10x
#      faster), and the peak RSS against the bound 64 MiB + 20 x the largest
#      file's size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=$HOME/.pyenv/versions/3.13.0/bin/python3
build=${BUILD_DIR:-$root/build-bench}
if (($# == 0)); then
  set -- "$HOME/.pyenv/versions/3.13.0/lib/python3.13" "$HOME/.pyenv/versions/3.11.7/lib/python3.11/site-packages"
fi
[[ -x "$python" ]] || { echo "CPython 3.13 not found at $python" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed: scripts/setup.sh installs it" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" --target tarnwick >/dev/null
tarnwick="$build/tarnwick"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
read -r files bytes largest < <("$python" - "$work/files" "$@" <<'PY'
import os, sys
out, dirs = sys.argv[1], sys.argv[2:]
paths = []
for d in dirs:
    for root, subdirs, names in os.walk(d):
        paths += [os.path.join(root, n) for n in names if n.endswith(".py")]
sizes = []
for p in sorted(paths):
    try:
        with open(p, "rb") as f:
            f.read().decode("utf-8")  # the check reads files as UTF-8 only
    except (OSError, UnicodeDecodeError):
        continue
    os.symlink(os.path.abspath(p), os.path.join(out, f"{len(sizes):06d}.py"))
    sizes.append(os.path.getsize(p))
print(len(sizes), sum(sizes), max(sizes, default=0))
PY
)
echo "== $files files, $((bytes / 1024 / 1024)) MiB, largest $largest bytes"

echo "== tarnwick check (Release, all rules, default workers)"
set +e
/usr/bin/time -v "$tarnwick" check "$work/files" > "$work/out.txt" 2> "$work/time.txt"
rc=$?
set -e
if ((rc != 0 && rc != 1)); then
  echo "tarnwick check failed with status $rc:" >&2
  grep -v '^\s' "$work/time.txt" | head -5 >&2
  exit 1
fi
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt" |
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
echo "   wall ${wall} s, peak RSS $((rss / 1024)) MiB, exit $rc, $(wc -l < "$work/out.txt") output lines," \
  "$(grep -c ' TWK000 ' "$work/out.txt" || true) syntax errors"

grep ' TWK000 ' "$work/out.txt" | head -10 | while IFS=: read -r name rest; do
  echo "   syntax error: $(readlink "$work/files/$name"):$rest"
done
echo "== CPython ast.parse (read + parse, one process)"
cp_out=$("$python" - "$work/files" <<'PY'
import ast, os, sys, time, warnings
d = sys.argv[1]
names = sorted(os.listdir(d))
warnings.simplefilter("ignore")
rejected = 0
start = time.perf_counter()
for n in names:
    with open(os.path.join(d, n), "rb") as f:
        data = f.read()
    try:
        ast.parse(data)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        rejected += 1
        print(f"   CPython rejects {os.path.realpath(os.path.join(d, n))}", file=sys.stderr)
print(f"{time.perf_counter() - start:.3f} {rejected}")
PY
)
cp_wall=${cp_out% *}
echo "   wall ${cp_wall} s, ${cp_out#* } files rejected"

awk -v t="$wall" -v c="$cp_wall" -v r="$rss" -v l="$largest" 'BEGIN {
  ratio = c / t
  printf "== ratio: the check is %.1fx faster than ast.parse alone (target >= 10x): %s\n", ratio, (ratio >= 10 ? "met" : "NOT met")
  bound = 64 * 1024 * 1024 + 20 * l
  printf "== peak RSS %.1f MiB, bound 64 MiB + 20 x %d B = %.1f MiB: %s\n", r / 1024, l, bound / 1048576,
         (r * 1024 <= bound ? "within" : "EXCEEDED")
}'
