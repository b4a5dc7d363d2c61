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


def check_example(source, name="example.py", config=None):
    """Concise output and status of a check of `source` as `name`, in a
    directory whose pyproject.toml is `config` (none when not given)."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
            f.write(source)
        if config is not None:
            with open(os.path.join(tmp, "pyproject.toml"), "w", encoding="utf-8") as f:
                f.write(config)
        result = run(["check", name], cwd=tmp)
    return result.stdout.decode(), result.stderr.decode(), result.returncode


def subsections(text):
    """(title, body) of each "### title" in `text`."""
    return re.findall(r"^### ([^\n]*)\n(.*?)(?=^### |\Z)", text, re.M | re.S)


def page_options(page):
    """{option name: its subsection} of a page's Options section."""
    options = section(page, "Options")
    if options is None:
        return {}
    return {re.fullmatch(r"`([a-z-]+)`", title.strip()).group(1): body for title, body in subsections(options)}


def toml_tables(text):
    """{table name: [keys set to true]} of a small TOML text of tables of
    booleans, the shape the option examples and the README use."""
    tables, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]")
            tables[current] = []
        elif "=" in line and current is not None:
            key, value = (part.strip() for part in line.split("=", 1))
            if value == "true":
                tables[current].append(key)
    return tables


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

    def test_option_examples_give_exactly_the_documented_findings(self):
        """Each option's flagged example is reported as shown with the option
        on, and its passing example passes with it and is reported without
        it, so that it shows what the option changes."""
        names = {code: name for code, name, _ in self.rules}
        for code in self.codes:
            for option, body in page_options(read_page(code)).items():
                with self.subTest(code=code, option=option):
                    blocks = fenced_blocks(body)
                    self.assertEqual([info for info, _ in blocks], ["toml", "python", "text", "python"])
                    (_, config), (_, flagged), (_, expected), (_, passing) = blocks
                    self.assertEqual(toml_tables(config), {"tool.tarnwick." + names[code]: [option]})
                    file_name = expected.split(":", 1)[0]
                    self.assertEqual(check_example(flagged, file_name, config), (expected, "", 1))
                    self.assertTrue(all(" %s " % code in line for line in expected.splitlines()), expected)
                    self.assertEqual(check_example(passing, file_name, config), ("", "", 0))
                    self.assertEqual(check_example(passing, file_name)[2], 1, "passes without the option too")

    def test_readme_lists_every_option_with_its_pages_help(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for code, name, _ in self.rules:
            for option, body in page_options(read_page(code)).items():
                with self.subTest(code=code, option=option):
                    help_text = re.match(r"\n\w+, default `\w+`\. (.*)\n", body).group(1)
                    row = "| `%s` | `%s` | %s |" % (name, option, help_text)
                    self.assertTrue(row in readme, "README lacks the row " + row)

    def test_readme_recommends_every_option_in_a_working_configuration(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        match = re.search(r"^### For typed codebases\n(.*?)(?=^##)", readme, re.M | re.S)
        self.assertIsNotNone(match, "README lacks the section For typed codebases")
        blocks = [body for info, body in fenced_blocks(match.group(1)) if info == "toml"]
        self.assertEqual(len(blocks), 1)
        recommended = toml_tables(blocks[0])
        names = {code: name for code, name, _ in self.rules}
        documented = {"tool.tarnwick." + names[code]: sorted(page_options(read_page(code)))
                      for code in names if page_options(read_page(code))}
        self.assertEqual({table: sorted(keys) for table, keys in recommended.items() if table != "tool.tarnwick"},
                         documented)
        self.assertIn('stub-files = "skip-contract-rules"', blocks[0])
        for options in documented.values():
            for option in options:
                self.assertIn("`%s`" % option, match.group(1), "no sentence on " + option)
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "pyproject.toml"), "w", encoding="utf-8") as f:
                f.write(blocks[0])
            result = run(["check", "."], cwd=tmp)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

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
