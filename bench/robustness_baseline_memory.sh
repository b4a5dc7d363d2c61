#!/usr/bin/env bash
# Peak resident memory of `tarnwick check --baseline FILE` on baselines that
# the reader mostly ignores, each shape at two sizes: an ignored member
# nested N arrays deep, the same with objects, and, for comparison, one
# padded with the same number of bytes of white space. Reading the file
# costs its size (the text is read whole); skipping a nested member should
# cost nothing more, so the nested rows should stay near the padded row of
# their size. The last column is the memory above that of an empty baseline
# per byte of the file: it should stay near the padded row's at both sizes
# rather than grow with the depth.
# Usage: bench/robustness_baseline_memory.sh [path/to/tarnwick]
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'x = 1\n' > "$tmp/a.py"

make_baseline() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
shape, depth, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if shape == "arrays":
    member = "[" * depth + "]" * depth
elif shape == "objects":
    member = '{"k":' * (depth // 5) + "1" + "}" * (depth // 5)
else:
    member = "1" + " " * (2 * depth)
with open(path, "w") as f:
    f.write('{"version": 1, "ignored": ' + member + ', "diagnostics": []}\n')
PY
}

peak_kib() {
    (cd "$tmp" && /usr/bin/time -f '%M' -o "$tmp/time" "$bin" check --baseline "$1" a.py > /dev/null 2>&1) || true
    cat "$tmp/time"
}

printf '{"version": 1, "diagnostics": []}\n' > "$tmp/empty.json"
empty=$(peak_kib "$tmp/empty.json")
printf '%-8s %10s %9s %s\n' shape bytes peak_MiB extra_bytes_per_file_byte
for depth in 1000000 10000000; do
    for shape in padded arrays objects; do
        file="$tmp/$shape.json"
        make_baseline "$shape" "$depth" "$file"
        bytes=$(stat -c %s "$file")
        kib=$(peak_kib "$file")
        awk -v s="$shape" -v b="$bytes" -v k="$kib" -v e="$empty" \
            'BEGIN { printf "%-8s %10d %9.1f %.2f\n", s, b, k / 1024, (k - e) * 1024 / b }'
    done
done
