#!/usr/bin/env bash
# The speed and memory targets in one table, each figure beside its peer
# (a previous build, or the other side of a ratio), all measured in this run:
#   - the whole check over the 3.13 standard library (copied to tmpfs) on one
#     core in MB/s, against CPython 3.11's ast.parse over the same files
#     (the previous build's ratio beside it, since ast.parse's speed is the
#     host's);
#   - four dense generated files on one core: MB/s and peak RSS;
#   - a file of syntax errors ("$" lines, 10 MB, 10 million findings) on one
#     core: MB/s, peak RSS, every finding reported, output identical to the
#     previous build's;
#   - 100,000 files of one to three lines: two cores against one, and the
#     system time per file beside the least the kernel takes to open, stat,
#     read and close each of them on this host;
#   - 300,000 findings in one file: each output format's time against
#     concise, and the peak RSS of JSON and SARIF against their document;
#   - the one-worker path against several workers on the same single core,
#     for this build and the previous one;
#   - beside each, instructions (valgrind's cachegrind) of this build and the
#     previous one, which unlike times do not move with the host.
# Usage: bench/perf_targets.sh [tarnwick-binary] [previous-binary]
#   tarnwick-binary defaults to build/tarnwick; without a previous binary the
#   commit d099f5c is built once into /tmp/tarnwick-d099f5c and reused.
#   TARNWICK_BENCH_INSTRUCTIONS=0 leaves the instruction counts out.
# MB are 10^6 bytes; MiB 2^20. A speed is the best of several runs; a ratio
# the median of per-round ratios, each round running both sides in turn.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/tarnwick}")
previous_commit=d099f5c
if (($# >= 2)); then
    prev=$(realpath "$2")
else
    prev_dir=/tmp/tarnwick-$previous_commit
    prev=$prev_dir/build/tarnwick
    if [[ ! -x $prev ]]; then
        echo "building $previous_commit into $prev_dir ..." >&2
        mkdir -p "$prev_dir/src"
        git -C "$root" archive "$previous_commit" | tar -x -C "$prev_dir/src"
        cmake -S "$prev_dir/src" -B "$prev_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DTARNWICK_TESTS=OFF >/dev/null
        cmake --build "$prev_dir/build" --target tarnwick >/dev/null
    fi
fi
count_instructions=${TARNWICK_BENCH_INSTRUCTIONS:-1}
python311=$(ls -d "$HOME"/.pyenv/versions/3.11*/bin/python3 | tail -1)
library=$HOME/.pyenv/versions/3.13.0/lib/python3.13
for tool in "$bin" "$prev" "$python311" taskset gcc; do
    [[ -x $tool ]] || command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
if [[ $count_instructions != 0 ]] && ! command -v valgrind >/dev/null; then
    echo "valgrind not found: instruction counts left out" >&2
    count_instructions=0
fi

work=$(mktemp -d /dev/shm/tw_perf.XXXXXX)
trap 'rm -rf "$work"' EXIT
rows=()  # "target|figure|peer|instructions|verdict"
row() { rows+=("$1|$2|$3|$4|$5"); }
verdict() { awk -v ok="$1" 'BEGIN { print ((ok + 0) ? "PASS" : "MISS") }'; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
us() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.2f", s * 1e6 / n }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a + b }'; }
median() {  # of an even count, the mean of the middle two
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.3f", (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'
}
least() { printf '%s\n' "$@" | sort -g | head -1; }

# A library that makes a process believe it may run on SHIM_CPUS processors,
# whatever it is pinned to: several workers on one core.
gcc -O2 -shared -fPIC -o "$work/cpus.so" -x c - <<'C'
#define _GNU_SOURCE
#include <sched.h>
#include <stdlib.h>
#include <string.h>
int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
    (void)pid;
    const char* n = getenv("SHIM_CPUS");
    memset(set, 0, size);
    for (int i = 0; i < (n ? atoi(n) : 2); ++i) CPU_SET_S(i, size, set);
    return 0;
}
C

# run_measured CPUS OUT CMD...: runs CMD pinned to CPUS (a taskset list)
# with standard output to OUT and prints "wall user sys peak_kib
# minor_faults status", seconds to the microsecond. The command is spawned without a copy of this
# process, so its peak RSS is its own. Words NAME=VALUE before CMD go into
# its environment.
run_measured() {
    "$python311" - "$@" <<'PY'
import os, sys, time
cpus, out, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
chosen = set()
for part in cpus.split(","):
    first, _, last = part.partition("-")
    chosen.update(range(int(first), int(last or first) + 1))
os.sched_setaffinity(0, chosen)
env = dict(os.environ)
while cmd and "=" in cmd[0] and not cmd[0].startswith("/"):
    key, _, value = cmd.pop(0).partition("=")
    env[key] = value
sink = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, sink, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
start = time.perf_counter()
pid = os.posix_spawnp(cmd[0], cmd, env, file_actions=actions)
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
print(f"{wall:.6f} {usage.ru_utime:.6f} {usage.ru_stime:.6f} {usage.ru_maxrss} {usage.ru_minflt} "
      f"{os.waitstatus_to_exitcode(status)}")
PY
}

# measure DIR CPUS OUT CMD...: run_measured in DIR; a status above 1 (1:
# findings) stops all.
measure() {
    local dir=$1 cpus=$2 out=$3 figures
    shift 3
    figures=$(cd "$dir" && run_measured "$cpus" "$out" "$@")
    if ((${figures##* } > 1)); then
        echo "failed with status ${figures##* }: $*" >&2
        exit 1
    fi
    echo "${figures% *}"
}

# best_of N DIR CPUS OUT CMD...: "wall user sys peak_kib" of the fastest of
# N runs (peak RSS: the largest), after one run that is not counted (the
# first run after a pause pays the host's page faults).
best_of() {
    local n=$1 dir=$2 cpus=$3 out=$4 i figures best="" peak=0
    shift 4
    measure "$dir" "$cpus" "$out" "$@" >/dev/null
    for ((i = 0; i < n; ++i)); do
        figures=$(measure "$dir" "$cpus" "$out" "$@")
        read -r _ _ _ kib _ <<<"$figures"
        ((kib > peak)) && peak=$kib
        best=$(printf '%s\n%s\n' "$best" "$figures" | awk 'NF' | sort -g | head -1)
    done
    read -r wall user sys _ <<<"$best"
    echo "$wall $user $sys $peak"
}

# instructions DIR CPUS CMD...: the instructions CMD executes (all threads),
# in millions, or "-" when not counted.
instructions() {
    local dir=$1 cpus=$2
    shift 2
    if [[ $count_instructions == 0 ]]; then
        echo "-"
        return
    fi
    local env_words=()
    while [[ $1 == *=* && $1 != /* ]]; do env_words+=("$1"); shift; done
    (cd "$dir" && env "${env_words[@]}" taskset -c "$cpus" valgrind --tool=cachegrind --cache-sim=no \
        --cachegrind-out-file=/dev/null --log-file="$work/valgrind.log" "$@" >/dev/null 2>&1) || true
    awk '/I *refs:/ { gsub(",", "", $NF); printf "%.1f M", $NF / 1e6 }' "$work/valgrind.log"
}
both_instructions() {  # DIR CPUS ARGS...: "this / previous"
    local dir=$1 cpus=$2
    shift 2
    echo "$(instructions "$dir" "$cpus" "$bin" "$@") / $(instructions "$dir" "$cpus" "$prev" "$@")"
}

# --- the standard library on tmpfs
mkdir "$work/lib"
(cd "$library" && find . -name '*.py' -exec cp --parents -t "$work/lib" {} +)
exclude='test/tokenizedata/bad*'
(cd "$work/lib" && find . -name '*.py' ! -path './test/tokenizedata/bad*' -printf '%P\n' | sort) \
    >"$work/lib.list"
files=$(wc -l <"$work/lib.list")
bytes=$(cd "$work/lib" && xargs -d '\n' stat -c %s <"$work/lib.list" | awk '{ s += $1 } END { print s }')
echo "standard library: $files files, $(mbps "$bytes" 1) MB on tmpfs" >&2
lib_check=(check --output-format json --exclude "$exclude" .)

# One pass of ast.parse over texts read beforehand: its seconds.
parse_once() {
    (cd "$work/lib" && taskset -c 0 "$python311" - "$work/lib.list" <<'PY'
import ast, sys, time, warnings
warnings.simplefilter("ignore")
texts = []
for path in open(sys.argv[1]).read().splitlines():
    with open(path, "rb") as f:
        texts.append(f.read())
start = time.perf_counter()
for text in texts:
    try:
        ast.parse(text)
    except SyntaxError:
        pass  # syntax newer than 3.11: stops early, favours ast.parse
print(f"{time.perf_counter() - start:.4f}")
PY
    )
}
# The host's speed drifts within seconds, so sides that are compared are
# run side by side: five rounds of a check by each build, a pass of
# ast.parse, a check by each again. The previous build's ratio shows how
# much of the figure is the host's (ast.parse's speed here) rather than
# the build's.
walls=() parses=() parse_ratios=() prev_parse_ratios=()
for round in 1 2 3 4 5; do
    read -r one _ <<<"$(measure "$work/lib" 0 "$work/lib.json" "$bin" "${lib_check[@]}")"
    read -r prev_one _ <<<"$(measure "$work/lib" 0 "$work/lib.json" "$prev" "${lib_check[@]}")"
    seconds=$(parse_once)
    read -r prev_again _ <<<"$(measure "$work/lib" 0 "$work/lib.json" "$prev" "${lib_check[@]}")"
    read -r again _ <<<"$(measure "$work/lib" 0 "$work/lib.json" "$bin" "${lib_check[@]}")"
    walls+=("$one" "$again") parses+=("$seconds")
    parse_ratios+=("$(ratio "$(sum "$seconds" "$seconds")" "$(sum "$one" "$again")")")
    prev_parse_ratios+=("$(ratio "$(sum "$seconds" "$seconds")" "$(sum "$prev_one" "$prev_again")")")
    echo "round $round: check $one + $again s, previous $prev_one + $prev_again s, ast.parse $seconds s" >&2
done
wall1=$(least "${walls[@]}")
check_mbps=$(mbps "$bytes" "$wall1")
x_parse=$(median "${parse_ratios[@]}")
prev_x_parse=$(median "${prev_parse_ratios[@]}")
parse_seconds=$(least "${parses[@]}")
lib_instructions=$(both_instructions "$work/lib" 0 "${lib_check[@]}")
row "stdlib check, 1 core >= 100 MB/s" "$check_mbps MB/s ($(ms "$wall1") ms)" "-" "$lib_instructions" \
    "$(verdict "$(awk -v m="$check_mbps" 'BEGIN { print (m >= 100) }')")"
row "vs ast.parse (3.11), 1 core >= 20x" "${x_parse}x" \
    "ast.parse $(mbps "$bytes" "$parse_seconds") MB/s; prev ${prev_x_parse}x" "-" \
    "$(verdict "$(awk -v x="$x_parse" 'BEGIN { print (x >= 20) }')")"

# --- the one-worker path against several workers on one core: the same
# work, so the same time within 3 %. Beside it the page faults of each
# (several workers touch a heap and buffers each, and what a fault costs
# is the host's) and the ratio of user time alone.
parity_row() {  # name dir args...
    local name=$1 dir=$2 ratios=() prev_ratios=() user_ratios=() faults_one=() faults_several=() i one several
    local user_one user_several fault_one fault_several
    shift 2
    for i in 1 2 3 4 5 6 7 8 9 10; do
        read -r one user_one _ _ fault_one <<<"$(measure "$dir" 0 "$work/parity.out" "$bin" "$@")"
        read -r several user_several _ _ fault_several <<<"$(measure "$dir" 0 "$work/parity.out" LD_PRELOAD="$work/cpus.so" SHIM_CPUS=4 "$bin" "$@")"
        ratios+=("$(ratio3 "$one" "$several")") user_ratios+=("$(ratio3 "$user_one" "$user_several")")
        faults_one+=("$fault_one") faults_several+=("$fault_several")
        read -r one _ <<<"$(measure "$dir" 0 "$work/parity.out" "$prev" "$@")"
        read -r several _ <<<"$(measure "$dir" 0 "$work/parity.out" LD_PRELOAD="$work/cpus.so" SHIM_CPUS=4 "$prev" "$@")"
        prev_ratios+=("$(ratio3 "$one" "$several")")
    done
    local r
    r=$(median "${ratios[@]}")
    row "$name: 1 worker / 4 workers, 1 core, within 3%" "${r}x" \
        "prev $(median "${prev_ratios[@]}")x; user time $(median "${user_ratios[@]}")x; faults $(median "${faults_one[@]}" | cut -d. -f1) / $(median "${faults_several[@]}" | cut -d. -f1)" \
        "$(instructions "$dir" 0 "$bin" "$@") / $(instructions "$dir" 0 LD_PRELOAD="$work/cpus.so" SHIM_CPUS=4 "$bin" "$@")" \
        "$(verdict "$(awk -v r="$r" 'BEGIN { print (r >= 0.97 && r <= 1.03) }')")"
}
parity_row "stdlib" "$work/lib" "${lib_check[@]}"

# --- dense shapes, one core, both binaries
"$python311" - "$work" <<'PY'
import sys
work = sys.argv[1]
shapes = {
    "semi": "x=1;" * 1_000_000,
    "assign": "".join(f"x{i} = {i}\n" for i in range(1_000_000)),
    "list": "x = [" + "1," * 2_000_000 + "]\n",
    "calls": "".join(f"f(a{i}, b, c=d)\n" for i in range(500_000)),
}
for name, text in shapes.items():
    with open(f"{work}/{name}.py", "w") as f:
        f.write(text)
PY
for shape in semi assign list calls; do
    size=$(stat -c %s "$work/$shape.py")
    limit=$(awk -v s="$size" 'BEGIN { printf "%.0f", 64 + 20 * s / 1048576 }')
    read -r wall _ _ peak <<<"$(best_of 3 "$work" 0 "$work/dense.out" "$bin" check "$shape.py")"
    read -r pwall _ _ ppeak <<<"$(best_of 3 "$work" 0 "$work/dense.out" "$prev" check "$shape.py")"
    shape_instructions=$(both_instructions "$work" 0 check "$shape.py")
    row "$shape ($(mbps "$size" 1) MB) >= 10 MB/s" "$(mbps "$size" "$wall") MB/s" "$(mbps "$size" "$pwall") MB/s" \
        "$shape_instructions" "$(verdict "$(awk -v m="$(mbps "$size" "$wall")" 'BEGIN { print (m >= 10) }')")"
    row "$shape peak RSS <= $limit MiB" "$(mib "$peak") MiB" "$(mib "$ppeak") MiB" "-" \
        "$(verdict "$(awk -v p="$peak" -v l="$limit" 'BEGIN { print (p <= l * 1024) }')")"
done

# --- a file of syntax errors: every finding reported, the output the
# previous build's, and the speed and memory of a check of it.
"$python311" -c "open('$work/flood.py', 'w').write('\$\n' * 5_000_000)"
size=$(stat -c %s "$work/flood.py")
limit=$(awk -v s="$size" 'BEGIN { printf "%.0f", 64 + 20 * s / 1048576 }')
(cd "$work" && { "$bin" check flood.py || true; } | sha256sum >"$work/flood.sum")
(cd "$work" && { "$prev" check flood.py || true; } | sha256sum >"$work/flood_prev.sum")
findings=$(cd "$work" && { "$bin" check flood.py || true; } | wc -l)
read -r wall _ _ peak <<<"$(best_of 5 "$work" 0 /dev/null "$bin" check flood.py)"
read -r pwall _ _ ppeak <<<"$(best_of 3 "$work" 0 /dev/null "$prev" check flood.py)"
flood_instructions=$(both_instructions "$work" 0 check flood.py)
flood_mbps=$(mbps "$size" "$wall")
row "syntax-error flood ($(mbps "$size" 1) MB) >= 30 MB/s" "$flood_mbps MB/s ($(ms "$wall") ms)" \
    "$(mbps "$size" "$pwall") MB/s" "$flood_instructions" \
    "$(verdict "$(awk -v m="$flood_mbps" 'BEGIN { print (m >= 30) }')")"
row "flood peak RSS <= $limit MiB" "$(mib "$peak") MiB" "$(mib "$ppeak") MiB" "-" \
    "$(verdict "$(awk -v p="$peak" -v l="$limit" 'BEGIN { print (p <= l * 1024) }')")"
row "flood: 10,000,000 findings, output as before" "$findings lines" \
    "$(cmp -s "$work/flood.sum" "$work/flood_prev.sum" && echo identical || echo DIFFERENT)" "-" \
    "$(verdict "$( ((findings == 10000000)) && cmp -s "$work/flood.sum" "$work/flood_prev.sum" && echo 1 || echo 0)")"

# --- 100,000 files of one to three lines
"$python311" - "$work/tiny" <<'PY'
import os, sys
root = sys.argv[1]
texts = ["x = 1\n", "import os\nos.sep\n", "def f(x: int) -> int:\n    return x\n\n"]
n = 0
for p in range(100):
    for m in range(10):
        d = os.path.join(root, f"pkg{p}", f"mod{m}")
        os.makedirs(d)
        for i in range(100):
            with open(os.path.join(d, f"f{i}.py"), "w") as f:
                f.write(texts[n % 3])
            n += 1
PY
tiny_files=100000
# What the kernel alone takes to open each file by its name in its
# directory, stat it, read it and close it, one thread, on this host now:
# the least system time a check of these files can have.
gcc -O2 -o "$work/open_read" -x c - <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
int main(void) {
    char buffer[65536], path[64], name[32];
    for (int d = 0; d < 1000; ++d) {
        snprintf(path, sizeof path, "pkg%d/mod%d", d / 10, d % 10);
        const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < 100; ++i) {
            snprintf(name, sizeof name, "f%d.py", i);
            const int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0 || read(fd, buffer, sizeof buffer) < 0) return 1;
            close(fd);
        }
        close(dir);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.6f\n", usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    return 0;
}
C
floor_runs=()
for i in 1 2 3; do floor_runs+=("$(cd "$work/tiny" && taskset -c 0 "$work/open_read")"); done
floor=$(least "${floor_runs[@]}")
# Ten rounds of: one core, two cores, two cores, one core.
speedups=() sys1=() sys2=()
for round in 1 2 3 4 5 6 7 8 9 10; do
    read -r a _ sa <<<"$(measure "$work/tiny" 0 /dev/null "$bin" check .)"
    read -r b _ sb <<<"$(measure "$work/tiny" 0,1 /dev/null "$bin" check .)"
    read -r c _ sc <<<"$(measure "$work/tiny" 0,1 /dev/null "$bin" check .)"
    read -r d _ sd <<<"$(measure "$work/tiny" 0 /dev/null "$bin" check .)"
    speedups+=("$(ratio "$(sum "$a" "$d")" "$(sum "$b" "$c")")") sys1+=("$sa" "$sd") sys2+=("$sb" "$sc")
    echo "tiny files, round $round: 1 core $a + $d s, 2 cores $b + $c s" >&2
done
speedup=$(median "${speedups[@]}")
psys1=() psys2=()
for round in 1 2 3 4 5; do
    read -r _ _ s <<<"$(measure "$work/tiny" 0 /dev/null "$prev" check .)"; psys1+=("$s")
    read -r _ _ s <<<"$(measure "$work/tiny" 0,1 /dev/null "$prev" check .)"; psys2+=("$s")
done
tiny_instructions=$(both_instructions "$work/tiny" 0 check .)
row "100,000 tiny files: 2 cores >= 1.7x 1 core" "${speedup}x" "-" \
    "$(instructions "$work/tiny" 0,1 "$bin" check .) on 2 cores" \
    "$(verdict "$(awk -v x="$speedup" 'BEGIN { print (x >= 1.7) }')")"
s1=$(median "${sys1[@]}") ps1=$(median "${psys1[@]}")
row "tiny files, 1 core: sys per file <= half the previous" "$(us "$s1" "$tiny_files") us" \
    "$(us "$ps1" "$tiny_files") us; kernel floor $(us "$floor" "$tiny_files") us" "$tiny_instructions" \
    "$(verdict "$(awk -v s="$s1" -v p="$ps1" 'BEGIN { print (s <= 0.5 * p) }')")"
s2=$(median "${sys2[@]}") ps2=$(median "${psys2[@]}")
row "tiny files, 2 cores: sys per file <= half the previous" "$(us "$s2" "$tiny_files") us" \
    "$(us "$ps2" "$tiny_files") us; kernel floor $(us "$floor" "$tiny_files") us" "-" \
    "$(verdict "$(awk -v s="$s2" -v p="$ps2" 'BEGIN { print (s <= 0.5 * p) }')")"
parity_row "tiny files" "$work/tiny" check .

# --- 300,000 findings in one file (an unexplained cast a line): every
# format against concise, side by side, both binaries (a format the previous
# build lacks, this one's only); the memory of the formats that build their
# document whole.
"$python311" -c "open('$work/casts.py', 'w').write('from typing import cast\n' + 'x = cast(int, 1)\n' * 300_000)"
formats=(concise json sarif github gitlab junit full html)
declare -A times ptimes in_prev
for format in "${formats[@]}"; do
    in_prev[$format]=0
    "$prev" check --output-format "$format" - </dev/null >/dev/null 2>&1 && in_prev[$format]=1
done
for round in 1 2 3 4 5; do
    for format in "${formats[@]}"; do
        read -r t _ <<<"$(measure "$work" 0 /dev/null "$bin" check --output-format "$format" casts.py)"
        times[$format]+="$t "
        if ((in_prev[$format])); then
            read -r p _ <<<"$(measure "$work" 0 /dev/null "$prev" check --output-format "$format" casts.py)"
            ptimes[$format]+="$p "
        fi
    done
done
for format in "${formats[@]}"; do
    (cd "$work" && { "$bin" check --output-format "$format" casts.py || true; } >"$work/casts.$format")
    ((in_prev[$format])) || continue
    (cd "$work" && { "$prev" check --output-format "$format" casts.py || true; } >"$work/casts_prev.$format")
    cmp -s "$work/casts.$format" "$work/casts_prev.$format" || { echo "$format outputs differ" >&2; exit 1; }
done
per_round_ratios() {  # "times of a" "times of b": the median of a_i / b_i
    local a=($1) b=($2) r=() i
    for i in "${!a[@]}"; do r+=("$(ratio3 "${a[i]}" "${b[i]}")"); done
    median "${r[@]}"
}
concise_instructions=$(both_instructions "$work" 0 check casts.py)
for format in "${formats[@]:1}"; do
    r=$(per_round_ratios "${times[$format]}" "${times[concise]}")
    # The document's size against concise's: what the format has to write.
    bytes_ratio=$(ratio "$(stat -c %s "$work/casts.$format")" "$(stat -c %s "$work/casts.concise")")
    if ((in_prev[$format])); then
        peer="$(per_round_ratios "${ptimes[$format]}" "${ptimes[concise]}")x; ${bytes_ratio}x the bytes"
        counted=$(both_instructions "$work" 0 check --output-format "$format" casts.py)
    else
        peer="not in prev; ${bytes_ratio}x the bytes"
        counted="$(instructions "$work" 0 "$bin" check --output-format "$format" casts.py) / -"
    fi
    row "$format / concise, 300,000 findings <= 1.6x" "${r}x" "$peer" "$counted (concise $concise_instructions)" \
        "$(verdict "$(awk -v x="$r" 'BEGIN { print (x <= 1.6) }')")"
done
for format in json sarif; do
    read -r _ _ _ peak <<<"$(best_of 3 "$work" 0 /dev/null "$bin" check --output-format "$format" casts.py)"
    read -r _ _ _ ppeak <<<"$(best_of 3 "$work" 0 /dev/null "$prev" check --output-format "$format" casts.py)"
    size=$(stat -c %s "$work/casts.$format")
    row "$format, 300,000 findings: peak RSS <= 1.3x document" \
        "$(mib "$peak") MiB = $(ratio "$((peak * 1024))" "$size")x of $(mib "$((size / 1024))") MiB" \
        "$(mib "$ppeak") MiB = $(ratio "$((ppeak * 1024))" "$size")x" "-" \
        "$(verdict "$(awk -v p="$peak" -v s="$size" 'BEGIN { print (p * 1024 <= 1.3 * s) }')")"
done

printf '%-52s | %-30s | %-62s | %-36s | %s\n' "target" "$(basename "$bin")" \
    "peer / previous ($(basename "$prev"))" "instructions (this / previous)" "verdict"
printf '%s\n' "${rows[@]}" | awk -F'|' '{ printf "%-52s | %-30s | %-62s | %-36s | %s\n", $1, $2, $3, $4, $5 }'
