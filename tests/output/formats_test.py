#!/usr/bin/env python3
"""The output formats read by their consumers' rules, through the built
executable: the JUnit report validated by xmllint against a JUnit schema,
the GitLab fingerprints across edits of a real tree, the colour of the
`full` format on a real terminal, and the README's CI snippets.

Usage: formats_test.py <tarnwick-binary> <junit-xsd>
"""

import json
import os
import pty
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import yaml

TARNWICK = ""
JUNIT_XSD = ""

FINDINGS = "import typing\ndef f(x: object, y: object): ...\nv = typing.cast(int, 3)\n"


def run(args, cwd, **kwargs):
    return subprocess.run([TARNWICK, "check", *args], capture_output=True, cwd=cwd, timeout=60, **kwargs)


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name) if isinstance(name, str) else name)
        with open(path, "wb") as f:
            f.write(text.encode())


class Junit(Tree):
    # Names that need escaping in XML, or that XML cannot hold at all.
    NAMES = ["a<&>\"'.py", "caf\u00e9 \u6f22.py", "esc\x1b[31m\x01.py", "tab\t.py", b"bad\xff.py",
             "nonchar\ufffe.py", "]]>.py"]

    def validate(self, xml_bytes):
        result = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_XSD, "-"], input=xml_bytes,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace") + xml_bytes.decode(errors="replace"))
        return ElementTree.fromstring(xml_bytes)

    def test_reports_validate_and_hold_the_concise_lines(self):
        for name in self.NAMES:
            self.write(name, FINDINGS)
        self.write("syntax.py", "x = (\u00e9 <&\n")
        self.write("clean.py", "x: int = 1\n")
        result = run(["--output-format", "junit", "."], self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        root = self.validate(result.stdout)

        suites = root.findall("testsuite")
        self.assertEqual(len(suites), len(self.NAMES) + 1)  # the clean file has no suite
        total = 0
        for suite in suites:
            cases = suite.findall("testcase")
            self.assertEqual(int(suite.get("tests")), len(cases))
            self.assertEqual(int(suite.get("failures")), len(cases))
            for case in cases:
                self.assertEqual(case.get("file"), suite.get("name"))
                self.assertEqual(len(case.findall("failure")), 1)
            total += len(cases)
        self.assertEqual(int(root.get("tests")), total)
        self.assertEqual(int(root.get("failures")), total)

        # Each failure reads as the concise line, escapes and all (the
        # noncharacter, which XML forbids, is written as an escape; bytes
        # that are not UTF-8 become U+FFFD).
        concise = run(["."], self.dir).stdout.decode("utf-8", errors="replace").replace("\ufffe", "\\ufffe")
        failures = [failure.text for failure in root.iter("failure")]
        self.assertEqual(failures, concise.splitlines())

    def test_empty_and_written_to_a_file(self):
        self.write("clean.py", "x: int = 1\n")
        result = run(["--output-format", "junit", "."], self.dir)
        self.assertEqual(result.returncode, 0)
        root = self.validate(result.stdout)
        self.assertEqual((root.get("tests"), root.get("failures"), len(root)), ("0", "0", 0))

        self.write("a.py", FINDINGS)
        result = run(["--output-format", "junit", "--output-file", "report.xml", "."], self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", b""))
        with open(os.path.join(self.dir, "report.xml"), "rb") as f:
            self.assertEqual(int(self.validate(f.read()).get("tests")), 3)


class Gitlab(Tree):
    def report(self, *args, **kwargs):
        result = run(["--output-format", "gitlab", *args], self.dir, **kwargs)
        self.assertEqual(result.returncode, 1, result.stderr)
        return json.loads(result.stdout)

    def test_fingerprints_survive_unrelated_edits(self):
        self.write("a.py", FINDINGS)
        self.write("b.py", "def f(x: object): ...\n")
        before = {(issue["location"]["path"], issue["fingerprint"]) for issue in self.report(".")}
        self.assertEqual(len(before), 4)  # x and y differ in text; b.py's x in path

        # Lines added above and between, a new finding, another file changed.
        self.write("a.py", "import os\n\n" + FINDINGS.replace("def f", "\n\ndef f") + "def g(z: object): ...\n")
        self.write("b.py", "# a comment\ndef f(x: object): ...\n")
        after = {(issue["location"]["path"], issue["fingerprint"]) for issue in self.report(".")}
        self.assertEqual(len(after), 5)
        self.assertLess(before, after)

        # Standard input is read again from the copy kept of it.
        piped = self.report("--stdin-filename", "a.py", "-", input=FINDINGS.encode())
        self.assertEqual({("a.py", issue["fingerprint"]) for issue in piped},
                         {entry for entry in before if entry[0] == "a.py"})

    def test_identical_findings_get_distinct_fingerprints(self):
        self.write("a.py", "def f(x: object): ...\n" * 3)
        prints = [issue["fingerprint"] for issue in self.report("a.py")]
        self.assertEqual(len(set(prints)), 3)


def on_terminal(args, cwd, env):
    """Runs with standard output on a pseudo-terminal; returns its text."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(TARNWICK, [TARNWICK, "check", *args], env)
    output = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    return output


class FullColour(Tree):
    def test_colour_follows_the_terminal_and_the_environment(self):
        self.write("a.py", FINDINGS)
        base = {key: value for key, value in os.environ.items() if key not in ("NO_COLOR", "FORCE_COLOR")}
        base["TERM"] = "xterm"
        cases = [
            (True, {}, True),
            (False, {}, False),
            (True, {"NO_COLOR": "1"}, False),
            (False, {"FORCE_COLOR": "1"}, True),
            (True, {"NO_COLOR": "1", "FORCE_COLOR": "1"}, False),
            (True, {"TERM": "dumb"}, False),
        ]
        for terminal, extra, coloured in cases:
            with self.subTest(terminal=terminal, env=extra):
                env = base | extra
                args = ["--output-format", "full", "a.py"]
                if terminal:
                    output = on_terminal(args, self.dir, env)
                else:
                    output = run(args, self.dir, env=env).stdout
                self.assertEqual(b"\x1b[" in output, coloured, output)
                self.assertIn(b"Found 3 problems: 2 TWK001, 1 TWK004", output)

    def test_a_file_is_never_coloured_unless_forced(self):
        self.write("a.py", FINDINGS)
        env = {key: value for key, value in os.environ.items() if key not in ("NO_COLOR", "FORCE_COLOR")}
        on_terminal(["--output-format", "full", "--output-file", "out.txt", "a.py"], self.dir, env)
        with open(os.path.join(self.dir, "out.txt"), "rb") as f:
            self.assertNotIn(b"\x1b", f.read())


class ReadmeSnippets(Tree):
    def test_ci_snippets_parse_and_their_commands_run(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            blocks = re.findall(r"```yaml\n(.*?)```", f.read(), re.S)
        commands = []
        for block in blocks:
            yaml.safe_load(block)
            # Commented alternatives too: they are meant to be uncommented.
            commands += re.findall(r"^[\s#-]*(?:run: )?tarnwick (check .*)$", block, re.M)
        self.assertGreaterEqual(len([c for c in commands if "github" in c]), 1)
        self.assertGreaterEqual(len([c for c in commands if "gitlab" in c]), 1)
        self.write("a.py", FINDINGS)
        for command in commands:
            with self.subTest(command=command):
                result = subprocess.run([TARNWICK, *shlex.split(command)], capture_output=True, cwd=self.dir,
                                        timeout=60)
                self.assertEqual((result.returncode, result.stderr), (1, b""))
                target = re.search(r"--output-file (\S+)", command)
                if target:
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(os.path.getsize(os.path.join(self.dir, target.group(1))) > 0)


if __name__ == "__main__":
    TARNWICK, JUNIT_XSD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
