#!/usr/bin/env bash
# The speed and memory targets in one run, each figure beside its peer:
#   - the whole check over the 3.13 standard library (copied to tmpfs) on one
#     core in MB/s, against CPython 3.11's ast.parse over the same files;
#   - the speed-up of the same check on two cores over one;
#   - four dense generated files on one core: MB/s, user and system time and
#     peak RSS, for this binary and a previous one, and beside them what the
#     kernel alone takes to hand out as many fresh pages on this host;
#   - peak RSS of JSON and SARIF output of 300,000 findings against the size
#     of the document, for both binaries.
# Usage: bench/perf_targets.sh [tarnwick-binary] [previous-binary]
#   tarnwick-binary defaults to build/tarnwick; without a previous binary the
#   commit f4e55f8 is built once into /tmp/tarnwick-f4e55f8 and reused.
# MB are 10^6 bytes; MiB 2^20. Times are the best of three runs (of twenty
# for the standard library); user and system time as the kernel reports them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/tarnwick}")
previous_commit=f4e55f8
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
python311=$(ls -d "$HOME"/.pyenv/versions/3.11*/bin/python3 | tail -1)
library=$HOME/.pyenv/versions/3.13.0/lib/python3.13
for tool in "$bin" "$prev" "$python311" taskset; do
    [[ -x $tool ]] || command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d /dev/shm/tw_perf.XXXXXX)
trap 'rm -rf "$work"' EXIT
rows=()  # "target|figure|peer|verdict"
row() { rows+=("$1|$2|$3|$4"); }
verdict() { awk -v ok="$1" 'BEGIN { print ((ok + 0) ? "PASS" : "MISS") }'; }

# run_measured CPUS OUT CMD...: runs CMD pinned to CPUS (a taskset list)
# with standard output to OUT and prints "wall user sys peak_kib fresh_mib
# status": seconds to the microsecond (GNU time rounds user and system time
# to 10 ms, as large as the system time of a dense file; a kernel that
# splits CPU time between them by ticks still makes each a sample of
# 4 ms ticks), and the MiB of
# pages the kernel handed out while it ran: from /proc/vmstat, so
# system-wide, which on a quiet machine is the memory the command touched
# first. The command is spawned without a copy of this process, so its
# peak RSS is its own.
run_measured() {
    "$python311" - "$@" <<'PY'
import os, sys, time
cpus, out, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
chosen = set()
for part in cpus.split(","):
    first, _, last = part.partition("-")
    chosen.update(range(int(first), int(last or first) + 1))
os.sched_setaffinity(0, chosen)
def pages():
    with open("/proc/vmstat") as f:
        return sum(int(v) for k, v in (line.split() for line in f) if k.startswith("pgalloc_"))
sink = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, sink, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
before, start = pages(), time.perf_counter()
pid = os.posix_spawnp(cmd[0], cmd, os.environ, file_actions=actions)
_, status, usage = os.wait4(pid, 0)
wall, after = time.perf_counter() - start, pages()
print(f"{wall:.4f} {usage.ru_utime:.4f} {usage.ru_stime:.4f} {usage.ru_maxrss} "
      f"{(after - before) * 4096 / 2**20:.0f} {os.waitstatus_to_exitcode(status)}")
PY
}

# time_run CPUS DIR OUTFILE CMD...: best-of-three "wall user sys peak_kib
# fresh_mib" of CMD run in DIR pinned to CPUS; a status above 1 (1:
# findings) stops all.
time_run() {
    local cpus=$1 dir=$2 out=$3 best="" i figures status
    shift 3
    for i in 1 2 3; do
        figures=$(cd "$dir" && run_measured "$cpus" "$out" "$@")
        status=${figures##* }
        if ((status > 1)); then
            echo "failed with status $status: $*" >&2
            exit 1
        fi
        best=$(printf '%s\n%s\n' "$best" "${figures% *}" | awk 'NF' | sort -n | head -1)
    done
    echo "$best"
}
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }

# --- the standard library on tmpfs
mkdir "$work/lib"
(cd "$library" && find . -name '*.py' -exec cp --parents -t "$work/lib" {} +)
exclude='test/tokenizedata/bad*'
(cd "$work/lib" && find . -name '*.py' ! -path './test/tokenizedata/bad*' -printf '%P\n' | sort) \
    >"$work/lib.list"
files=$(wc -l <"$work/lib.list")
bytes=$(cd "$work/lib" && xargs -d '\n' stat -c %s <"$work/lib.list" | awk '{ s += $1 } END { print s }')
echo "standard library: $files files, $(mbps "$bytes" 1) MB on tmpfs" >&2

