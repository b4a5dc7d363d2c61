#!/usr/bin/env python3
"""Mutation test of pyparser's acceptance against CPython 3.13.

Usage (run under CPython 3.13, whose ast.parse is the oracle):
  ~/.pyenv/versions/3.13.0/bin/python3 scripts/parser_mutations.py --pydump PATH
      [--files N] [--per-file M] [--seed S] [--jobs J] [--show K] [DIR]

Picks N files (default 80) of DIR (default: the 3.13 standard library) with a
fixed seed, keeping files of at most 40 KB that CPython accepts, and derives M
mutants (default 12) from each by one deterministic edit:
  delete      remove one token
  duplicate   repeat one token right after itself
  insert      insert a keyword, operator, name, literal or line break
  unwrap      remove one matching pair of brackets
  dedent      remove one level of indentation from one line
  truncate    cut the file at some character
Each mutant is parsed by CPython (in this process, through cpython_nodes.py)
and by pydump; acceptance is compared (error or no error), and for a mutant
both accept, the nodes and their positions too. Prints the agreement rate, a
tally by mutation and cause, and the disagreeing mutants as snippets around
the edit. pydump parses Python 3.14, which also accepts t-strings and
`except A, B:` without parentheses: a mutant that CPython 3.13 rejects only
because of these (it accepts the mutant once they are rewritten in 3.13
syntax, see cpython_nodes.py) is counted as a known grammar difference, not a
disagreement.
Exits 1 when an unexplained disagreement remains.
"""

import argparse
import ast
import collections
import concurrent.futures
import io
import os
import random
import sys
import tempfile
import tokenize
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpython_nodes  # noqa: E402
import parser_differential as pdiff  # noqa: E402

INSERTS = ["(", ")", "[", "]", "{", "}", ":", ",", ";", "=", "*", "**", ".", "->", ":=", "@",
           "lambda", "if", "else", "not", "in", "is", "await", "yield", "async", "def", "class",
           "return", "pass", "del", "global", "from", "import", "as", "with", "for", "while",
           "match", "case", "type", "_", "None", "0", "1.5j", "'s'", "x", "\\", "\n", "\t",
           "t", "f", "rb", "except", "finally", "try", "*_", "..."]
OPS = ["delete", "duplicate", "insert", "unwrap", "dedent", "truncate"]
SKIP_TOKENS = {tokenize.NEWLINE, tokenize.NL, tokenize.INDENT, tokenize.DEDENT,
               tokenize.ENDMARKER}


def cpython_accepts(text):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ast.parse(text.encode("utf-8", "surrogatepass"))
        return True
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return False


def node_diff(cp_nodes, pd_nodes, limit=3):
    """A short text of the nodes only one side has, or "" when they agree."""
    def key(node):  # kind, start, end and the identifiers, if any
        return tuple(node[:3]) + tuple(tuple(n) for n in node[3:])

    want = collections.Counter(map(key, cp_nodes))
    got = collections.Counter(map(key, pd_nodes))
    missing = sorted((want - got).elements(), key=lambda n: n[1])
    extra = sorted((got - want).elements(), key=lambda n: n[1])
    parts = [f"-{k}[{a},{b})" for k, a, b, *_ in missing[:limit]]
    parts += [f"+{k}[{a},{b})" for k, a, b, *_ in extra[:limit]]
    return " ".join(parts)


def tokens_of(text):
    """(start, end) character offsets of the significant tokens of `text`."""
    starts = [0]
    for line in io.StringIO(text, newline="").readlines():
        starts.append(starts[-1] + len(line))
    out = []
    for tok in tokenize.generate_tokens(io.StringIO(text, newline="").readline):
        if tok.type in SKIP_TOKENS or not tok.string:
            continue
        (r0, c0), (r1, c1) = tok.start, tok.end
        out.append((starts[r0 - 1] + c0, starts[r1 - 1] + c1))
    return out


def matching_brackets(text, toks):
    pairs, stack = [], []
    for s, e in toks:
        tok = text[s:e]
        if tok in "([{":
            stack.append((tok, s))
        elif tok in ")]}" and stack:
            opener, at = stack.pop()
            if "([{".index(opener) == ")]}".index(tok):
                pairs.append((at, s))
    return pairs


def mutate(text, toks, pairs, rng, op):
    """Returns (mutant, offset of the edit, description) or None if `op` does not apply."""
    if op == "delete" and toks:
        s, e = rng.choice(toks)
        return text[:s] + text[e:], s, f"delete {text[s:e]!r}"
    if op == "duplicate" and toks:
        s, e = rng.choice(toks)
        return text[:e] + " " + text[s:e] + text[e:], e, f"duplicate {text[s:e]!r}"
    if op == "insert" and toks:
        s, _ = rng.choice(toks)
        word = rng.choice(INSERTS)
        glue = "" if word in ("t", "f", "rb") else " "
        return text[:s] + word + glue + text[s:], s, f"insert {word!r}"
    if op == "unwrap" and pairs:
        a, b = rng.choice(pairs)
        return text[:a] + text[a + 1:b] + text[b + 1:], a, f"unwrap {text[a]}...{text[b]}"
    if op == "dedent":
        lines = text.splitlines(keepends=True)
        indented = [i for i, l in enumerate(lines) if l[:1] in (" ", "\t") and l.strip()]
        if not indented:
            return None
        i = rng.choice(indented)
        line = lines[i]
        width = len(line) - len(line.lstrip(" \t"))
        cut = min(width, 4) if line[0] == " " else 1
        offset = sum(len(l) for l in lines[:i])
        lines[i] = line[cut:]
        return "".join(lines), offset, f"dedent line {i + 1} by {cut}"
    if op == "truncate" and text:
        at = rng.randrange(len(text))
        return text[:at], at, f"truncate at character {at}"
    return None


