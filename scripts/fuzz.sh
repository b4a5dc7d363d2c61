#!/usr/bin/env bash
# Fuzzes pyparser with libFuzzer.
#
# Usage: scripts/fuzz.sh [SECONDS]        (default 60)
#
# Builds fuzz/parse_fuzzer.cpp with the parser sources using clang-14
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

# Incremental build: recompile a source when it or any parser header changed.
flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root/pyparser/include" -I"$root/pyparser/src")
newest_header=$(stat -c %Y "$root"/pyparser/include/pyparser/*.h "$root"/pyparser/src/*.h 2>/dev/null | sort -n | tail -1)
objs=()
for src in "$root"/pyparser/src/*.cpp "$root/fuzz/parse_fuzzer.cpp"; do
  obj="$out/obj/$(basename "$src" .cpp).o"
  objs+=("$obj")
  if [[ ! -f "$obj" || "$src" -nt "$obj" || $(stat -c %Y "$obj") -lt $newest_header ]]; then
    echo "compiling $(basename "$src")"
    nice "$cxx" "${flags[@]}" -c "$src" -o "$obj"
  fi
done
# Objects of sources that no longer exist would break the link.
for obj in "$out"/obj/*.o; do
  name=$(basename "$obj" .o)
  [[ -f "$root/pyparser/src/$name.cpp" || "$name" == parse_fuzzer ]] || rm -f "$obj"
done
"$cxx" -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/parse_fuzzer"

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