# The host's speed drifts by up to 1.5x within seconds, so figures that
# are compared are taken side by side, ten rounds of: one core, two cores,
# two cores, one core (so that a drift within the round weighs on both
# alike), and every other round one pass of ast.parse. A round's ratio is
# that of its sums; a ratio is the median of its per-round ratios (ten for
# the speed-up, five against ast.parse); the speed is the best one-core run.
wall_once() {  # CPUS OUTFILE: wall seconds of one check of the library
    local figures status
    # Spawned and timed by run_measured, so the figure is the check's own
    # process, not a shell, date(1) and taskset(1) around it.
    figures=$(cd "$work/lib" && run_measured "$1" "$2" "$bin" check --output-format json --exclude "$exclude" .)
    status=${figures##* }
    if ((status > 1)); then
        echo "failed with status $status: check of the library on cpus $1" >&2
        (cd "$work/lib" && "$bin" check --output-format json --exclude "$exclude" . 2>&1 >/dev/null | head -5) >&2
        exit 1
    fi
    printf '%.3f' "${figures%% *}"
}
# One pass of ast.parse over texts read beforehand: its seconds.
parse_once() {
    (cd "$work/lib" && taskset -c 0 "$python311" - "$work/lib.list" <<'PY'
import ast, sys, time, warnings
warnings.simplefilter("ignore")
texts = []
for path in open(sys.argv[1]).read().splitlines():
    with open(path, "rb") as f:
        texts.append(f.read())
failed = 0
start = time.perf_counter()
for text in texts:
    try:
        ast.parse(text)
    except SyntaxError:
        failed += 1  # syntax newer than 3.11: stops early, favours ast.parse
took = time.perf_counter() - start
print(f"{failed}")
print(f"{took:.3f}")
PY
    )
}
median() {  # of an even count, the mean of the middle two
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.2f", (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'
}
rounds1=() rounds2=() parses=() speedups=() parse_ratios=()
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
for round in 1 2 3 4 5 6 7 8 9 10; do
    one=$(wall_once 0 "$work/lib1.json")
    two=$(wall_once 0,1 "$work/lib2.json")
    cmp -s "$work/lib1.json" "$work/lib2.json" || { echo "one- and two-core outputs differ" >&2; exit 1; }
    two_again=$(wall_once 0,1 "$work/lib2.json")
    one_again=$(wall_once 0 "$work/lib1.json")
    ones=$(sum "$one" "$one_again") twos=$(sum "$two" "$two_again")
    rounds1+=("$one" "$one_again") rounds2+=("$two" "$two_again") speedups+=("$(ratio "$ones" "$twos")")
    if ((round % 2 == 1)); then
        { read -r failed; read -r seconds; } < <(parse_once)
        parses+=("$seconds") parse_ratios+=("$(ratio "$(sum "$seconds" "$seconds")" "$ones")")
    else
        parses+=("-") parse_ratios+=("-")
    fi
done
wall1=$(printf '%s\n' "${rounds1[@]}" | sort -g | head -1)
wall2=$(printf '%s\n' "${rounds2[@]}" | sort -g | head -1)
parse_seconds=$(printf '%s\n' "${parses[@]}" | grep -v '^-$' | sort -g | head -1)
speedup=$(median "${speedups[@]}")
x_parse=$(median $(printf '%s\n' "${parse_ratios[@]}" | grep -v '^-$'))
echo "ast.parse: $failed files of syntax newer than 3.11" >&2
for i in "${!speedups[@]}"; do
    parsed=""
    [[ ${parses[i]} != - ]] && parsed=", ast.parse ${parses[i]} s (${parse_ratios[i]}x)"
    echo "round $((i + 1)): 1 core ${rounds1[2 * i]} + ${rounds1[2 * i + 1]} s," \
        "2 cores ${rounds2[2 * i]} + ${rounds2[2 * i + 1]} s (${speedups[i]}x)$parsed" >&2
done
check_mbps=$(mbps "$bytes" "$wall1")
parse_mbps=$(mbps "$bytes" "$parse_seconds")
row "stdlib check, 1 core >= 100 MB/s" "$check_mbps MB/s (${wall1} s)" "-" \
    "$(verdict "$(awk -v m="$check_mbps" 'BEGIN { print (m >= 100) }')")"
row "vs ast.parse (3.11), 1 core >= 20x" "${x_parse}x" "ast.parse $parse_mbps MB/s (${parse_seconds} s)" \
    "$(verdict "$(awk -v x="$x_parse" 'BEGIN { print (x >= 20) }')")"
row "stdlib check, 2 cores >= 1.9x 1 core" "${speedup}x (best $(mbps "$bytes" "$wall2") MB/s)" "-" \
    "$(verdict "$(awk -v x="$speedup" 'BEGIN { print (x >= 1.9) }')")"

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
# What the kernel alone takes to hand out a number of fresh MiB on this
# host: a bare process touches that many in huge pages, as the check's
# arena does, timed by its own CPU clock (touching is all kernel time, and
# that clock is not split by ticks). The check's system time for the same
# fresh pages cannot be less; on a virtual machine this swings with the
# host, several times over between runs.
g++ -O2 -o "$work/touch" -x c++ - <<'CPP'
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/mman.h>
static double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const size_t bytes = size_t(std::atol(argv[1])) << 20, huge = size_t(2) << 20;
    void* mapped = mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return 1;
    auto* at = reinterpret_cast<volatile char*>((reinterpret_cast<uintptr_t>(mapped) + huge - 1) & ~(huge - 1));
    madvise(const_cast<char*>(at), bytes, MADV_HUGEPAGE);
    const double start = cpu_ms();
    for (size_t i = 0; i < bytes; i += 4096) at[i] = 1;
    std::printf("%.1f\n", cpu_ms() - start);
}
CPP
zeroing_ms() {  # MiB: the best of three touches of that many fresh MiB, in ms
    local i best="" ms
    for i in 1 2 3; do
        ms=$(taskset -c 0 "$work/touch" "$1")
        best=$(printf '%s\n%s\n' "$best" "$ms" | awk 'NF' | sort -g | head -1)
    done
    echo "$best"
}
dense_figures() {  # binary file: "MB/s user sys peak_MiB fresh_MiB"
    local wall user sys peak fresh figures
    figures=$(time_run 0 "$work" "$work/dense.out" "$1" check "$2")
    read -r wall user sys peak fresh <<<"$figures"
    echo "$(mbps "$(stat -c %s "$work/$2")" "$wall") $user $sys $(mib "$peak") $fresh"
}
for shape in semi assign list calls; do
    size=$(stat -c %s "$work/$shape.py")
    limit=$(awk -v s="$size" 'BEGIN { printf "%.0f", 64 + 20 * s / 1048576 }')
    figures=$(dense_figures "$bin" "$shape.py")
    read -r speed user sys peak fresh <<<"$figures"
    figures=$(dense_figures "$prev" "$shape.py")
    read -r pspeed puser psys ppeak pfresh <<<"$figures"
    row "$shape ($(mbps "$size" 1) MB) >= 10 MB/s" "$speed MB/s" "$pspeed MB/s" \
        "$(verdict "$(awk -v m="$speed" 'BEGIN { print (m >= 10) }')")"
    row "$shape sys < 10% of user" "user $(ms "$user"), sys $(ms "$sys") ms" \
        "user $(ms "$puser"), sys $(ms "$psys") ms" \
        "$(verdict "$(awk -v u="$user" -v s="$sys" 'BEGIN { print (s < 0.1 * u) }')")"
    row "$shape fresh pages (kernel-zeroed)" "$fresh MiB" "$pfresh MiB" "-"
    zeroing=$(zeroing_ms "$fresh")
    row "$shape: kernel zeroing $fresh MiB alone" \
        "$zeroing ms = $(awk -v z="$zeroing" -v u="$user" 'BEGIN { printf "%.1f", (u > 0 ? z / (u * 10) : 0) }')% of user" "-" "-"
    row "$shape peak RSS <= $limit MiB" "$peak MiB" "$ppeak MiB" \
        "$(verdict "$(awk -v p="$peak" -v l="$limit" 'BEGIN { print (p <= l) }')")"
