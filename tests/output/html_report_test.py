#!/usr/bin/env python3
"""The html format read by real HTML tools, through the built executable:
reports of a tree with a finding of every rule and of hostile names and
sources pass `tidy -errors` and html5lib's strict parser, and once parsed,
every name, message and source text is the text it was (the concise
format's escapes for what cannot be seen), nothing of it became an element,
and the same run makes the same bytes. A report of the whole standard
library (when it is on this machine) passes both too.

Usage: html_report_test.py <tarnwick-binary>   (Debian's python3, for html5lib)
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import html5lib

TARNWICK = ""
STDLIB = os.path.expanduser("~/.pyenv/versions/3.13.0/lib/python3.13")

# A finding of every rule and a syntax error.
EVERY_RULE = """\
import json
from typing import Any, TypedDict, cast


def f(x: object, y: dict[str, Any]) -> None: ...


z: Any = 1
v = cast(int, z)
w = 1  # type: ignore


class Row(TypedDict):
    cell: Any


def load(text: str) -> Row:
    return json.loads(text)


bad = (
"""

# Source text that would be markup, script or reordered text if it were
# not escaped, with a form feed, a tab and text that is not ASCII.
HOSTILE_SOURCE = (
    "# </pre></template></details><script>alert(1)</script><!-- &amp; \"q\" 'a'\n"
    "\f\tdef g(a: object) -> None: ...  # \u202eevil\u2066 caf\u00e9 \U0001F600\r\n"
    "s = '\u200f'\n"
)
HOSTILE_NAMES = ["<b>x.py", "a&b \"q\" 'c'.py", "bidi\u202e.py", "esc\x1b[31m.py", b"bad\xff.py"]


def run(args, cwd, **kwargs):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    return subprocess.run([TARNWICK, "check", *args], capture_output=True, cwd=cwd, timeout=120, env=env, **kwargs)


# The concise format's escapes of what a reader cannot see (output.h).
def visible(text):
    out = []
    for c in text:
        o = ord(c)
        if c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif (o < 0x20 and c != "\t") or 0x7F <= o <= 0x9F:
            out.append("\\x%02x" % o)
        elif o in (0x2028, 0x2029, 0x061C, 0x200E, 0x200F) or 0x202A <= o <= 0x202E or 0x2066 <= o <= 0x2069:
            out.append("\\u%04x" % o)
        else:
            out.append(c)
    return "".join(out)


def text_of(element):
    return "".join(element.itertext())


def by_class(root, tag, name):
    return [e for e in root.iter(tag) if name in (e.get("class") or "").split()]


class HtmlReport(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.dir, "pkg"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        name = os.fsencode(name)
        with open(os.path.join(os.fsencode(self.dir), b"pkg", name), "wb") as f:
            f.write(text.encode())

    def validate(self, html):
        tidy = subprocess.run(["tidy", "-errors", "-quiet", "-utf8"], input=html, capture_output=True, timeout=300)
        self.assertEqual((tidy.returncode, tidy.stderr.decode(errors="replace")), (0, ""))
        parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
        return parser.parse(html)

    def test_every_rule_and_hostile_texts_validate_and_stay_text(self):
        self.write("rules.py", EVERY_RULE)
        for name in HOSTILE_NAMES:
            self.write(name, HOSTILE_SOURCE)
        report = run(["--output-format", "html", "."], self.dir)
        self.assertEqual(report.returncode, 1, report.stderr)
        root = self.validate(report.stdout)
        concise = run(["."], self.dir).stdout.decode().splitlines()

        # One script, the page's; nothing else from the tree is an element.
        self.assertEqual(len(list(root.iter("script"))), 1)
        for tag in ("b", "img", "iframe", "object", "embed", "link", "base", "form"):
            self.assertEqual(list(root.iter(tag)), [], tag)
        self.assertEqual(len(list(root.iter("template"))), 1 + len(HOSTILE_NAMES))

        # Each file section shows the path and the messages as the concise
        # format does (code spans without their backticks).
        expected = {}
        for line in concise:
            path, line_number, column, rest = line.split(":", 3)
            code, message = rest.strip().split(" ", 1)
            expected.setdefault(path, []).append((f"{line_number}:{column}", code, message.replace("`", "")))
        sections = by_class(root, "details", "file")
        self.assertEqual(len(sections), len(expected))
        for section in sections:
            path = text_of(by_class(section, "span", "path")[0])
            findings = [(text_of(by_class(li, "a", "loc")[0]) if by_class(li, "a", "loc") else "?",
                         text_of(by_class(li, "a", "code")[0]), text_of(by_class(li, "span", "msg")[0]))
                        for li in by_class(section, "ul", "findings")[0].iter("li")]
            self.assertEqual(findings, expected[path], path)
            # The source is the file's text: its lines, their breaks as LF;
            # a point marker is no part of it.
            for point in by_class(section, "mark", "pt"):
                point.text = ""
            lines = [text_of(line) for line in by_class(section, "span", "l")]
            source = EVERY_RULE if path == "pkg/rules.py" else HOSTILE_SOURCE
            shown = [visible(line) + "\n" for line in source.replace("\r\n", "\n").split("\n")[:-1]]
            if path == "pkg/rules.py":
                shown.append("\n")  # the syntax error points past the last line break
            self.assertEqual(lines, shown, path)

        # Every rule's page is in the report, and each finding links to it.
        pages = {e.get("id") for e in by_class(root, "details", "rule")}
        self.assertEqual(pages, {f"rule-TWK00{i}" for i in range(8)})
        links = {a.get("href") for a in by_class(root, "a", "code")}
        self.assertTrue(links <= {"#" + page for page in pages}, links)

        # The same run makes the same page.
        self.assertEqual(run(["--output-format", "html", "."], self.dir).stdout, report.stdout)

    def test_a_clean_tree_validates_too(self):
        self.write("ok.py", "x: int = 1\n")
        report = run(["--output-format", "html", "."], self.dir)
        self.assertEqual(report.returncode, 0, report.stderr)
        root = self.validate(report.stdout)
        self.assertEqual(by_class(root, "details", "file"), [])

    def test_standard_library(self):
        if not os.path.isdir(STDLIB):
            self.skipTest(f"no standard library at {STDLIB}")
        report = run(["--output-format", "html", "--exit-zero", "--exclude", "test/tokenizedata/bad*", "."], STDLIB)
        self.assertEqual(report.returncode, 0, report.stderr)
        root = self.validate(report.stdout)
        findings = sum(1 for _ in root.iter("li") if _.get("data-code"))
        concise = run(["--exit-zero", "--exclude", "test/tokenizedata/bad*", "."], STDLIB).stdout.decode().splitlines()
        self.assertEqual(findings, len(concise))
        total = [e for e in root.iter("div") if e.get("data-total") == "files"][0]
        files = sum(1 for _, _, names in os.walk(STDLIB) for n in names if n.endswith((".py", ".pyi")))
        self.assertLessEqual(int(text_of(by_class(total, "span", "value")[0]).replace(",", "")), files)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    TARNWICK = os.path.realpath(sys.argv.pop(1))
    unittest.main()
