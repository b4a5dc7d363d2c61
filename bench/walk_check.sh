#!/usr/bin/env bash
# Times `tarnwick check --select TWK000` over generated trees of 10,000 and
# 100,000 files (80% Python) and prints seconds and microseconds per file,
# so the growth from one size to the other can be read off directly.
# Usage: bench/walk_check.sh [path/to/tarnwick]
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

make_tree() {
    python3 - "$1" "$2" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, ".git"))
with open(os.path.join(root, ".gitignore"), "w") as f:
    f.write("*.log\n/dist/\nbuild/\n!keep.log\n")
per_dir = files // 1000
for p in range(100):
    for m in range(10):
        d = os.path.join(root, f"pkg{p}", f"mod{m}")
        os.makedirs(d)
        for i in range(per_dir):
            suffix = ".log" if i % 10 == 9 else ".txt" if i % 10 == 8 else ".py"
            with open(os.path.join(d, f"f{i}{suffix}"), "w") as f:
                f.write("def f(x: int) -> int:\n    return x\n")
PY
}

printf '%-10s %-12s %-10s %s\n' files python_files seconds us_per_file
for n in 10000 100000; do
    make_tree "$tmp/t$n" "$n"
    python_files=$(( n * 8 / 10 ))
    # One warm-up run so both sizes start with a warm page cache.
    (cd "$tmp/t$n" && "$bin" check --select TWK000 > /dev/null)
    start=$(date +%s%N)
    (cd "$tmp/t$n" && "$bin" check --select TWK000 > /dev/null)
    end=$(date +%s%N)
    ns=$(( end - start ))
    awk -v n="$n" -v p="$python_files" -v ns="$ns" \
        'BEGIN { printf "%-10d %-12d %-10.3f %.1f\n", n, p, ns / 1e9, ns / 1e3 / n }'
    rm -rf "$tmp/t$n"
done
