#!/usr/bin/env bash
# CI sample of the parser differential test.
#
# Usage: scripts/parser_differential_sample.sh PYDUMP
#
# Compares pyparser (through PYDUMP) with CPython 3.13's ast on 300 files of
# the CPython 3.13 standard library, picked with a fixed seed so every run
# checks the same files (see parser_differential.py for what is compared).
# Exits 0 when every file agrees, 1 on a disagreement, and prints a skip line
# and exits 0 when CPython 3.13 is not installed.
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 PYDUMP" >&2
  exit 2
fi
python="$HOME/.pyenv/versions/3.13.0/bin/python3"
stdlib="$HOME/.pyenv/versions/3.13.0/lib/python3.13"
if [[ ! -x "$python" || ! -d "$stdlib" ]]; then
  echo "parser_differential: SKIPPED (CPython 3.13 not found at $python)"
  exit 0
fi
exec "$python" "$(dirname "$0")/parser_differential.py" --pydump "$1" --python "$python" \
  --sample 300 --seed 20261215 --jobs 2 --show 20 "$stdlib"
