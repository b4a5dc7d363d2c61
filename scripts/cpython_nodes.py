#!/usr/bin/env python3
"""CPython's view of Python files, in the JSON-line format of `pydump`.

Usage: ~/.pyenv/versions/3.13.0/bin/python3 scripts/cpython_nodes.py FILE...
       ... cpython_nodes.py --files-from LIST   (one path per line; "-" = stdin)

Prints one line per file, in argument order:
  {"path": P, "errors": [], "comments": [[s, e], ...], "nodes": [[kind, s, e], ...]}
(a node that holds identifiers has them as a fourth item, a list in field
order, null for an absent optional one: see IDENTIFIER_FIELDS) when `ast.parse` (default options) accepts the file, or
  {"path": P, "errors": [[0, 0, "<CPython's message>"]], "error_kind": "SyntaxError",
   "error_line": L, "comments": [], "nodes": []}
when it rejects it ("error_kind" is the exception class: a RecursionError or
MemoryError means CPython hit a resource limit rather than a grammar rule), or
  {"path": P, "skipped": "<reason>"}
for a file that cannot be read, is not valid UTF-8, or declares a known
encoding other than UTF-8 (the parser under test only reads UTF-8; an
unknown encoding is CPython's rejection, compared like any other).

Offsets are absolute byte offsets into the file, a leading BOM included.
CPython gives (lineno, col_offset) with col_offset in UTF-8 bytes within the
line, splitting lines at "\\n", "\\r\\n" and a lone "\\r" (also inside string
literals), and strips a BOM before counting columns, so columns of line 1
get 3 added back when the file starts with one.

`nodes` lists every node with a position except the module. Inside f- and
t-strings the JoinedStr/TemplateStr node is listed, and for each replacement
field the subtree of its expression; the literal Constant parts, the
FormattedValue/Interpolation wrappers and the JoinedStr of a format spec are
not, while fields nested inside a format spec are treated like top-level
fields. pyparser/tools/pydump.cpp follows the same rule.

Python 3.14 syntax (the parser under test reads 3.14): when CPython 3.13
rejects a file, it is retried with t-string prefixes rewritten as f-string
prefixes (same length, so positions are unchanged) and `except A, B:`
rewritten as `except (A, B):` (positions mapped back; the unparenthesized
tuple spans A to B, as in 3.14; a starred element stays an error). If that parses, the file is reported as
accepted with "emulated": [features], the JoinedStr nodes that came from
t-strings renamed TemplateStr; implicit concatenation of t-strings with
other string literals stays an error, as in 3.14.

3.14's parser also rejects `from __future__ import` of a feature it does not
know (`braces`, `*`, any unknown name), which 3.13 leaves to the compiler;
such a file is reported as rejected with 3.14's message (see future_error).

`comments` come from the `tokenize` module (its columns count characters and
are converted to bytes); it is null when tokenize fails on a file that
`ast.parse` accepted.
"""

import __future__
import ast
import bisect
import codecs
import io
import json
import os
import re
import sys
import tokenize
import warnings

CODING_RE = re.compile(rb"^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)")
BLANK_OR_COMMENT_RE = re.compile(rb"^[ \t\f]*(?:[#\r\n]|$)")
LINE_BREAK_RE = re.compile(rb"\r\n|\r|\n")
STR_LINE_BREAK_RE = re.compile(r"\r\n|\r|\n")
BOM = b"\xef\xbb\xbf"


def display_path(path):
    """The path as text; undecodable bytes become U+FFFD, as in pydump."""
    raw = os.fsencode(path)
    return raw.decode("utf-8", "replace")


def declared_encoding(data):
    """The encoding a coding comment declares in the first two lines, or None."""
    lines = data.split(b"\n", 2)[:2]
    for i, line in enumerate(lines):
        m = CODING_RE.match(line)
        if m:
            return m.group(1).decode("ascii", "replace")
        if i == 0 and not BLANK_OR_COMMENT_RE.match(line):
            break
    return None


def skip_reason(data):
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        return f"not valid UTF-8 at byte {e.start}"
    enc = declared_encoding(data)
    if enc is not None:
        try:
            name = codecs.lookup(enc).name
        except LookupError:
            return None  # CPython rejects the file whatever its bytes: compare that
        if name not in ("utf-8", "utf-8-sig"):
            return f"declares encoding {enc}"
    return None


def line_starts(data):
    """Byte offset of the start of every line, CPython's way of splitting."""
    starts = [0]
    for m in LINE_BREAK_RE.finditer(data):
        starts.append(m.end())
    return starts


