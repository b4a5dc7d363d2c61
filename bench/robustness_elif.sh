#!/usr/bin/env bash
# Check time of long if/elif chains at two sizes, so linear growth can be
# read off directly:
#   - one chain of 5,000 elifs and one of 50,000 (past the parser's limit of
#     clauses: one syntax error, the whole chain still walked);
#   - a file of 10 chains of 5,000 elifs and one of 100 such chains.
# Every clause body holds an assignment and a call, so the semantic model and
# the rules have work in each clause. Prints seconds (best of 3), microseconds
# per elif and peak RSS per run.
# Usage: bench/robustness_elif.sh [path/to/tarnwick]
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# make_chains FILE CHAINS ELIFS_PER_CHAIN
make_chains() {
    python3 - "$@" <<'PY'
import sys
path, chains, elifs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w") as f:
    for _ in range(chains):
        f.write("if a == 0:\n    y = f(a)\n")
        f.write("".join(f"elif a == {i}:\n    y = f(a)\n" for i in range(1, elifs + 1)))
        f.write("else:\n    y = None\n")
PY
}

printf '%-26s %-9s %-10s %-9s %-12s %s\n' shape elifs bytes seconds us_per_elif peak_rss_kb
run() {
    local shape=$1 chains=$2 per_chain=$3
    local file="$tmp/$chains-$per_chain.py"
    make_chains "$file" "$chains" "$per_chain"
    local elifs=$(( chains * per_chain )) best="" rss=0
    for _ in 1 2 3; do
        local start end ns
        start=$(date +%s%N)
        /usr/bin/time -f '%M' -o "$tmp/rss" "$bin" check "$file" > /dev/null 2>&1 || true
        end=$(date +%s%N)
        ns=$(( end - start ))
        if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; rss=$(tail -1 "$tmp/rss"); fi
    done
    awk -v s="$shape" -v e="$elifs" -v b="$(stat -c %s "$file")" -v ns="$best" -v rss="$rss" \
        'BEGIN { printf "%-26s %-9d %-10d %-9.3f %-12.2f %d\n", s, e, b, ns / 1e9, ns / 1e3 / e, rss }'
}
run "one chain" 1 5000
run "one chain (over the limit)" 1 50000
run "10 chains of 5,000" 10 5000
run "100 chains of 5,000" 100 5000
