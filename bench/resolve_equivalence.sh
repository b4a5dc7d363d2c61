#!/usr/bin/env bash
# Exact-equivalence check of two builds: the JSON output of `tarnwick check`
# over real code and over generated hostile modules (alias cycles through
# names, strings and unions; names shadowed by parameters, locals, class
# attributes, `global` and `nonlocal`) must be byte-identical. Used when
# changing name resolution, whose answers must not move.
#
# Usage: bench/resolve_equivalence.sh [DIR...]
#   default DIR: the CPython 3.13 standard library
#   BASE=...          git revision to compare with (default main)
#   BASE_TARNWICK=... an existing binary of the base instead of building it
#   TARNWICK=...      an existing binary of the worktree instead of building it
#   MODULES=...       generated modules per round (default 3000; 4 rounds)
#
# Generated modules are small, so every question stays within the work any
# earlier version allowed one question.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=$HOME/.pyenv/versions/3.13.0/bin/python3
[[ -x "$python" ]] || python=python3
if (($# == 0)); then set -- "$HOME/.pyenv/versions/3.13.0/lib/python3.13"; fi
modules=${MODULES:-3000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_at() {  # source-dir build-dir
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
  cmake --build "$2" --target tarnwick >/dev/null
}
if [[ -z "${BASE_TARNWICK:-}" ]]; then
  mkdir "$work/base-src"
  git -C "$root" archive "${BASE:-main}" | tar -x -C "$work/base-src"
  build_at "$work/base-src" "$work/base-build"
  BASE_TARNWICK=$work/base-build/tarnwick
fi
if [[ -z "${TARNWICK:-}" ]]; then
  build_at "$root" "$root/build-bench"
  TARNWICK=$root/build-bench/tarnwick
fi

compare() {  # label dir
  local status=0
  (cd "$2" && "$BASE_TARNWICK" check . --output-format json > "$work/base.json" 2>&1) || status=$?
  (cd "$2" && "$TARNWICK" check . --output-format json > "$work/new.json" 2>&1) || status=$?
  local count
  count=$(grep -c '"code"' "$work/new.json" || true)
  if cmp -s "$work/base.json" "$work/new.json"; then
    echo "   $1: identical ($count diagnostics)"
  else
    echo "   $1: DIFFERENT"
    diff <(tr ',' '\n' < "$work/base.json") <(tr ',' '\n' < "$work/new.json") | head -20
    exit 1
  fi
}

echo "== real code (UTF-8 files only, linked into one tree)"
for dir in "$@"; do
  rm -rf "$work/tree"
  "$python" - "$dir" "$work/tree" <<'PY'
import os, sys
src, out = sys.argv[1], sys.argv[2]
for root, dirs, names in os.walk(src):
    dirs.sort()
    for name in sorted(names):
        if not name.endswith(".py"):
            continue
        path = os.path.join(root, name)
        try:
            with open(path, "rb") as f:
                f.read().decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        target = os.path.join(out, os.path.relpath(path, src))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.symlink(os.path.abspath(path), target)
PY
  compare "$dir" "$work/tree"
done

echo "== generated modules"
for round in "1 0.0" "2 0.5" "3 0.7" "4 0.85"; do
  set -- $round
  rm -rf "$work/generated"
  "$python" - "$work/generated" "$modules" "$1" "$2" <<'PY'
import os, random, sys
out, count, seed, cyclic = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
rng = random.Random(seed)
ALIASES = ["A", "B", "C", "D", "E", "F"]
LEAVES = ["Any", "object", "int", "str", "None", "dict", "list", "set", "tuple", "AA", "t.Any",
          "typing.Any", "U", "Mapping", "Dict", "List", "x"]
IMPORTS = ["from typing import Any, Union, Optional, Dict, List, Mapping, Set, Tuple, TypedDict, cast",
           "import typing", "import typing as t", "from typing import Any as AA", "import collections.abc",
           "from collections.abc import MutableMapping", "import json", "from typing import Union as U"]

def quoted(text):
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return text

def leaf():
    return rng.choice(ALIASES) if rng.random() < cyclic else rng.choice(ALIASES + LEAVES)

def expr(depth):
    if depth <= 0 or rng.random() < 0.3:
        return leaf()
    a, b = expr(depth - 1), expr(depth - 1)
    return rng.choice([
        f"{a} | {b}", f"Union[{a}, {b}]", f"Union[{a}]", f"Optional[{a}]", f"dict[{a}, {b}]",
        f"Dict[{a}, {b}]", f"Mapping[{a}, {b}]", f"list[{a}]", f"tuple[{a}, {b}]", quoted(a),
        f"typing.Union[{a}, {b}, {expr(depth - 1)}]", f"U[{a}, {b}]", f"collections.abc.Mapping[{a}, {b}]",
        f"{a} | {b} | {expr(depth - 1)}"])

def alias_value():
    e = expr(rng.randrange(4))
    r = rng.random()
    return quoted(e) if r < 0.35 else quoted(quoted(e)) if r < 0.45 else e

def alias_line(indent=""):
    name = rng.choice(ALIASES)
    if rng.random() < 0.15:
        return f"{indent}type {name} = {expr(2)}"
    return f"{indent}{name} = {alias_value()}"

def module():
    lines = [imp for imp in IMPORTS if rng.random() < 0.6]
    lines += [alias_line() for _ in range(rng.randrange(3, 10))]
    for i in range(rng.randrange(2, 8)):
        kind = rng.randrange(8)
        if kind == 0:
            lines += [f"def f{i}({rng.choice(ALIASES)}, p: {expr(2)}, q: {expr(2)} = 1) -> {expr(2)}:",
                      f"    v: {expr(2)} = {{}}", f"    return cast({expr(1)}, v)"]
        elif kind == 1:
            lines.append(f"def g{i}(p: {expr(2)}):")
            if rng.random() < 0.5:
                lines.append(f"    global {rng.choice(ALIASES)}")
            lines += [alias_line("    "), f"    def h(q: {expr(2)}, *a: {expr(1)}, **k: {expr(1)}):"]
            if rng.random() < 0.5:
                lines.append(f"        nonlocal {rng.choice(ALIASES)}")
            lines += [f"        w: {expr(2)} = []", "        return q", "    return h"]
        elif kind == 2:
            lines.append(f"class K{i}(TypedDict):")
            lines += [f"    f{j}: {expr(2)}" for j in range(3)]
        elif kind == 3:
            lines += [f"class C{i}:", alias_line("    "),
                      f"    def m(self, other: {expr(2)}) -> {expr(1)}: ...", f"    z: {expr(2)} = 3"]
        elif kind == 4:
            value = rng.choice(["1", "{}", "[]", "None", "f()", "C0()", "x"])
            lines.append(f"n{i}: {expr(3)} = {value}")
        elif kind == 5:
            lines.append(f"lam{i} = print(lambda a: {expr(1)}, [y for y in {expr(1)}])")
        elif kind == 6:
            lines.append(alias_line())
        else:
            lines.append(f"def __eq__(self, other: {expr(2)}, extra: {expr(2)}): ...")
    return "\n".join(lines) + "\n"

os.makedirs(out)
for i in range(count):
    with open(os.path.join(out, f"m{i:05d}.py"), "w") as f:
        f.write(module())
PY
  compare "seed $1, aliases among leaves $2" "$work/generated"
done

echo "== the stall shapes, small enough for every earlier version"
rm -rf "$work/shapes"
"$python" - "$work/shapes" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out)
def write(name, lines):
    with open(os.path.join(out, name), "w") as f:
        f.write("\n".join(lines) + "\n")
for end in ("'object'", "dict[str, Any]", "A0"):
    chain = ["from typing import Any"] + [f"A{i} = A{i + 1}" for i in range(2000)] + [f"A2000 = {end}"]
    params = [f"def f{i}(p: A0, q: A1000 | None, r: 'A5 | int', s: list[A3]) -> dict[str, A9]: pass"
              for i in range(200)]
    write(f"chain_{len(end)}.py", chain + params)
for member in ("", " | int", " | Any", " | object"):
    cycle = ["from typing import Any"] + [f"A{i} = 'A{(i + 1) % 1000}{member}'" for i in range(1000)]
    write(f"cycle_{len(member)}.py", cycle + [f"x{i}: A{i * 7} = {{}}" for i in range(100)])
shadow = [f"A{i} = A{i + 1}" for i in range(1000)] + ["A1000 = int", "B = 'A3 | None'"]
for i in range(100):
    shadow += [f"def f{i}(p: A0, q: B):", f"    A{(i * 37) % 1000} = 'object'"]
    if i % 3 == 0:
        shadow += [f"    def g(r: B):", f"        nonlocal A{(i * 37) % 1000}", "        s: A0"]
write("shadow.py", shadow)
PY
compare "stall shapes" "$work/shapes"
echo "== all identical"
