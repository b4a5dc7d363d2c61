#!/usr/bin/env python3
"""End-to-end runner: runs the tarnwick executable on the cases of every
*.txt file in a directory and compares stdout, stderr and the exit status.

Usage: run_e2e.py <tarnwick-binary> <cases-dir> [name-filter]

Case file format (text before the first case is a comment):

    === case name
    --- args                 one line, split like a POSIX shell
    --- file <relative/path> a file to create (may repeat)
    --- stdin
    --- stdout
    --- stderr
    --- exit                 expected status (default 0)
    --- sh                   bash commands run in the temp dir first
    --- env                  KEY=VALUE lines added to the environment

Each section runs until the next "---" or "===" line. Text sections are
taken line by line, each line ending with a line feed; an absent stdout or
stderr section means it must be empty. Empty lines at the end of a case
separate it from the next one and are not part of its last section (to
expect trailing empty lines, put another section after that one).
Modifiers after the header:
  !noeol     drop the final line feed
  !escapes   process Python backslash escapes into bytes: \\xHH is one byte,
             \\uXXXX a character in UTF-8, \\r \\t \\n \\\\ as usual; on args,
             each word is unescaped after splitting
  !contains  (stdout, stderr) the output must contain the text, without its
             final line feed, instead of equalling it
  !closed    (stdout) the process gets a pipe whose reading end is already
             closed; only stderr and the status are compared
"{TMP}" expands to the case's temp directory in args, env, stdout and
stderr. The sh section and the process see TARNWICK, the binary's path.
"""

import concurrent.futures
import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 120
TEXT_SECTIONS = ("stdin", "stdout", "stderr", "sh", "env", "args", "exit")
MODIFIERS = ("!noeol", "!escapes", "!contains", "!closed")


class CaseError(Exception):
    pass


SIMPLE_ESCAPES = {"\\": b"\\", "'": b"'", '"': b'"', "a": b"\a", "b": b"\b", "f": b"\f",
                  "n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v"}


