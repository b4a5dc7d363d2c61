#!/usr/bin/env python3
"""The rule pages under docs/rules against the built executable: every rule
has a page, `tarnwick rule` prints the page as written, and each page's
flagged example gives exactly the output the page shows while its passing
example gives none. The README's rule table links every page.

Usage: rule_docs_test.py <tarnwick-binary> <source-dir>
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

TARNWICK = ""
SOURCE_DIR = ""


def run(args, stdin=b"", cwd=None):
    return subprocess.run([TARNWICK, *args], input=stdin, capture_output=True, cwd=cwd, timeout=60)


def registry_rules():
    """(code, name, description) of every rule, as the SARIF log lists them."""
    result = run(["check", "--output-format", "sarif", "-"])
    log = json.loads(result.stdout)
    return [(r["id"], r["shortDescription"]["text"], r["fullDescription"]["text"])
            for r in log["runs"][0]["tool"]["driver"]["rules"]]


def page_path(code):
    return os.path.join(SOURCE_DIR, "docs", "rules", code + ".md")


def read_page(code):
    with open(page_path(code), encoding="utf-8") as f:
        return f.read()


def section(page, title):
    """The text under "## title" up to the next second-level heading."""
    match = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", page, re.M | re.S)
    return match.group(1) if match else None


def fenced_blocks(text):
    """(info string, body) of each fenced code block, in order."""
    return [(m.group(1), m.group(2)) for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S)]


def check_example(source):
    """Concise output and status of a default check of `source` as example.py,
    in a directory without configuration."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "example.py"), "w", encoding="utf-8") as f:
            f.write(source)
        result = run(["check", "example.py"], cwd=tmp)
    return result.stdout.decode(), result.stderr.decode(), result.returncode


class RulePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rules = registry_rules()
        cls.codes = ["TWK000"] + [code for code, _, _ in cls.rules]

    def test_every_rule_has_a_page_headed_by_its_code_name_and_description(self):
        for code, name, description in self.rules:
            with self.subTest(code=code):
                lines = read_page(code).split("\n")
                self.assertEqual(lines[0], "# %s %s" % (code, name))
                self.assertEqual(lines[2], description)
        self.assertEqual(sorted(n for n in os.listdir(os.path.dirname(page_path("TWK000"))) if n.endswith(".md")),
                         sorted(code + ".md" for code in self.codes))

    def test_rule_command_prints_the_page_by_code_or_name(self):
        names = {code: name for code, name, _ in self.rules}
        for code in self.codes:
            page = read_page(code).encode()
            spellings = [code, code.lower(), " %s " % code] + ([names[code]] if code in names else [])
            for spelling in spellings:
                with self.subTest(rule=spelling):
                    result = run(["rule", spelling])
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(result.stdout, page)

    def test_rule_all_prints_every_page_in_code_order(self):
        result = run(["rule", "--all"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), "\n".join(read_page(code) for code in self.codes))

    def test_examples_give_exactly_the_documented_findings(self):
        for code in self.codes:
            with self.subTest(code=code):
                example = section(read_page(code), "Example")
                self.assertIsNotNone(example, "no Example section")
                blocks = fenced_blocks(example)
                self.assertEqual([info for info, _ in blocks], ["python", "text", "python"])
                (_, flagged), (_, expected), (_, passing) = blocks
                self.assertEqual(check_example(flagged), (expected, "", 1))
                self.assertTrue(all(" %s " % code in line for line in expected.splitlines()), expected)
                self.assertEqual(check_example(passing), ("", "", 0))

    def test_every_page_has_the_sections_a_reader_looks_for(self):
        for code in self.codes:
            page = read_page(code)
            for title in ("What it flags", "Why it matters", "Example", "Suppressing it", "Related settings"):
                with self.subTest(code=code, section=title):
                    self.assertTrue(section(page, title), "missing or empty")

    def test_readme_rule_table_links_every_page(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for code, name, description in self.rules:
            with self.subTest(code=code):
                row = "| [%s](docs/rules/%s.md) | `%s` | %s |" % (code, code, name, description)
                self.assertTrue(row in readme, "README lacks the row " + row)


if __name__ == "__main__":
    TARNWICK, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
