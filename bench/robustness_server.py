#!/usr/bin/env python3
"""How `tarnwick server` scales with two hostile inputs, each at two sizes
with the second four times the first, and the ratio of their times: about
4 where the work is linear, about 16 where it is quadratic.

- One didChange holding one edit per occurrence of a name (a replace-all),
  sent bottom-up as VS Code sends it and top-down with each range counted
  after the edits before it; also on a single long line, where positions
  are counted in UTF-16 units. The time runs from the didChange to the
  answer of a request sent right behind it, which the server reads only
  after applying the edits.
- A document whose file: URI has many path components: the time from its
  didOpen to its diagnostics (the configuration search, then the check of
  a one-line text).

Each time is the median of a few rounds.

Usage: bench/robustness_server.py [path/to/tarnwick] [scale] [rounds]
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
from lsp_client import Client, path_uri  # noqa: E402

NAME, RENAMED = "value", "renamed_value"
LINE = "def f_{n}(value: int) -> int:\n    return value + 1\n\n\n"


def replace_all_changes(text, bottom_up):
    """One change per occurrence of NAME; positions in UTF-16 units, the
    protocol's default."""
    places = []
    for row, line in enumerate(text.split("\n")):
        units = 0
        for column, character in enumerate(line):
            if character == NAME[0] and line.startswith(NAME, column):
                places.append((row, units))
            units += 2 if ord(character) > 0xFFFF else 1
    changes = []
    if bottom_up:
        changes = list(reversed(places))
    else:
        # Each earlier edit on the same line moves the later ones right.
        shift, last_row = 0, None
        for row, column in places:
            shift = 0 if row != last_row else shift
            changes.append((row, column + shift))
            shift += len(RENAMED) - len(NAME)
            last_row = row
    return [{"range": {"start": {"line": row, "character": column},
                       "end": {"line": row, "character": column + len(NAME)}}, "text": RENAMED}
            for row, column in changes]


def document(kind, edits):
    if kind == "long line":
        # Astral characters make UTF-16 units differ from bytes and code points.
        return "x = [" + ", ".join("value" if i % 2 else '"\U0001F600"' for i in range(2 * edits)) + "]\n"
    return "".join(LINE.format(n=n) for n in range(edits // 2))


def time_replace_all(binary, root, kind, edits):
    client = Client(binary)
    try:
        client.initialize(root=root)
        uri = path_uri(os.path.join(root, "replace_all.py"))
        text = document(kind, edits)
        client.open(uri, text)
        client.diagnostics(uri, 1, timeout=300)
        changes = replace_all_changes(text, bottom_up=kind != "top-down")
        assert len(changes) == edits, (len(changes), edits)
        started = time.perf_counter()
        client.change(uri, 2, changes)
        reply = client.call("tarnwick/ping", timeout=600)
        elapsed = time.perf_counter() - started
        assert reply["error"]["code"] == -32601, reply
        # The edits applied as meant: every occurrence renamed, none damaged.
        diagnostics = client.diagnostics(uri, 2, timeout=300)
        assert diagnostics == [], diagnostics[:3]
        client.shutdown_and_exit()
        return elapsed
    finally:
        client.kill()


def time_deep_uri(binary, root, components):
    client = Client(binary)
    try:
        client.initialize(root=root)
        uri = path_uri(root) + "/d" * components + "/a.py"
        started = time.perf_counter()
        client.open(uri, "def f(x: object): ...\n")
        diagnostics = client.diagnostics(uri, 1, timeout=600)
        elapsed = time.perf_counter() - started
        assert [d["code"] for d in diagnostics] == ["TWK001"], diagnostics
        client.shutdown_and_exit()
        return elapsed
    finally:
        client.kill()


def row(label, small, large, measure, rounds):
    first = statistics.median(measure(small) for _ in range(rounds))
    second = statistics.median(measure(large) for _ in range(rounds))
    print("%-34s %-8d %-10.3f %-8d %-10.3f %.1f" % (label, small, first, large, second, second / first))


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tarnwick")
    scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    print("%-34s %-8s %-10s %-8s %-10s %s" % ("input", "size", "seconds", "size", "seconds", "ratio"))
    sys.stdout.flush()
    with tempfile.TemporaryDirectory(prefix="tw-server-robust-") as root:
        for kind in ("bottom-up", "top-down", "long line"):
            row("didChange, %s (edits)" % kind, 8000 * scale, 32000 * scale,
                lambda edits: time_replace_all(binary, root, kind, edits), rounds)
        row("file: URI (path components)", 6000 * scale, 24000 * scale,
            lambda components: time_deep_uri(binary, root, components), rounds)


if __name__ == "__main__":
    main()
