#!/usr/bin/env bash
# Parser throughput against CPython, and the parser's memory per input byte.
#
# Usage: bench/parser_throughput.sh [DIR]   (default: the CPython 3.13 stdlib)
#        BUILD_DIR=... to use another Release build directory (default build-bench)
#
# Builds a Release pyparser and bench/parse_bench.cpp, then in one run:
#   1. parses every .py file of DIR single-threaded with pyparser (best of 3
#      passes, files already in memory) and prints MB/s;
#   2. parses the same bytes with CPython 3.13's ast.parse (one pass, files
#      already in memory) and prints MB/s;
#   3. prints the ratio;
#   4. for the largest file: arena and token-list bytes relative to its size,
#      and the max RSS of a one-file run (GNU time) minus that of an empty run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$HOME/.pyenv/versions/3.13.0/lib/python3.13}
python=$HOME/.pyenv/versions/3.13.0/bin/python3
build=${BUILD_DIR:-$root/build-bench}
[[ -d "$dir" ]] || { echo "no such directory: $dir" >&2; exit 2; }
[[ -x "$python" ]] || { echo "CPython 3.13 not found at $python" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" --target pyparser >/dev/null
bench="$build/parse_bench"
if [[ ! -x "$bench" || "$root/bench/parse_bench.cpp" -nt "$bench" || "$build/libpyparser.a" -nt "$bench" ]]; then
  g++ -std=c++23 -O2 -DNDEBUG -Wall -Wextra -I"$root/pyparser/include" -I"$root/pyparser/src" \
    "$root/bench/parse_bench.cpp" "$build/libpyparser.a" -o "$bench"
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$dir" -name '*.py' -type f | LC_ALL=C sort > "$list"

echo "== pyparser (single thread, best of 3)"
ours=$("$bench" --repeat 3 --list "$list")
echo "$ours" | sed 's/^/   /'
ours_mbs=$(echo "$ours" | awk '$1 == "mb_per_s" {print $2}')

echo "== CPython $("$python" -c 'import sys; print(sys.version.split()[0])') ast.parse (one pass)"
theirs=$("$python" - "$list" <<'PY'
import ast, sys, time, warnings
paths = [p for p in open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().splitlines() if p]
texts = [open(p, "rb").read() for p in paths]
rejected = 0
warnings.simplefilter("ignore")
start = time.perf_counter()
for t in texts:
    try:
        ast.parse(t)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        rejected += 1
took = time.perf_counter() - start
size = sum(map(len, texts))
print(f"files {len(texts)}\nbytes {size}\nseconds {took:.6f}\nmb_per_s {size / 1e6 / took:.2f}\nfiles_rejected {rejected}")
PY
)
echo "$theirs" | sed 's/^/   /'
theirs_mbs=$(echo "$theirs" | awk '$1 == "mb_per_s" {print $2}')
awk -v a="$ours_mbs" -v b="$theirs_mbs" 'BEGIN { printf "== ratio: pyparser is %.1fx CPython ast.parse\n", a / b }'

largest=$(tr '\n' '\0' < "$list" | xargs -0 stat -c '%s %n' | sort -n | tail -1 | cut -d' ' -f2-)
echo "== memory, largest file: $largest"
mem=$("$bench" --memory "$largest")
echo "$mem" | sed 's/^/   /'
echo "$mem" | awk '$1 == "bytes" {s = $2} $1 == "arena_bytes" {a = $2} $1 == "token_bytes" {t = $2}
  END { printf "   arena %.1fx + tokens %.1fx = %.1fx the file size\n", a / s, t / s, (a + t) / s }'
if [[ -x /usr/bin/time ]]; then
  rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
  empty=$(rss "$bench" --memory /dev/null)
  full=$(rss "$bench" --memory "$largest")
  size=$(stat -c %s "$largest")
  awk -v e="$empty" -v f="$full" -v s="$size" 'BEGIN {
    printf "   max RSS %d KiB, empty run %d KiB: %.1fx the file size\n", f, e, (f - e) * 1024 / s }'
else
  echo "   (install GNU time for the max RSS figure)"
fi
