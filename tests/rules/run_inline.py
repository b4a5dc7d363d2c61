#!/usr/bin/env python3
"""Rule fixtures with inline expectations: each *.py file of a directory is
checked, and the findings must be exactly those its comments expect.

Usage: run_inline.py <tarnwick-binary> <fixtures-dir> [name-filter]

A fixture is an ordinary Python file, checked as it stands (its expectation
comments included). Its first line may give the check's options:

    # check: --select TWK004

An expectation is a full-line comment under the line it concerns: the
nearest line above it that is not itself an expectation. A caret marks the
column (1-based, in characters, as the program counts them); where no caret
can reach (column 1, under the `#`), `:N` gives the column instead:

    e = cast(int, raw)
    #   ^ TWK004 `cast()` requires a preceding `SAFETY:` comment
    cast(int, raw)
    # :1 TWK004 `cast()` requires a preceding `SAFETY:` comment

The text after the code is the whole message. Several expectations may
stand under one line. The check must report each expected finding once and
nothing else, and exit with 1 when it reports anything, else 0.
"""

import json
import os
import re
import shlex
import subprocess
import sys

EXPECTATION = re.compile(r"^(\s*#)(?:(\s*)\^|\s*:(\d+))\s+(TWK\d{3})\s+(.*?)\s*$")
OPTIONS = re.compile(r"^#\s*check:(.*)$")


def expectations(lines):
    """(line, column, code, message) expected, and the errors in writing them."""
    expected, errors = [], []
    target = None
    for number, line in enumerate(lines, start=1):
        match = EXPECTATION.match(line)
        if not match:
            target = number
            continue
        hashes, spaces, explicit, code, message = match.groups()
        if target is None:
            errors.append("line %d: an expectation with no line above it" % number)
            continue
        column = int(explicit) if explicit else len(hashes) + len(spaces) + 1
        expected.append((target, column, code, message))
    return expected, errors


def run_fixture(binary, directory, name):
    path = os.path.join(directory, name)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    options = []
    if lines and OPTIONS.match(lines[0]):
        options = shlex.split(OPTIONS.match(lines[0]).group(1))
    expected, errors = expectations(lines)
    if errors:
        return errors
    result = subprocess.run([binary, "check", "--output-format", "json", *options, name], cwd=directory,
                            capture_output=True, timeout=120)
    if result.returncode not in (0, 1) or result.stderr:
        return ["status %d, stderr: %s" % (result.returncode, result.stderr.decode(errors="replace"))]
    actual = [(d["range"]["start"]["line"], d["range"]["start"]["column"], d["code"], d["message"])
              for d in json.loads(result.stdout)["diagnostics"]]
    failures = []
    for finding in sorted(set(expected) | set(actual)):
        wanted, got = expected.count(finding), actual.count(finding)
        if wanted != got:
            kind = "missing" if wanted > got else "unexpected"
            failures.append("%s %d:%d: %s %s" % (kind, *finding))
    if result.returncode != (1 if actual else 0):
        failures.append("exit status %d with %d findings" % (result.returncode, len(actual)))
    return failures


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    binary, directory = os.path.abspath(sys.argv[1]), sys.argv[2]
    name_filter = sys.argv[3] if len(sys.argv) == 4 else ""
    names = sorted(n for n in os.listdir(directory) if n.endswith(".py") and name_filter in n)
    failed = 0
    for name in names:
        failures = run_fixture(binary, directory, name)
        if failures:
            failed += 1
            print("FAIL %s" % name)
            for failure in failures:
                print("  " + failure)
    print("%d passed, %d failed" % (len(names) - failed, failed))
    sys.exit(1 if failed or not names else 0)


if __name__ == "__main__":
    main()