# The fields that hold identifiers, by node class, in field order; a list
# field contributes each of its names.
IDENTIFIER_FIELDS = {
    "FunctionDef": ("name",), "AsyncFunctionDef": ("name",), "ClassDef": ("name",),
    "ImportFrom": ("module",), "Global": ("names",), "Nonlocal": ("names",),
    "Attribute": ("attr",), "Name": ("id",), "ExceptHandler": ("name",), "arg": ("arg",),
    "keyword": ("arg",), "alias": ("name", "asname"), "MatchMapping": ("rest",),
    "MatchClass": ("kwd_attrs",), "MatchStar": ("name",), "MatchAs": ("name",),
    "TypeVar": ("name",), "ParamSpec": ("name",), "TypeVarTuple": ("name",),
}


def identifiers(node):
    """The identifiers of a node as pydump lists them, or None for a class without any."""
    fields = IDENTIFIER_FIELDS.get(type(node).__name__)
    if fields is None:
        return None
    out = []
    for field in fields:
        value = getattr(node, field)
        if isinstance(value, list):
            out.extend(value)
        else:
            out.append(value)
    return out


def positioned_nodes(tree):
    """(class name, lineno, col, end_lineno, end_col, identifiers or None) of
    the listed nodes."""
    out = []
    stack = [tree]

    def push_string_parts(values):
        for part in values:
            if isinstance(part, ast.Constant):
                continue
            if isinstance(part, ast.FormattedValue) or type(part).__name__ == "Interpolation":
                stack.append(part.value)
                spec = part.format_spec
                if spec is None:
                    continue
                if isinstance(spec, ast.JoinedStr):
                    push_string_parts(spec.values)
                else:
                    stack.append(spec)
            else:
                stack.append(part)

    while stack:
        node = stack.pop()
        if not isinstance(node, ast.Module) and "lineno" in node._attributes:
            out.append((type(node).__name__, node.lineno, node.col_offset,
                        node.end_lineno, node.end_col_offset, identifiers(node)))
        if type(node).__name__ in ("JoinedStr", "TemplateStr"):
            push_string_parts(node.values)
            continue
        stack.extend(ast.iter_child_nodes(node))
    return out


def comment_ranges(text):
    """Byte ranges of the comments of an accepted file, or None."""
    lines = [m.group(0) for m in re.finditer(r"[^\r\n]*(?:\r\n|\r|\n|$)", text)]
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line.encode("utf-8")))

    def offset(row, col):
        line = lines[row - 1] if row - 1 < len(lines) else ""
        base = starts[row - 1] if row - 1 < len(starts) else starts[-1]
        return base + len(line[:col].encode("utf-8"))

    try:
        out = []
        for tok in tokenize.generate_tokens(io.StringIO(text, newline="").readline):
            if tok.type == tokenize.COMMENT:
                out.append([offset(*tok.start), offset(*tok.end)])
        return out
    except Exception:  # tokenize is stricter than the parser in places
        return None


TSTRING_PREFIX = re.compile(rb"(?<![\w.'\"])([rR]?)[tT]([rR]?)(?=['\"])")
EXCEPT_BARE_TUPLE = re.compile(
    rb"^([ \t]*except\*?[ \t]+)(?![ \t]*\()([^:#\r\n]*?,[^:#\r\n]*?)([ \t]*:)", re.MULTILINE)


def mixes_tstrings(text, t_starts):
    """True if a t-string is implicitly concatenated with another kind of
    literal in `text` (after the t-to-f rewrite; t_starts are byte offsets)."""
    lines = [m.group(0) for m in re.finditer(r"[^\r\n]*(?:\r\n|\r|\n|$)", text)]
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line.encode("utf-8")))
    groups = [[False, False]]  # per f-string depth: (has t-string, has other literal)
    for tok in tokenize.generate_tokens(io.StringIO(text, newline="").readline):
        if tok.type in (tokenize.NL, tokenize.COMMENT):
            continue
        if tok.type in (tokenize.STRING, tokenize.FSTRING_START):
            row, col = tok.start
            at = starts[row - 1] + len(lines[row - 1][:col].encode("utf-8"))
            groups[-1][0 if at in t_starts else 1] = True
            if tok.type == tokenize.FSTRING_START:
                groups.append([False, False])
            continue
        if tok.type == tokenize.FSTRING_END:
            groups.pop()
            continue
        if all(groups[-1]):
            return True
        groups[-1] = [False, False]
    return any(all(g) for g in groups)