done

# --- large outputs: 300,000 findings (an unexplained cast a line)
"$python311" - "$work/casts.py" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("from typing import cast\n" + "x = cast(int, 1)\n" * 300_000)
PY
for format in json sarif; do
    figures=$(time_run 0 "$work" "$work/casts.$format" "$bin" check --output-format "$format" casts.py)
    read -r _ _ _ peak _ <<<"$figures"
    figures=$(time_run 0 "$work" "$work/casts_prev.$format" "$prev" check --output-format "$format" casts.py)
    read -r _ _ _ ppeak _ <<<"$figures"
    cmp -s "$work/casts.$format" "$work/casts_prev.$format" || { echo "$format outputs differ" >&2; exit 1; }
    size=$(stat -c %s "$work/casts.$format")
    row "$format, 300,000 findings: peak RSS <= 3x document" \
        "$(mib "$peak") MiB = $(ratio "$((peak * 1024))" "$size")x of $(mib "$((size / 1024))") MiB" \
        "$(mib "$ppeak") MiB = $(ratio "$((ppeak * 1024))" "$size")x" \
        "$(verdict "$(awk -v p="$peak" -v s="$size" 'BEGIN { print (p * 1024 <= 3 * s) }')")"
done

printf '%-48s | %-34s | %-38s | %s\n' "target" "$(basename "$bin")" "peer / previous ($(basename "$prev"))" "verdict"
printf '%s\n' "${rows[@]}" | awk -F'|' '{ printf "%-48s | %-34s | %-38s | %s\n", $1, $2, $3, $4 }'
