#!/usr/bin/env bash
# Times the two ways of adopting tarnwick at 30,000 and 300,000 findings:
# a tree of files with ten TWK001 findings each, and one file whose single
# line holds all its findings (TWK003). For each: the check alone, the
# check with a configured baseline that records every finding (each file
# read again and parsed for the fingerprints), `--update-baseline`, and
# `--add-noqa` on a fresh copy. The columns beside the check are extra
# seconds over it; they should grow about tenfold, not a hundredfold.
# Usage: bench/robustness_adoption.sh [path/to/tarnwick]
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

make_tree() {  # shape root findings
    python3 - "$1" "$2" "$3" <<'PY'
import os, sys
shape, root, findings = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(root)
if shape == "tree":
    body = "".join("def f%d(x: object): ...\n" % i for i in range(10))
    for n in range(findings // 10):
        d = os.path.join(root, "pkg%d" % (n // 1000))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "m%d.py" % n), "w") as f:
            f.write(body)
else:
    with open(os.path.join(root, "line.py"), "w") as f:
        f.write("from typing import Any\n" + "; ".join("a%d: Any = 1" % i for i in range(findings)) + "\n")
PY
}

seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v ns="$(( end - start ))" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

printf '%-6s %-9s %-14s %-18s %-16s %s\n' shape findings check_alone_s configured_extra_s update_extra_s add_noqa_extra_s
for shape in tree line; do
    for n in 30000 300000; do
        tree="$tmp/$shape$n"
        make_tree "$shape" "$tree" "$n"
        cp -r "$tree" "$tree.copy"
        cd "$tree"
        "$bin" check > /dev/null || true  # warm the page cache
        alone=$(seconds "$bin" check)
        printf '[tool.tarnwick]\nbaseline = "tw.json"\n' > pyproject.toml
        update=$(seconds "$bin" check --update-baseline)
        configured=$(seconds "$bin" check)
        cd "$tree.copy"
        noqa=$(seconds "$bin" check --add-noqa)
        awk -v s="$shape" -v n="$n" -v a="$alone" -v c="$configured" -v u="$update" -v q="$noqa" \
            'BEGIN { printf "%-6s %-9d %-14.3f %-18.3f %-16.3f %.3f\n", s, n, a, c - a, u - a, q - a }'
        cd "$tmp"
        rm -rf "$tree" "$tree.copy"
    done
done
