#!/usr/bin/env bash
# Times `tarnwick check` over 10,000 Python files with 0, 1,000 and 10,000
# `exclude` patterns, and again with as many `per-file-ignores` patterns,
# none of which matches any file (every pattern must be ruled out for every
# path). The patterns mix the shapes people write: plain names, extensions,
# directory prefixes, prefix and suffix, inner words, `**/` names, and a few
# with no literal at all. Matching should cost about the same per file
# whatever the number of patterns, so the columns for 1,000 and 10,000
# patterns should stay close to the one for none.
# Usage: bench/robustness_patterns.sh [path/to/tarnwick] [sizes...]
set -euo pipefail
bin=$(realpath "${1:-build/tarnwick}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(0 1000 10000)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp/tree" <<'PY'
import os, sys
root = sys.argv[1]
for p in range(100):
    d = os.path.join(root, "src", f"pkg{p}", "mod")
    os.makedirs(d)
    for i in range(100):
        with open(os.path.join(d, f"file_{i}.py"), "w") as f:
            f.write("def f(x: object): ...\n")
PY

# Writes pyproject.toml with n patterns under `exclude` or `per-file-ignores`.
write_config() {
    python3 - "$tmp/tree/pyproject.toml" "$1" "$2" <<'PY'
import sys
path, kind, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
shapes = ["vendor_{i}", "*.gen{i}", "src/legacy_{i}/*", "tests/t{i}_*.py", "*_{i}_tmp*",
          "**/cache_{i}", "{{a,b}}{i}/*.py", "src/pkg[0-9]/x{i}?/*"]
patterns = [shapes[i % len(shapes)].format(i=i) for i in range(n)]
# A few patterns without any literal character.
patterns[: min(n, 4)] = ["?", "[!a-z]", "{?,[xy]}", "*?[0-9][0-9][0-9][0-9][0-9]"][: min(n, 4)]
quote = lambda s: '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
with open(path, "w") as f:
    f.write("[tool.tarnwick]\n")
    if kind == "exclude":
        f.write("exclude = [" + ", ".join(quote(p) for p in patterns) + "]\n")
    else:
        f.write("[tool.tarnwick.per-file-ignores]\n")
        for p in patterns:
            f.write(quote(p) + ' = ["TWK001"]\n')
PY
}

run_once() {
    (cd "$tmp/tree" && "$bin" check --exit-zero "$@" > /dev/null)
}

run_once --select TWK000  # warm-up: page cache
# Wall time moves with the load of a shared machine; CPU time (user and
# system, all threads) much less.
printf '%-18s %-9s %-13s %-12s %s\n' kind patterns wall_seconds cpu_seconds us_per_file
for kind in exclude per-file-ignores; do
    for n in "${sizes[@]}"; do
        write_config "$kind" "$n"
        # Exclusion is decided during collection; no rule needs to run. The
        # per-file patterns are only consulted for files with findings.
        extra=()
        [ "$kind" = exclude ] && extra=(--select TWK000)
        /usr/bin/time -f '%e %U %S' -o "$tmp/time" bash -c \
            'cd "$1" && shift && "$@" > /dev/null' _ "$tmp/tree" "$bin" check --exit-zero "${extra[@]}"
        read -r wall user sys < "$tmp/time"
        awk -v k="$kind" -v n="$n" -v w="$wall" -v u="$user" -v s="$sys" \
            'BEGIN { printf "%-18s %-9d %-13.2f %-12.2f %.1f\n", k, n, w, u + s, w * 1e6 / 10000 }'
    done
done
