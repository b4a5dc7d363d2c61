#!/usr/bin/env python3
"""Times `tarnwick server` from a didChange to the publishDiagnostics of that
version, for a 5,000-line and a 50,000-line file, and reports the server's
resident memory with 100 open documents. The server is pinned to one core
(taskset) when that is available.

Edits come one at a time, each after the previous result and a pause longer
than the debounce interval, as when someone types and stops; every edit
changes the findings (a parameter's annotation flips between `int` and
`object`). Besides the wall-clock latency it prints the server's CPU time per
edit (all its threads), which a busy machine does not inflate.

Usage: bench/server_latency.py [path/to/tarnwick] [edits per size]
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
from lsp_client import Client, path_uri  # noqa: E402

HEADER = "from typing import Any, cast\n\n\n"

BLOCK = '''\
class Record{n}:
    def __init__(self, name: str, size: int) -> None:
        self.name = name
        self.size = size

    def describe(self) -> str:
        return f"{{self.name}}: {{self.size}}"


def load_{n}(raw: str, scale: int = 2) -> int:
    # SAFETY: the caller checked that raw holds digits
    value = cast(int, raw)
    total = 0
    for i in range(value):
        if i % scale == 0:
            total += i
    return total


'''

BROAD = "def broad_{n}(payload: object) -> dict[str, Any]:\n    return {{\"payload\": payload}}\n\n\n"


def module(lines):
    parts, count, n = [HEADER], HEADER.count("\n"), 0
    while count < lines:
        block = BLOCK.format(n=n) + (BROAD.format(n=n) if n % 10 == 0 else "")
        parts.append(block)
        count += block.count("\n")
        n += 1
    return "".join(parts)


def rss_kib(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                figures[name] = int(value.split()[0])
    return figures


def cpu_ns(pid):
    """CPU time of all threads of a process so far."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
            total += int(stat.read().split()[0])
    return total


def start(binary, root):
    command = [binary] if shutil.which("taskset") is None else ["taskset", "-c", "0", binary]
    client = Client(command[0], args=command[1:] + ["server"]) if len(command) > 1 else Client(binary)
    client.initialize(root=root)
    return client


def latency(binary, root, lines, edits):
    client = start(binary, root)
    uri = path_uri(os.path.join(root, "big_%d.py" % lines))
    text = module(lines)
    client.open(uri, text)
    client.diagnostics(uri, 1, timeout=120)
    # The `scale: int` parameter of the middle block.
    target = text.count("\n", 0, text.index("scale: int", len(text) // 2))
    column = text.splitlines()[target].index("int = 2")
    timings = []
    annotation = "int"
    cpu_before = cpu_ns(client.proc.pid)
    for version in range(2, edits + 2):
        time.sleep(0.1)
        new = "object" if annotation == "int" else "int"
        change = {"range": {"start": {"line": target, "character": column},
                            "end": {"line": target, "character": column + len(annotation)}}, "text": new}
        sent = time.perf_counter()
        client.change(uri, version, [change])
        client.diagnostics(uri, version, timeout=120)
        timings.append((time.perf_counter() - sent) * 1000)
        annotation = new
    cpu_ms = (cpu_ns(client.proc.pid) - cpu_before) / 1e6 / edits
    client.shutdown_and_exit()
    return timings, cpu_ms


def memory(binary, root, documents, lines):
    client = start(binary, root)
    idle = rss_kib(client.proc.pid)
    for i in range(documents):
        client.open(path_uri(os.path.join(root, "doc_%03d.py" % i)), module(lines))
    for i in range(documents):
        client.diagnostics(path_uri(os.path.join(root, "doc_%03d.py" % i)), 1, timeout=120)
    figures = rss_kib(client.proc.pid)
    client.shutdown_and_exit()
    return idle, figures


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tarnwick")
    edits = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    with tempfile.TemporaryDirectory(prefix="tw-server-bench-") as root:
        print("didChange -> publishDiagnostics (%d edits each, one core)" % edits)
        print("%-8s %-10s %-10s %-10s %-12s %s" % ("lines", "median_ms", "p90_ms", "max_ms", "cpu_ms/edit",
                                                  "target_ms"))
        for lines, target in ((5000, 20), (50000, 150)):
            timings, cpu_ms = latency(binary, root, lines, edits)
            timings.sort()
            p90 = timings[min(len(timings) - 1, int(len(timings) * 0.9))]
            print("%-8d %-10.1f %-10.1f %-10.1f %-12.1f %d" % (lines, statistics.median(timings), p90, timings[-1],
                                                             cpu_ms, target))
        documents, lines = 100, 1000
        idle, figures = memory(binary, root, documents, lines)
        print("resident memory: %d KiB idle; %d KiB with %d open documents of %d lines (peak %d KiB)"
              % (idle["VmRSS"], figures["VmRSS"], documents, lines, figures["VmHWM"]))


if __name__ == "__main__":
    main()
