#!/usr/bin/env python3
"""Differential test of pyparser against CPython's own parser.

Usage:
  parser_differential.py --pydump PATH [--python PY] [--sample N --seed S]
                         [--jobs J] [--show K] [--no-comments] DIR_OR_FILE...
  parser_differential.py --pydump PATH --snippet 'code' [--verbose]

Runs `pydump` (our parser) and scripts/cpython_nodes.py under PY (default
~/.pyenv/versions/3.13.0/bin/python3) over the same files, in batches and J
batches at a time, and compares file by file:
  - CPython accepts: pydump must report no error, the same multiset of
    (node class, start byte, end byte, identifiers), and the same comment
    ranges (unless --no-comments); identifiers are compared as Python reads
    them (NFKC-normalised);
  - CPython rejects: pydump must report at least one error;
  - CPython skips (not UTF-8, another declared encoding, unreadable): skipped.
CPython 3.13 lacks two pieces of 3.14 syntax (t-strings, `except A, B:`);
cpython_nodes.py emulates them by rewriting (see there), and the summary
counts the files compared that way.
A pydump crash or hang on a file is a disagreement too.

Directories are searched recursively for *.py files (symlinks not followed);
--sample N picks N of them with random.Random(S), the same ones every time.

Prints "N files, A agree, D disagree, S skipped", a tally of the differences
by cause, then for the first K disagreements (default 50) the file and a
compact diff: nodes CPython has and pydump lacks ("-"), nodes pydump has and
CPython lacks ("+"), each with line:column and the source text it covers, or
the unexpected errors. Exits 1 on any disagreement, 0 otherwise, 2 on a usage
error.

--variants also checks, for every file with f-strings or one-line
`except (A, B):` clauses, a copy with the f-strings turned into t-strings
and those parentheses removed (3.14 syntax, compared through the emulation).

--snippet 'code' checks one piece of source text (backslash escapes are not
processed; pass real line breaks, e.g. $'if x:\\n  pass\\n'); --verbose also
prints both sides' full node lists.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CPYTHON_NODES = os.path.join(HERE, "cpython_nodes.py")
DEFAULT_PYTHON = os.path.expanduser("~/.pyenv/versions/3.13.0/bin/python3")
BATCH = 40
BATCH_TIMEOUT = 300
FILE_TIMEOUT = 20
MAX_LINES_PER_KIND = 12


# ------------------------------------------------------------------ files

def collect(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            for root, dirs, names in os.walk(p):
                dirs.sort()
                for n in sorted(names):
                    if n.endswith(".py"):
                        files.append(os.path.join(root, n))
        elif os.path.exists(p):
            files.append(p)
        else:
            print(f"error: no such file or directory: {p}", file=sys.stderr)
            sys.exit(2)
    return files


# ------------------------------------------------- 3.14 syntax variants

def variant_314(data):
    """`data` with its f-strings turned into t-strings and its one-line
    parenthesized exception tuples (`except (A, B):`) unparenthesized, or
    None when nothing changes or the file does not tokenize. f-strings
    implicitly concatenated with other literals stay f-strings (mixing is
    an error in 3.14)."""
    import io
    import tokenize
    try:
        text = data.decode("utf-8")
        tokens = list(tokenize.generate_tokens(io.StringIO(text, newline="").readline))
    except Exception:
        return None
    lines = text.splitlines(keepends=True)
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line))

    def at(pos):
        return starts[pos[0] - 1] + pos[1]

    edits = {}  # character offset -> replacement of the one character there

    def close(group):
        # Only implicit concatenations made of f-strings alone: mixing a
        # t-string with other literals is an error in 3.14.
        f_starts, other = group
        if not other[0]:
            for i in f_starts:
                edits[i] = "t" if text[i] == "f" else "T"

    stack = [([], [False])]  # per f-string nesting depth: the open concatenation
    for tok in tokens:
        if tok.type in (tokenize.NL, tokenize.COMMENT):
            continue
        if tok.type == tokenize.STRING:
            stack[-1][1][0] = True
        elif tok.type == tokenize.FSTRING_START:
            stack[-1][0].append(at(tok.start) + tok.string.lower().index("f"))
            stack.append(([], [False]))
        elif tok.type == tokenize.FSTRING_END and len(stack) > 1:
            close(stack.pop())
        else:
            close(stack[-1])
            stack[-1] = ([], [False])
    for group in stack:
        close(group)
    sig = [t for t in tokens if t.type not in (tokenize.NL, tokenize.COMMENT)]
    for k, tok in enumerate(sig):
        if tok.string != "except":
            continue
        j = k + 1 + (k + 1 < len(sig) and sig[k + 1].string == "*")
        if j >= len(sig) or sig[j].string != "(":
            continue
        depth, comma = 0, False
        for m in range(j, len(sig)):
            s_ = sig[m].string
            if sig[m].type == tokenize.OP and s_ in "([{":
                depth += 1
            elif sig[m].type == tokenize.OP and s_ in ")]}":
                depth -= 1
                if depth == 0:
                    break
            elif depth == 1 and s_ == ",":
                comma = True
            elif depth == 1 and s_ == "*" and sig[m - 1].string in ("(", ","):
                comma = False  # a starred element needs the parentheses
                break
        else:
            continue
        close = sig[m]
        if (comma and close.string == ")" and m + 1 < len(sig) and sig[m + 1].string == ":"
                and close.start[0] == sig[j].start[0]):
            edits[at(sig[j].start)] = ""
            edits[at(close.start)] = ""
    if not edits:
        return None
    out = "".join(edits.get(i, c) for i, c in enumerate(text))
    return out.encode("utf-8")


# ------------------------------------------------------------- the sides

def run_lines(cmd, timeout):
    """Runs cmd; returns (JSON objects of its stdout lines, failure text or None)."""
    try:
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return [], f"timed out after {timeout} s"
    out = []
    for line in proc.stdout.splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            return out, f"printed a line that is not JSON: {line[:200]!r}"
    if proc.returncode != 0:
        what = (f"killed by signal {-proc.returncode}" if proc.returncode < 0
                else f"exit status {proc.returncode}")
        err = proc.stderr.decode("utf-8", "replace").strip().splitlines()
        return out, what + (f": {err[-1]}" if err else "")
    return out, None


def pydump_side(pydump, files):
    """One result per file; a crash or hang is pinned on the file causing it."""
    out, failure = run_lines([pydump, *map(os.fsencode, files)], BATCH_TIMEOUT)
    if failure is None and len(out) == len(files):
        return out
    if len(files) == 1:
        return [{"failure": failure or "printed no line"}]
    results = []
    for f in files:
        results.extend(pydump_side_single(pydump, f))
    return results


def pydump_side_single(pydump, f):
    out, failure = run_lines([pydump, os.fsencode(f)], FILE_TIMEOUT)
    if failure is None and len(out) == 1:
        return out
    return [{"failure": failure or "printed no line"}]


def cpython_side(python, files):
    out, failure = run_lines([python, CPYTHON_NODES, *map(os.fsencode, files)], BATCH_TIMEOUT)
    if failure is None and len(out) == len(files):
        return out
    # CPython itself crashing or hanging on a file: keep the file out of the count.
    results = []
    for f in files:
        one, fail = run_lines([python, CPYTHON_NODES, os.fsencode(f)], BATCH_TIMEOUT)
        results.append(one[0] if fail is None and len(one) == 1
                       else {"skipped": f"CPython side failed: {fail}"})
    return results


def run_batch(args, files):
    return list(zip(files, cpython_side(args.python, files), pydump_side(args.pydump, files)))


# -------------------------------------------------------------- compare

class Source:
    """Line/column and excerpts of a file, for readable diffs."""

    def __init__(self, path):
        try:
            with open(path, "rb") as f:
                self.data = f.read()
        except OSError:
            self.data = b""
        self.starts = [0]
        i = 0
        d = self.data
        while i < len(d):
            c = d[i]
            if c == 0x0D and i + 1 < len(d) and d[i + 1] == 0x0A:
                i += 1
            if c in (0x0A, 0x0D):
                self.starts.append(i + 1)
            i += 1

    def where(self, offset):
        lo, hi = 0, len(self.starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.starts[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        col = len(self.data[self.starts[lo]:offset].decode("utf-8", "replace")) + 1
        return f"{lo + 1}:{col}"

    def excerpt(self, start, end, limit=60):
        text = self.data[start:end].decode("utf-8", "replace")
        if len(text) > limit:
            text = text[: limit - 20] + "..." + text[-17:]
        return json.dumps(text, ensure_ascii=False)


def compare(path, cp, pd, check_comments):
    """Returns (verdict, causes, details): verdict is 'agree', 'disagree' or
    'skipped'; causes are short labels for the tally; details are lines."""
    if "skipped" in cp:
        return "skipped", [], [f"skipped: {cp['skipped']}"]
    if "failure" in pd:
        return "disagree", ["pydump crashed or hung"], [f"pydump {pd['failure']}"]
    src = None
    if cp["errors"]:
        if pd["errors"]:
            return "agree", [], []
        kind = cp.get("error_kind", "SyntaxError")
        cause = "accepts what CPython rejects"
        if kind != "SyntaxError":
            cause += f" ({kind}: CPython resource limit)"
        return "disagree", [cause], [
            f"CPython rejects (line {cp.get('error_line')}): {kind}: {cp['errors'][0][2]}",
            "pydump reports no error"]
    details, causes = [], []
    if pd["errors"]:
        src = src or Source(path)
        causes.append(f"rejects what CPython accepts: {pd['errors'][0][2]}")
        for s, e, msg in pd["errors"][:MAX_LINES_PER_KIND]:
            details.append(f"pydump error at {src.where(s)} [{s},{e}): {msg}  {src.excerpt(s, e)}")
    def key(node):
        return tuple(node[:3]) + tuple(tuple(n) for n in node[3:])

    want = collections.Counter(key(n) for n in cp["nodes"])
    got = collections.Counter(key(n) for n in pd["nodes"])
    missing = sorted((want - got).elements(), key=lambda n: (n[1], n[2], n[0]))
    extra = sorted((got - want).elements(), key=lambda n: (n[1], n[2], n[0]))
    if missing or extra:
        src = src or Source(path)
        for sign, nodes in (("-", missing), ("+", extra)):
            for kind in sorted({n[0] for n in nodes}):
                causes.append(f"{'missing' if sign == '-' else 'extra'} {kind}")
            for kind, s, e, *names in nodes[:MAX_LINES_PER_KIND]:
                shown = f" {json.dumps(list(names[0]), ensure_ascii=False)}" if names else ""
                details.append(f"{sign} {kind}{shown} {src.where(s)}-{src.where(e)} [{s},{e}) {src.excerpt(s, e)}")
            if len(nodes) > MAX_LINES_PER_KIND:
                details.append(f"{sign} ... {len(nodes) - MAX_LINES_PER_KIND} more")
    if check_comments and cp.get("comments") is not None:
        want_c = [tuple(c) for c in cp["comments"]]
        got_c = [tuple(c) for c in pd["comments"]]
        if want_c != got_c:
            src = src or Source(path)
            causes.append("comment ranges differ")
            only_cp = sorted(set(want_c) - set(got_c))
            only_pd = sorted(set(got_c) - set(want_c))
            for sign, items in (("-", only_cp), ("+", only_pd)):
                for s, e in items[:MAX_LINES_PER_KIND]:
                    details.append(f"{sign} comment {src.where(s)} [{s},{e}) {src.excerpt(s, e)}")
    return ("disagree" if causes else "agree"), causes, details


# ----------------------------------------------------------------- main

def parse_args(argv):
    ap = argparse.ArgumentParser(description="Compare pyparser (pydump) with CPython's ast.")
    ap.add_argument("--pydump", required=True, help="path of the pydump executable")
    ap.add_argument("--python", default=DEFAULT_PYTHON, help="CPython interpreter (default: 3.13)")
    ap.add_argument("--sample", type=int, help="check N files picked at random (seeded)")
    ap.add_argument("--seed", type=int, default=0, help="seed of the sample (default 0)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="parallel batches")
    ap.add_argument("--show", type=int, default=50, help="disagreements to print (default 50)")
    ap.add_argument("--no-comments", action="store_true", help="do not compare comment ranges")
    ap.add_argument("--snippet", help="check this source text instead of files")
    ap.add_argument("--variants", action="store_true",
                    help="also check 3.14 variants: f-strings as t-strings, except tuples "
                         "without parentheses (needs Python 3.12+ to run this script)")
    ap.add_argument("--verbose", action="store_true", help="print both node lists (snippet mode)")
    ap.add_argument("paths", nargs="*", metavar="DIR_OR_FILE")
    args = ap.parse_args(argv)
    if (args.snippet is None) == (not args.paths):
        ap.error("give either --snippet or at least one DIR_OR_FILE")
    if not os.access(args.pydump, os.X_OK):
        ap.error(f"pydump is not executable: {args.pydump}")
    if not os.access(args.python, os.X_OK):
        ap.error(f"python is not executable: {args.python}")
    if args.variants and sys.version_info < (3, 12):
        ap.error("--variants needs Python 3.12 or later to run this script")
    return args


def main(argv):
    args = parse_args(argv)
    tmp = None
    if args.snippet is not None:
        tmp = tempfile.TemporaryDirectory()
        path = os.path.join(tmp.name, "snippet.py")
        with open(path, "wb") as f:
            f.write(os.fsencode(args.snippet))
        files = [path]
    else:
        files = collect(args.paths)
        if args.sample is not None and args.sample < len(files):
            files = sorted(random.Random(args.seed).sample(files, args.sample))
    shown = {}  # variant file -> how to name it in the report
    if args.variants:
        tmp = tmp or tempfile.TemporaryDirectory()
        for i, f in enumerate(list(files)):
            try:
                with open(f, "rb") as fh:
                    v = variant_314(fh.read())
            except OSError:
                continue
            if v is not None:
                vpath = os.path.join(tmp.name, f"variant{i:06d}.py")
                with open(vpath, "wb") as fh:
                    fh.write(v)
                files.append(vpath)
                shown[vpath] = f"{f} (3.14 variant: {vpath})"

    batches = [files[i:i + BATCH] for i in range(0, len(files), BATCH)]
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for batch in pool.map(lambda b: run_batch(args, b), batches):
            results.extend(batch)

    counts = collections.Counter()
    emulated = collections.Counter()
    tally = collections.Counter()
    reports = []
    for path, cp, pd in results:
        verdict, causes, details = compare(path, cp, pd, not args.no_comments)
        counts[verdict] += 1
        tally.update(set(causes))
        if "emulated" in cp:
            emulated[verdict] += 1
        if verdict == "disagree":
            reports.append((path, details))
        if args.verbose:
            print(f"CPython: {json.dumps(cp)}")
            print(f"pydump:  {json.dumps(pd)}")

    print(f"{len(results)} files, {counts['agree']} agree, {counts['disagree']} disagree, "
          f"{counts['skipped']} skipped")
    if emulated:
        print(f"({sum(emulated.values())} compared through the 3.14 syntax emulation: "
              f"{emulated['agree']} agree, {emulated['disagree']} disagree)")
    if tally:
        print("\nDifferences by cause (files):")
        for cause, n in sorted(tally.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"  {n:6d}  {cause}")
    for path, details in reports[: args.show]:
        print(f"\n== {'<snippet>' if args.snippet is not None else shown.get(path, path)}")
        for line in details:
            print(f"   {line}")
    if len(reports) > args.show:
        print(f"\n... {len(reports) - args.show} more disagreeing files")
    if tmp is not None:
        tmp.cleanup()
    return 1 if counts["disagree"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
