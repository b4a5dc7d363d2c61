#!/usr/bin/env bash
# Peak resident memory and time of `tarnwick check FILE` on dense generated
# files, each shape at two sizes, so both the ratio to the file size and its
# growth can be read off. The limit column is 64 MiB plus 60 times the file
# size (20 times for the `xN = N` shape); dense valid code aims lower, at
# 64 MiB plus 20 times the file, shown in the goal column (`-` for the
# syntax-error flood).
# Usage: bench/robustness_memory.sh [path/to/tarnwick] [scale]
#   scale (default 1) divides the line counts, for a quick run.
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
scale=${2:-1}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# shape name, line count at the larger size, limit factor
shapes=(
    "dollar 5000000 60"   # `$` lines: two syntax errors a line
    "semi 1000000 60"     # `x=1;` repeated on one line
    "assign 1000000 20"   # `xN = N` lines, N distinct names
    "names 5000000 60"    # `x` lines: one expression statement each
    "list 2000000 60"     # one list display of that many elements
    "calls 500000 60"     # `f(aN, b, c=d)` lines
    "strings 1000000 60"  # `xN = 'int'` lines: each string read as a type
)

make_file() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
shape, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "w") as f:
    if shape == "dollar":
        f.write("$\n" * count)
    elif shape == "semi":
        f.write("x=1;" * count)
    elif shape == "assign":
        f.write("".join(f"x{i} = {i}\n" for i in range(count)))
    elif shape == "names":
        f.write("x\n" * count)
    elif shape == "list":
        f.write("x = [" + "1," * count + "]\n")
    elif shape == "strings":
        f.write("".join(f"x{i} = 'int'\n" for i in range(count)))
    else:
        f.write("".join(f"f(a{i}, b, c=d)\n" for i in range(count)))
PY
}

printf '%-7s %10s %11s %8s %9s %8s %9s %6s %8s %s\n' shape bytes diagnostics seconds peak_MiB x_size limit_MiB within goal_MiB within
for entry in "${shapes[@]}"; do
    read -r shape lines factor <<< "$entry"
    for count in $(( lines / scale / 2 )) $(( lines / scale )); do
        file="$tmp/$shape.py"
        make_file "$shape" "$count" "$file"
        bytes=$(stat -c %s "$file")
        set +e
        (cd "$tmp" && /usr/bin/time -f '%M %e' -o "$tmp/time" "$bin" check "$shape.py" > "$tmp/out")
        status=$?
        set -e
        if [ "$status" -gt 1 ]; then
            echo "tarnwick failed with status $status on $shape ($count lines)" >&2
            exit 1
        fi
        # GNU time writes a "Command exited with non-zero status" line first.
        read -r rss_kib seconds < <(tail -n 1 "$tmp/time")
        diagnostics=$(wc -l < "$tmp/out")
        awk -v s="$shape" -v b="$bytes" -v d="$diagnostics" -v t="$seconds" -v k="$rss_kib" -v f="$factor" 'BEGIN {
            peak = k * 1024; limit = 64 * 1048576 + f * b; goal = 64 * 1048576 + 20 * b
            printf "%-7s %10d %11d %8.2f %9.1f %8.1f %9.1f %6s", s, b, d, t, peak / 1048576, peak / b,
                   limit / 1048576, peak <= limit ? "yes" : "no"
            if (s == "dollar") printf " %8s %s\n", "-", "-"
            else printf " %8.1f %s\n", goal / 1048576, peak <= goal ? "yes" : "no"
        }'
        rm -f "$file" "$tmp/out"
    done
done