def snippet(text, at, context=2):
    lines = text.splitlines()
    row = text.count("\n", 0, at)
    lo, hi = max(0, row - context), min(len(lines), row + context + 1)
    return "\n".join(f"   {n + 1:5d} | {lines[n]}" for n in range(lo, hi))


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Compare acceptance of mutated files.")
    ap.add_argument("--pydump", required=True)
    ap.add_argument("--files", type=int, default=80)
    ap.add_argument("--per-file", type=int, default=12)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--show", type=int, default=40)
    ap.add_argument("dir", nargs="?",
                    default=os.path.expanduser("~/.pyenv/versions/3.13.0/lib/python3.13"))
    return ap.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    if sys.version_info[:2] != (3, 13):
        print("warning: the oracle is meant to be CPython 3.13; running under "
              f"{sys.version.split()[0]}", file=sys.stderr)
    rng = random.Random(args.seed)
    candidates = pdiff.collect([args.dir])
    rng.shuffle(candidates)
    mutants = []  # (source file, op, description, offset, text)
    picked = 0
    for path in candidates:
        if picked >= args.files:
            break
        try:
            if os.path.getsize(path) > 40_000:
                continue
            with open(path, "rb") as f:
                raw = f.read()
        except OSError:
            continue
        # Only UTF-8 files that CPython accepts (see cpython_nodes.skip_reason).
        if cpython_nodes.skip_reason(raw) is not None:
            continue
        text = raw.decode("utf-8")
        if not cpython_accepts(text):
            continue
        try:
            toks = tokens_of(text)
        except Exception:
            continue
        pairs = matching_brackets(text, toks)
        picked += 1
        for k in range(args.per_file):
            op = OPS[k % len(OPS)]
            m = mutate(text, toks, pairs, rng, op)
            if m is not None:
                mutants.append((path, op, m[2], m[1], m[0]))

    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, (_, _, _, _, text) in enumerate(mutants):
            p = os.path.join(tmp, f"m{i:05d}.py")
            with open(p, "wb") as f:
                f.write(text.encode("utf-8", "surrogatepass"))
            paths.append(p)
        batches = [paths[i:i + pdiff.BATCH] for i in range(0, len(paths), pdiff.BATCH)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(pdiff.pydump_side, args.pydump, b) for b in batches]
            cp_results = [cpython_nodes.describe(p) for p in paths]
            pd_results = [r for f in futures for r in f.result()]
    # Accepted by 3.13 itself, or only through the 3.14 syntax emulation.
    cp_accepts = ["skipped" not in r and not r["errors"] and "emulated" not in r for r in cp_results]

    tally = collections.Counter()
    by_op = collections.Counter()
    agree = known = skipped = 0
    reports = []
    for m, cp_ok, cp, pd in zip(mutants, cp_accepts, cp_results, pd_results):
        path, op, desc, at, text = m
        if "skipped" in cp:  # e.g. an edit that made the file undecodable
            skipped += 1
            continue
        by_op[op] += 1
        if "failure" in pd:
            cause = f"pydump crashed or hung: {pd['failure']}"
        else:
            pd_ok = not pd["errors"]
            diff = node_diff(cp["nodes"], pd["nodes"]) if pd_ok and cp.get("nodes") else ""
            if pd_ok == cp_ok and not diff:
                agree += 1
                continue
            if pd_ok and "emulated" in cp and not diff:
                known += 1
                tally[f"known: {' and '.join(cp['emulated'])} (3.14 syntax)"] += 1
                continue
            if pd_ok and diff:
                cause = "accepted, but the nodes differ"
                desc += f"; {diff}"
            elif pd_ok:
                cause = "pydump accepts what CPython rejects"
            else:
                e = pd["errors"][0]
                cause = "pydump rejects what CPython accepts"
                desc += f"; pydump: {e[2]} at byte {e[0]}"
        tally[f"{op}: {cause}"] += 1
        reports.append((path, desc, snippet(text, at), cause))

    total = len(mutants) - skipped
    rate = 100.0 * agree / total if total else 100.0
    rate_known = 100.0 * (agree + known) / total if total else 100.0
    print(f"{total} mutants of {picked} files ({', '.join(f'{k} {v}' for k, v in sorted(by_op.items()))})")
    print(f"CPython accepts {sum(cp_accepts)} of them, rejects {total - sum(cp_accepts)}"
          + (f" ({skipped} more skipped by cpython_nodes.py)" if skipped else ""))
    print(f"agreement {agree}/{total} = {rate:.2f}%; with known 3.14 differences "
          f"{agree + known}/{total} = {rate_known:.2f}%; {len(reports)} unexplained")
    if tally:
        print("\nBy cause:")
        for cause, n in sorted(tally.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"  {n:6d}  {cause}")
    for path, desc, snip, cause in reports[: args.show]:
        print(f"\n== {cause}: {os.path.basename(path)}: {desc}\n{snip}")
    if len(reports) > args.show:
        print(f"\n... {len(reports) - args.show} more")
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
