#!/usr/bin/env bash
# Times the application of a baseline at 30,000 and 300,000 entries. Each
# size gets a tree of files with ten TWK001 findings each, and three runs:
# with an empty baseline (the check alone), with a baseline of as many
# entries that match nothing (every diagnostic looked up and kept, so the
# output is the same as the first run's), and with the baseline of all
# findings (every diagnostic removed). The apply columns are the extra
# seconds over the check alone; they should grow about tenfold, not a
# hundredfold.
# Usage: bench/robustness_baseline.sh [path/to/tarnwick]
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

make_tree() {
    python3 - "$1" "$2" <<'PY'
import os, sys
root, findings = sys.argv[1], int(sys.argv[2])
body = "".join("def f%d(x: object): ...\n" % i for i in range(10))
for n in range(findings // 10):
    d = os.path.join(root, "pkg%d" % (n // 1000))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "m%d.py" % n), "w") as f:
        f.write(body)
PY
}

seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v ns="$(( end - start ))" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

printf '%-8s %-14s %-18s %s\n' entries check_alone_s apply_no_match_s apply_all_match_s
for n in 30000 300000; do
    tree="$tmp/t$n"
    make_tree "$tree" "$n"
    cd "$tree"
    "$bin" check --write-baseline "$tmp/all.json" 2> /dev/null
    sed 's/"path": "/"path": "other\//' "$tmp/all.json" > "$tmp/none.json"
    printf '{"version": 1, "diagnostics": []}\n' > "$tmp/empty.json"
    "$bin" check --baseline "$tmp/empty.json" > /dev/null || true  # warm the page cache
    alone=$(seconds "$bin" check --baseline "$tmp/empty.json")
    no_match=$(seconds "$bin" check --baseline "$tmp/none.json")
    all_match=$(seconds "$bin" check --baseline "$tmp/all.json")
    awk -v n="$n" -v a="$alone" -v b="$no_match" -v c="$all_match" \
        'BEGIN { printf "%-8d %-14.3f %-18.3f %.3f\n", n, a, b - a, c - a }'
    cd "$tmp"
    rm -rf "$tree"
done
