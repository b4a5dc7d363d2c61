#!/usr/bin/env bash
# The cost of the rule options: `tarnwick check` over the CPython 3.13
# standard library with every rule option on, against the same check with
# every option off, in one run.
#
# Usage: bench/rule_options.sh [path/to/tarnwick] [LIBRARY_DIR]
#   default: build/tarnwick and ~/.pyenv/versions/3.13.0/lib/python3.13
#   ROUNDS=n timed rounds of each (default 21)
#
# Links every .py file of the library that is valid UTF-8 (but the
# deliberately undecodable test data) into one flat
# temporary directory, writes one configuration with every option of the
# rule table off and one with every one on (stub-files stays "check", so
# both check the same files with the same rules), then prints:
#   1. the instructions of one single-threaded check of each, counted by
#      callgrind, which the VM's noise does not reach, and their ratio;
#   2. the median wall time of ROUNDS alternating checks of each with the
#      default worker count, and their ratio.
# Target: the check with every option on within 3 % of the check without.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tarnwick=$(realpath "${1:-$root/build/tarnwick}")
library=${2:-$HOME/.pyenv/versions/3.13.0/lib/python3.13}
rounds=${ROUNDS:-21}
[[ -x $tarnwick ]] || { echo "no tarnwick at $tarnwick" >&2; exit 2; }
[[ -d $library ]] || { echo "no library at $library" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed for the instruction counts" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
python3 - "$work/files" "$library" <<'PY'
import os, sys
out, library = sys.argv[1], sys.argv[2]
paths = []
for directory, _, names in os.walk(library):
    paths += [os.path.join(directory, n) for n in names if n.endswith(".py")]
count = 0
for path in sorted(paths):
    # Deliberately undecodable test data (as scripts/compare_stdlib_json.sh).
    if os.path.relpath(path, library).startswith(os.path.join("test", "tokenizedata", "bad")):
        continue
    try:
        with open(path, "rb") as f:
            f.read().decode("utf-8")  # the check stops at a file it cannot read as UTF-8
    except (OSError, UnicodeDecodeError):
        continue
    os.symlink(os.path.abspath(path), os.path.join(out, f"{count:06d}.py"))
    count += 1
print(f"== {count} files of {library}")
PY

# Every option of the rule table, read from the rule pages (whose option
# subsections tests/cli holds to the table): one configuration with all of
# them on.
options_toml=$("$tarnwick" rule --all | python3 -c '
import re, sys
pages = sys.stdin.read()
for page in re.split(r"(?m)^(?=# TWK)", pages):
    head = re.match(r"# TWK\d+ (\S+)", page)
    options = re.findall(r"(?m)^### `([a-z-]+)`$", page)
    if head and options:
        print("[tool.tarnwick.%s]" % head.group(1))
        print("".join("%s = true\n" % option for option in options))
')
printf '[tool.tarnwick]\n' > "$work/off.toml"
printf '%s\n' "$options_toml" > "$work/on.toml"
echo "== $(grep -c ' = true' "$work/on.toml") options, each on in one configuration and off in the other"

check() {  # config [runner...]: the check's findings, status 0 or 1
    local config=$1
    shift
    local status=0
    (cd "$work" && "$@" "$tarnwick" check --config "$config" files) > "$work/out.txt" 2> "$work/err.txt" || status=$?
    if ((status != 0 && status != 1)); then
        echo "check failed with status $status:" >&2
        head -5 "$work/err.txt" >&2
        exit 1
    fi
}

instructions() {  # config: the instructions of one single-threaded check
    check "$1" taskset -c 0 valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out"
    awk '/^summary:/ {print $2}' "$work/callgrind.out"
}

check off.toml; findings_off=$(wc -l < "$work/out.txt")
check on.toml; findings_on=$(wc -l < "$work/out.txt")
echo "== findings: $findings_off with every option off, $findings_on with every option on"

echo "== instructions (callgrind, one core)"
ir_off=$(instructions off.toml)
ir_on=$(instructions on.toml)
awk -v off="$ir_off" -v on="$ir_on" 'BEGIN {
    printf "   options off %14.0f\n   options on  %14.0f\n   ratio on/off %.4f  (target <= 1.03)\n", off, on, on / off }'

echo "== wall time (median of $rounds alternating rounds, default workers)"
python3 - "$tarnwick" "$work" "$rounds" <<'PY'
import statistics, subprocess, sys, time
tarnwick, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {"off.toml": [], "on.toml": []}
for _ in range(rounds):
    for config in times:
        start = time.perf_counter()
        subprocess.run([tarnwick, "check", "--config", config, "files"], cwd=work, stdout=subprocess.DEVNULL)
        times[config].append(time.perf_counter() - start)
off, on = statistics.median(times["off.toml"]), statistics.median(times["on.toml"])
print("   options off %8.4f s\n   options on  %8.4f s\n   ratio on/off %.4f  (target <= 1.03)" % (off, on, on / off))
PY