def unescape(text):
    """Python escapes to bytes: \\xHH and octal give single bytes, \\uXXXX and
    \\UXXXXXXXX give the character in UTF-8; unknown escapes stay as written."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out += c.encode("utf-8", "surrogateescape")
            i += 1
            continue
        e = text[i + 1]
        width = {"x": 2, "u": 4, "U": 8}.get(e)
        if e in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[e]
            i += 2
        elif width is not None:
            digits = text[i + 2:i + 2 + width]
            if len(digits) != width or any(d not in "0123456789abcdefABCDEF" for d in digits):
                raise CaseError("bad escape \\%s%s" % (e, digits))
            value = int(digits, 16)
            out += bytes([value]) if e == "x" else chr(value).encode("utf-8", "surrogatepass")
            i += 2 + width
        elif e in "01234567":
            j = i + 1
            while j < len(text) and j < i + 4 and text[j] in "01234567":
                j += 1
            out.append(int(text[i + 1:j], 8) & 0xFF)
            i = j
        else:
            out += ("\\" + e).encode("utf-8", "surrogateescape")
            i += 2
    return bytes(out)


class Section:
    def __init__(self, kind, argument, modifiers, line_number):
        self.kind = kind
        self.argument = argument
        self.modifiers = modifiers
        self.line_number = line_number
        self.lines = []

    def content(self):
        text = "".join(line + "\n" for line in self.lines)
        data = unescape(text) if "!escapes" in self.modifiers else text.encode("utf-8")
        if "!noeol" in self.modifiers and data.endswith(b"\n"):
            data = data[:-1]
        return data


class Case:
    def __init__(self, name, source, line_number):
        self.name = name
        self.source = source
        self.line_number = line_number
        self.sections = []

    def where(self):
        return "%s:%d %s" % (self.source, self.line_number, self.name)

    def single(self, kind):
        found = [s for s in self.sections if s.kind == kind]
        if len(found) > 1:
            raise CaseError("section '%s' given twice" % kind)
        return found[0] if found else None


def parse_header(text, line_number):
    words = text.split()
    if not words:
        raise CaseError("line %d: section header without a name" % line_number)
    kind = words[0]
    modifiers = [w for w in words[1:] if w in MODIFIERS]
    rest = [w for w in words[1:] if w not in MODIFIERS]
    if kind == "file":
        if len(rest) != 1:
            raise CaseError("line %d: 'file' needs exactly one relative path" % line_number)
        return Section(kind, rest[0], modifiers, line_number)
    if kind not in TEXT_SECTIONS:
        raise CaseError("line %d: unknown section '%s'" % (line_number, kind))
    if rest:
        raise CaseError("line %d: unexpected words after '%s': %s" % (line_number, kind, " ".join(rest)))
    return Section(kind, None, modifiers, line_number)


def parse_case_file(path):
    with open(path, encoding="utf-8", newline="\n") as handle:
        text = handle.read()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    cases = []
    case = None
    section = None
    for number, line in enumerate(lines, start=1):
        if line.startswith("==="):
            case = Case(line[3:].strip(), os.path.basename(path), number)
            cases.append(case)
            section = None
        elif line.startswith("---"):
            if case is None:
                raise CaseError("%s:%d: section outside of a case" % (path, number))
            try:
                section = parse_header(line[3:], number)
            except CaseError as error:
                raise CaseError("%s: %s" % (path, error))
            case.sections.append(section)
        elif section is not None:
            section.lines.append(line)
        elif case is not None and line.strip():
            raise CaseError("%s:%d: text outside of a section" % (path, number))
    for case in cases:
        if case.sections:
            last = case.sections[-1].lines
            while last and last[-1] == "":
                last.pop()
    return cases


def expand_tmp(data, tmp):
    return data.replace(b"{TMP}", os.fsencode(tmp))


def split_args(section, tmp):
    text = "".join(line + "\n" for line in section.lines).replace("{TMP}", tmp)
    if "!escapes" not in section.modifiers:
        return [os.fsencode(word) for word in shlex.split(text, comments=False, posix=True)]
    # Backslashes belong to the escapes here, so the shell-like split must
    # leave them alone.
    lexer = shlex.shlex(text, posix=True)
    lexer.whitespace_split = True
    lexer.escape = ""
    lexer.commenters = ""
    return [unescape(word) for word in lexer]


def prepare(case, tmp, binary):
    """Creates the case's files, runs its sh section and returns the argv,
    the environment and the stdin bytes."""
    env = dict(os.environ)
    env["TARNWICK"] = binary
    for section in case.sections:
        if section.kind == "file":
            relative = section.argument
            if os.path.isabs(relative) or ".." in relative.split("/"):
                raise CaseError("file path must stay inside the temp dir: %s" % relative)
            target = os.path.join(tmp, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as handle:
                handle.write(section.content())
    env_section = case.single("env")
    if env_section is not None:
        for line in expand_tmp(env_section.content(), tmp).decode("utf-8").split("\n"):
            if not line.strip():
                continue
            key, sep, value = line.partition("=")
            if not sep:
                raise CaseError("env line without '=': %s" % line)
            env[key] = value
    sh = case.single("sh")
    if sh is not None:
        done = subprocess.run(["bash", "-e", "-c", sh.content().decode("utf-8", "surrogateescape")],
                              cwd=tmp, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT_SECONDS)
        if done.returncode != 0:
            raise CaseError("sh section failed with status %d:\n%s"
                            % (done.returncode, done.stdout.decode("utf-8", "replace")))
    args = case.single("args")
    argv = [os.fsencode(binary)] + (split_args(args, tmp) if args is not None else [])
    stdin = case.single("stdin")
    return argv, env, stdin.content() if stdin is not None else b""


def run_process(argv, env, cwd, stdin, closed_stdout):
    if not closed_stdout:
        done = subprocess.run(argv, cwd=cwd, env=env, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT_SECONDS)
        return done.stdout, done.stderr, done.returncode
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, input=stdin, stdout=write_end,
                              stderr=subprocess.PIPE, timeout=TIMEOUT_SECONDS)
    finally:
        os.close(write_end)
    return b"", done.stderr, done.returncode


def describe_status(status):
    if status < 0:
        return "killed by signal %d" % -status
    return str(status)


def diff(label, expected, actual):
    exp = expected.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    act = actual.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    lines = difflib.unified_diff(exp, act, "expected " + label, "actual " + label)
    out = []
    for line in lines:
        if not line.endswith("\n"):
            line += "\n\\ No newline at end of file\n"
        out.append(line)
    return "".join(out) or "  (%s differs only invisibly: %r vs %r)\n" % (label, expected, actual)


def compare_text(label, section, actual, tmp, problems):
    expected = expand_tmp(section.content(), tmp) if section is not None else b""
    contains = section is not None and "!contains" in section.modifiers
    if contains:
        needle = expected[:-1] if expected.endswith(b"\n") else expected
        if needle not in actual:
            problems.append("%s does not contain:\n  %r\nactual %s:\n%s" % (
                label, needle.decode("utf-8", "backslashreplace"), label,
                actual.decode("utf-8", "backslashreplace")))
    elif expected != actual:
        problems.append(diff(label, expected, actual))


def run_case(case, binary):
    """Returns None when the case passes, else the failure report."""
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="tarnwick-e2e-"))
    try:
        argv, env, stdin = prepare(case, tmp, binary)
        stdout_section = case.single("stdout")
        closed = stdout_section is not None and "!closed" in stdout_section.modifiers
        stdout, stderr, status = run_process(argv, env, tmp, stdin, closed)
        problems = []
        if not closed:
            compare_text("stdout", stdout_section, stdout, tmp, problems)
        compare_text("stderr", case.single("stderr"), stderr, tmp, problems)
        exit_section = case.single("exit")
        expected_status = 0
        if exit_section is not None:
            text = exit_section.content().decode("utf-8").strip()
            try:
                expected_status = int(text)
            except ValueError:
                raise CaseError("exit section is not a number: %r" % text)
        if status != expected_status:
            problems.append("exit status: expected %d, got %s\n" % (expected_status, describe_status(status)))
        if not problems:
            return None
        command = " ".join(shlex.quote(os.fsdecode(a)) for a in argv[1:])
        return "args: %s\n%s" % (command, "".join(p if p.endswith("\n") else p + "\n" for p in problems))
    except subprocess.TimeoutExpired:
        return "timed out after %d seconds\n" % TIMEOUT_SECONDS
    except (CaseError, OSError, UnicodeError) as error:
        return "bad case: %s\n" % error
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write("usage: run_e2e.py <tarnwick-binary> <cases-dir> [name-filter]\n")
        return 2
    binary = os.path.realpath(argv[1])
    cases_dir = argv[2]
    name_filter = argv[3] if len(argv) == 4 else None
    if not os.access(binary, os.X_OK):
        sys.stderr.write("not an executable: %s\n" % binary)
        return 2
    cases = []
    try:
        for name in sorted(os.listdir(cases_dir)):
            if name.endswith(".txt"):
                cases.extend(parse_case_file(os.path.join(cases_dir, name)))
    except (CaseError, OSError, UnicodeError) as error:
        sys.stderr.write("cannot read cases: %s\n" % error)
        return 2
    if name_filter is not None:
        cases = [c for c in cases if name_filter in c.name]
    seen = {}
    for case in cases:
        seen.setdefault((case.source, case.name), []).append(case.line_number)
    duplicates = ["%s: '%s' (lines %s)" % (src, name, ", ".join(map(str, lines)))
                  for (src, name), lines in seen.items() if len(lines) > 1]
    workers = max(1, min(8, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        reports = list(pool.map(lambda c: run_case(c, binary), cases))
    failed = 0
    for case, report in zip(cases, reports):
        if report is None:
            continue
        failed += 1
        sys.stdout.write("FAIL %s\n%s\n" % (case.where(), report))
    for duplicate in duplicates:
        sys.stdout.write("duplicate case name %s\n" % duplicate)
    sys.stdout.write("%d passed, %d failed\n" % (len(cases) - failed, failed))
    return 1 if failed or duplicates else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
