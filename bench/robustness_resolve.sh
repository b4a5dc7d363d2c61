#!/usr/bin/env bash
# Stalls of name resolution and of the SAFETY comment search: each hostile
# shape at two sizes, to show that the check time grows linearly.
#
# Usage: bench/robustness_resolve.sh
#   BUILD_DIR=... Release build directory to use (default build-bench)
#   TARNWICK=... an existing tarnwick binary instead of building one
#   LIMIT=...    seconds after which a run is stopped (default 600)
#
# Shapes (one file each, checked with all rules, concise output discarded):
#   chain+params   an alias chain of N/25 names asked by N annotated
#                  parameters (1,000 per function)
#   long chain     N module-level aliases, each naming the next
#   string cycle   N aliases, each a string naming the next, the last the
#                  first
#   safety         N casts in one statement below a comment block of N/10
#                  lines, none of them a SAFETY: line
#   shadowing      N functions, each shadowing a late link of a 4,000-name
#                  chain with a local alias (work there is budgeted)
#   long global    one function declaring N names `global` and making N calls
#                  (each callee is looked up past the list)
#   redeclared     N functions, each binding `Any` and annotating with it (a
#                  name declared in N scopes, looked up from each)
# For each: wall and CPU seconds at N and at 2N, and the ratio of the wall
# times (about 2 when linear, about 4 when quadratic).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=$HOME/.pyenv/versions/3.13.0/bin/python3
limit=${LIMIT:-600}
[[ -x "$python" ]] || python=python3
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed: scripts/setup.sh installs it" >&2; exit 2; }

if [[ -n "${TARNWICK:-}" ]]; then
  tarnwick=$TARNWICK
else
  build=${BUILD_DIR:-$root/build-bench}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
  cmake --build "$build" --target tarnwick >/dev/null
  tarnwick=$build/tarnwick
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {  # shape n path
  "$python" - "$@" <<'PY'
import sys
shape, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = []
if shape == "chain+params":
    links = n // 25
    lines.append("from typing import Any")
    lines += [f"A{i} = A{i + 1}" for i in range(links)]
    lines.append(f"A{links} = 'object'")
    for start in range(0, n, 1000):
        params = ", ".join(f"p{i}: A0" for i in range(start, min(n, start + 1000)))
        lines.append(f"def f{start}({params}): pass")
elif shape == "long chain":
    lines.append("from typing import Any")
    lines += [f"A{i} = A{i + 1}" for i in range(n)]
    lines.append(f"A{n} = dict[str, Any]")
elif shape == "string cycle":
    lines += [f"A{i} = 'A{(i + 1) % n}'" for i in range(n)]
elif shape == "safety":
    lines.append("from typing import cast")
    lines += ["# a comment line"] * (n // 10)
    lines.append("x = [" + ", ".join("cast(int, v)" for _ in range(n)) + "]")
elif shape == "shadowing":
    lines += [f"A{i} = A{i + 1}" for i in range(4000)] + ["A4000 = int"]
    for i in range(n):
        lines.append(f"def f{i}(p: A0):\n    A3999 = 'object'")
elif shape == "long global":
    lines.append("def f():\n    global " + ", ".join(f"a{i}" for i in range(n)))
    lines += ["    g()"] * n
elif shape == "redeclared":
    lines.append("from typing import Any")
    for i in range(n):
        lines.append(f"def f{i}():\n    Any = int\n    y: Any = 1\n    return y")
with open(path, "w") as f:
    f.write("\n".join(lines) + "\n")
PY
}

seconds() {  # path -> "wall/cpu" seconds, or ">LIMIT" when stopped
  local status
  set +e
  /usr/bin/time -f "%e/%U" -o "$work/time" timeout "$limit" "$tarnwick" check "$1" > /dev/null 2>&1
  status=$?
  set -e
  if ((status == 124)); then echo ">$limit"; return; fi
  if ((status != 0 && status != 1)); then echo "failed($status)"; return; fi
  tail -1 "$work/time"
}

printf "%-14s %8s %10s %14s   %8s %10s %14s   %s\n" shape N bytes wall/cpu 2N bytes wall/cpu ratio
run() {  # shape n
  local shape=$1 n=$2 small large t1 t2 b1 b2
  small=$work/small.py
  large=$work/large.py
  generate "$shape" "$n" "$small"
  generate "$shape" $((2 * n)) "$large"
  b1=$(stat -c %s "$small")
  b2=$(stat -c %s "$large")
  t1=$(seconds "$small")
  t2=$(seconds "$large")
  local ratio
  ratio=$(awk -v a="${t1%%/*}" -v b="${t2%%/*}" 'BEGIN { if (a + 0 > 0 && b !~ />/) printf "%.1f", b / a; else print "-" }')
  printf "%-14s %8d %10d %14s   %8d %10d %14s   %s\n" "$shape" "$n" "$b1" "$t1" $((2 * n)) "$b2" "$t2" "$ratio"
}

run "chain+params" 50000
run "long chain" 50000
run "string cycle" 50000
run "safety" 50000
run "shadowing" 28000
run "long global" 50000
run "redeclared" 50000