def emulate_314(data):
    """(tree, rewritten bytes, offset map, t-string starts, features) when the
    3.14 rewrites make CPython 3.13 accept `data`, else None."""
    features = []
    t_starts = {m.start() for m in TSTRING_PREFIX.finditer(data)}
    t_stage = TSTRING_PREFIX.sub(lambda m: m.group(1) + b"f" + m.group(2), data)
    if t_starts:
        features.append("t-strings")
    inserted = []  # offsets in the rewritten text of the inserted parentheses

    def paren(m):
        inserted.append(m.start(2) + 2 * (len(inserted) // 2))
        inserted.append(m.end(2) + 1 + 2 * (len(inserted) // 2))
        return m.group(1) + b"(" + m.group(2) + b")" + m.group(3)

    rewritten = EXCEPT_BARE_TUPLE.sub(paren, t_stage)
    if inserted:
        features.append("except without parentheses")
    if not features:
        return None
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(rewritten)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return None
    if t_starts and mixes_tstrings(t_stage.decode("utf-8"), t_starts):
        return None
    if inserted:
        # 3.14 takes plain expressions there: `except A, *B:` stays an error.
        starts = line_starts(rewritten)
        opened = set(inserted[0::2])
        for node in ast.walk(tree):
            if (isinstance(node, ast.ExceptHandler) and isinstance(node.type, ast.Tuple)
                    and starts[node.type.lineno - 1] + node.type.col_offset in opened
                    and any(isinstance(e, ast.Starred) for e in node.type.elts)):
                return None

    def to_original(offset):
        return offset - bisect.bisect_left(inserted, offset)

    return tree, rewritten, to_original, t_starts, features


def future_error(tree):
    """3.14's message for the first unknown `from __future__` feature, or None."""
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and node.level == 0 and node.module == "__future__":
            for alias in node.names:
                if alias.name == "braces":
                    return node.lineno, "not a chance"
                if alias.name not in __future__.all_feature_names:
                    return node.lineno, f"future feature {alias.name} is not defined"
    return None


def describe(path):
    shown = display_path(path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return {"path": shown, "skipped": f"cannot read file: {e.strerror}"}
    reason = skip_reason(data)
    if reason is not None:
        return {"path": shown, "skipped": reason}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(data)
    except SyntaxError as e:
        emulated = emulate_314(data)
        if emulated is not None:
            return accepted(shown, data, *emulated)
        return {"path": shown, "errors": [[0, 0, str(e.msg)]], "error_kind": type(e).__name__,
                "error_line": e.lineno, "comments": [], "nodes": []}
    except (ValueError, RecursionError, MemoryError) as e:
        return {"path": shown, "errors": [[0, 0, str(e)]], "error_kind": type(e).__name__,
                "error_line": None, "comments": [], "nodes": []}
    rejected = future_error(tree)
    if rejected is not None:
        return {"path": shown, "errors": [[0, 0, rejected[1]]], "error_kind": "SyntaxError",
                "error_line": rejected[0], "comments": [], "nodes": []}
    return accepted(shown, data, tree, data, lambda offset: offset, set(), [])


def accepted(shown, data, tree, parsed, to_original, t_starts, features):
    """The line of an accepted file; `parsed` is the text CPython parsed and
    `to_original` maps its offsets back to `data`."""
    starts = line_starts(parsed)
    bom = 3 if parsed.startswith(BOM) else 0

    def offset(line, col):
        base = starts[line - 1] if line - 1 < len(starts) else len(parsed)
        return to_original(base + col + (bom if line == 1 else 0))

    nodes = []
    for kind, l, c, el, ec, names in positioned_nodes(tree):
        start = offset(l, c)
        if kind == "JoinedStr" and start in t_starts:
            kind = "TemplateStr"
        nodes.append([kind, start, offset(el, ec)] + ([names] if names is not None else []))
    out = {"path": shown, "errors": [], "comments": comment_ranges(parsed.decode("utf-8")),
           "nodes": nodes}
    if features:
        out["emulated"] = features
        if parsed != data:  # comment offsets would need mapping too; rarely matters
            out["comments"] = [[to_original(s), to_original(e)] for s, e in out["comments"] or []]
    return out


def main(argv):
    paths = []
    i = 0
    while i < len(argv):
        if argv[i] == "--files-from" and i + 1 < len(argv):
            src = sys.stdin if argv[i + 1] == "-" else open(argv[i + 1], encoding="utf-8",
                                                            errors="surrogateescape")
            paths.extend(line.rstrip("\n") for line in src if line.rstrip("\n"))
            i += 2
        else:
            paths.append(argv[i])
            i += 1
    if not paths:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 10000))
    out = sys.stdout
    for path in paths:
        out.write(json.dumps(describe(path)) + "\n")
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
