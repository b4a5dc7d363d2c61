#!/usr/bin/env bash
# Fuzzes pyparser with libFuzzer.
#
# Usage: scripts/fuzz.sh [SECONDS]        (default 60)
#
# Builds fuzz/parse_fuzzer.cpp with the committed parser sources (or the
# working tree's with FUZZ_TREE=worktree) using clang-14
# (-fsanitize=fuzzer,address,undefined) into fuzz/out/, seeds fuzz/corpus
# (git-ignored) from small files of the CPython 3.13 standard library the
# first time, replays the saved reproducers of fuzz/regressions/, then fuzzes
# for SECONDS at low priority on one core with a per-input timeout of 10 s
# and a memory limit of 2 GiB, and prints the outcome: executions, coverage,
# and every crash, hang, leak or out-of-memory input found (saved under
# fuzz/out/artifacts/). Exits 1 when the fuzzer found a problem.
#
# Reproduce one input: fuzz/out/parse_fuzzer fuzz/out/artifacts/crash-...
set -euo pipefail
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz/out"
corpus="$root/fuzz/corpus"
stdlib="$HOME/.pyenv/versions/3.13.0/lib/python3.13"
cxx=${CXX_FUZZ:-clang++-14}
mkdir -p "$out/obj" "$out/artifacts" "$corpus"

# The parser is taken from the last commit (FUZZ_TREE=worktree: from the
# working tree), so edits in progress never break the build. An object is
# reused while its source and every parser header are unchanged.
src="$out/src"
rm -rf "$src" && mkdir -p "$src"
if [[ "${FUZZ_TREE:-commit}" == worktree ]]; then
  cp -r "$root/pyparser" "$src/"
  commit="working tree"
else
  git -C "$root" archive HEAD pyparser | tar -x -C "$src"
  commit=$(git -C "$root" rev-parse --short HEAD)
fi
cp "$root/fuzz/parse_fuzzer.cpp" "$src/"
echo "parser from: $commit"
flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$src/pyparser/include" -I"$src/pyparser/src")
headers=$(cat "$src"/pyparser/include/pyparser/*.h "$src"/pyparser/src/*.h 2>/dev/null | md5sum | cut -c1-12)
objs=()
for file in "$src"/pyparser/src/*.cpp "$src/parse_fuzzer.cpp"; do
  hash=$( (cat "$file"; echo "$headers") | md5sum | cut -c1-12)
  obj="$out/obj/$(basename "$file" .cpp)-$hash.o"
  objs+=("$obj")
  if [[ ! -f "$obj" ]]; then
    echo "compiling $(basename "$file")"
    nice "$cxx" "${flags[@]}" -c "$file" -o "$obj.tmp" && mv "$obj.tmp" "$obj"
  fi
done
"$cxx" -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/parse_fuzzer"
# Drop objects no build uses any more.
for obj in "$out"/obj/*.o; do
  [[ " ${objs[*]} " == *" $obj "* ]] || rm -f "$obj"
done

# Seed corpus: stdlib files up to 16 KB (one-time).
if [[ -z "$(ls -A "$corpus")" ]]; then
  if [[ -d "$stdlib" ]]; then
    find "$stdlib" -name '*.py' -size -16k -print0 | sort -z | head -z -n 3000 |
      while IFS= read -r -d '' f; do cp "$f" "$corpus/$(echo "$f" | md5sum | cut -c1-16).py"; done
  fi
  printf 'x = 1\n' > "$corpus/minimal.py"
  echo "seeded $(ls "$corpus" | wc -l) corpus files"
fi

# Saved reproducers must stay fixed.
shopt -s nullglob
regressions=("$root"/fuzz/regressions/*)
status=0
if ((${#regressions[@]})); then
  if "$out/parse_fuzzer" -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" > "$out/regressions.log" 2>&1; then
    echo "regressions: ${#regressions[@]} inputs pass"
  else
    echo "regressions: FAILED (see $out/regressions.log)"
    grep -E 'ERROR|invariant|SUMMARY' "$out/regressions.log" | head -5
    status=1
  fi
fi

before=$(ls "$out/artifacts" | wc -l)
log="$out/fuzz-$(date -u +%Y%m%dT%H%M%S).log"
echo "fuzzing for $seconds s (log: $log)"
set +e
nice "$out/parse_fuzzer" "$corpus" -dict="$root/fuzz/python.dict" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
  -artifact_prefix="$out/artifacts/" > "$log" 2>&1
rc=$?
set -e
grep -E '^#[0-9]+ +DONE|^stat::number_of_executed_units|^stat::peak_rss_mb|^Done ' "$log" | head -5 || true
grep -E '^(==[0-9]+==ERROR|SUMMARY|invariant broken|ALARM|.*deadly signal)' "$log" | head -10 || true
after=$(ls "$out/artifacts" | wc -l)
if ((rc != 0 || after > before)); then
  echo "fuzzer found a problem (exit $rc); new artifacts:"
  ls -t "$out/artifacts" | head -n $((after - before > 0 ? after - before : 1)) | sed "s|^|  $out/artifacts/|"
  status=1
else
  echo "no crash, hang, leak or out-of-memory input found"
fi
exit $status
