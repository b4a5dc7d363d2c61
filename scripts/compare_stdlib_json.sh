#!/usr/bin/env bash
# Runs `check --output-format json` over the whole CPython 3.13 standard
# library with two builds and compares their outputs byte for byte, exit
# statuses included. A few test data files there are deliberately
# undecodable and would stop the run with a read error, so they are left out.
#   scripts/compare_stdlib_json.sh OLD_BINARY NEW_BINARY [LIBRARY_DIR]
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 OLD_BINARY NEW_BINARY [LIBRARY_DIR]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
library=${3:-$HOME/.pyenv/versions/3.13.0/lib/python3.13}
[[ -d $library ]] || { echo "no standard library at $library" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {  # binary name: writes name.json, name.err and name.status
    local status=0
    (cd "$library" && "$1" check --output-format json --exclude 'test/tokenizedata/bad*' .) \
        >"$scratch/$2.json" 2>"$scratch/$2.err" || status=$?
    echo "$status" >"$scratch/$2.status"
}
run "$old" old
run "$new" new

differs=0
for part in status err json; do
    if ! cmp -s "$scratch/old.$part" "$scratch/new.$part"; then
        echo "differs: $part" >&2
        diff <(head -c 200000 "$scratch/old.$part") <(head -c 200000 "$scratch/new.$part") | head -40 >&2 || true
        differs=1
    fi
done
size=$(wc -c <"$scratch/new.json")
echo "exit status $(cat "$scratch/new.status"), $size bytes of JSON: $([[ $differs == 0 ]] && echo identical || echo DIFFERENT)"
exit "$differs"
