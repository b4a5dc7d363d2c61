#!/usr/bin/env bash
# Runs `check` with two builds in every output format and compares what
# they print, byte for byte, exit statuses and standard error included:
# over the CPython 3.13 standard library (its undecodable test data left
# out, as in compare_stdlib_json.sh), a file of 10 million syntax errors,
# and a file of 300,000 findings. The large outputs are compared by their
# SHA-256 (a JSON report of the syntax errors is gigabytes).
#   scripts/compare_outputs.sh OLD_BINARY NEW_BINARY [LIBRARY_DIR]
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 OLD_BINARY NEW_BINARY [LIBRARY_DIR]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
library=${3:-$HOME/.pyenv/versions/3.13.0/lib/python3.13}
[[ -d $library ]] || { echo "no standard library at $library" >&2; exit 2; }
# Every format both builds know (an older build may lack a newer one).
formats=()
for format in concise json sarif github gitlab junit full html; do
    if "$old" check --output-format "$format" - </dev/null >/dev/null 2>&1 &&
        "$new" check --output-format "$format" - </dev/null >/dev/null 2>&1; then
        formats+=("$format")
    else
        echo "$format: not known to both builds, left out"
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 - "$scratch" <<'PY'
import sys
scratch = sys.argv[1]
with open(f"{scratch}/flood.py", "w") as f:
    f.write("$\n" * 5_000_000)
with open(f"{scratch}/casts.py", "w") as f:
    f.write("from typing import cast\n" + "x = cast(int, 1)\n" * 300_000)
PY

# summary BINARY DIR ARGS...: the SHA-256 and size of standard output, the
# exit status and standard error of `BINARY check ARGS...` run in DIR.
summary() {
    local binary=$1 dir=$2
    shift 2
    set +o pipefail
    digest=$(cd "$dir" && { "$binary" check "$@" 2>"$scratch/err"; echo $? >"$scratch/status"; } | python3 -c '
import hashlib, sys
digest, size = hashlib.sha256(), 0
for block in iter(lambda: sys.stdin.buffer.read(1 << 20), b""):
    digest.update(block)
    size += len(block)
print(f"{size} bytes, {digest.hexdigest()[:16]}")')
    set -o pipefail
    echo "status $(cat "$scratch/status"), $digest, stderr $(sha256sum <"$scratch/err" | cut -c1-16)"
}

differs=0
compare() {  # label dir args...
    local label=$1 dir=$2 a b
    shift 2
    a=$(summary "$old" "$dir" "$@")
    b=$(summary "$new" "$dir" "$@")
    if [[ $a == "$b" ]]; then
        echo "$label: identical ($b)"
    else
        echo "$label: DIFFERENT (old: $a; new: $b)"
        differs=1
    fi
}
for format in "${formats[@]}"; do
    compare "standard library, $format" "$library" --output-format "$format" --exclude 'test/tokenizedata/bad*' .
done
for format in "${formats[@]}"; do
    compare "300,000 findings, $format" "$scratch" --output-format "$format" casts.py
done
for format in "${formats[@]}"; do
    compare "10,000,000 syntax errors, $format" "$scratch" --output-format "$format" flood.py
done
exit "$differs"
