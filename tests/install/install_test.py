#!/usr/bin/env python3
"""Installing: `cmake --install` into a staging prefix and the Debian
package unpacked into a scratch root both give a working executable (run on
the demo project), a man page that man renders without warnings and that
documents every option of the help, completions that the shells load, and
the rule pages that the language server's diagnostics link to. Debian's
lintian finds neither errors nor warnings in the package.

Usage: install_test.py <cmake> <cpack> <build-dir> <source-dir> <tarnwick-binary>
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from lsp_client import Client, path_uri  # noqa: E402

CMAKE = CPACK = BUILD_DIR = SOURCE_DIR = TARNWICK = ""

COMMON_FILES = {
    "bin/tarnwick",
    "share/bash-completion/completions/tarnwick",
    "share/fish/vendor_completions.d/tarnwick.fish",
    "share/doc/tarnwick/README.md",
}
# The language server links its diagnostics to the rule pages.
COMMON_FILES |= {"share/doc/tarnwick/rules/TWK00%d.md" % n for n in range(8)}
INSTALLED_FILES = COMMON_FILES | {"share/man/man1/tarnwick.1", "share/doc/tarnwick/LICENSE"}
# The package follows Debian's policy: the man page compressed, the licence
# in the copyright file, and a changelog.
PACKAGED_FILES = COMMON_FILES | {"share/man/man1/tarnwick.1.gz", "share/doc/tarnwick/copyright",
                                 "share/doc/tarnwick/changelog.gz"}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=120, **kwargs)


def files_under(root):
    return {os.path.relpath(os.path.join(d, name), root) for d, _, names in os.walk(root) for name in names}


# Options that `check --help` leaves out to keep its first text; the man
# page documents them all the same.
UNLISTED_OPTIONS = ["--output-file", "--statistics"]


def check_help_options():
    text = run([TARNWICK, "check", "--help"]).stdout.decode()
    return re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", text, re.M)


def output_formats():
    text = run([TARNWICK, "check", "--help"]).stdout.decode()
    return re.search(r"--output-format .*\[possible values: ([^\]]*)\]", text).group(1).split(", ")


class InstalledTree:
    """Checks shared by the staged install and the unpacked package."""

    def assert_runs_on_demo(self, binary):
        demo = os.path.join(SOURCE_DIR, "examples", "demo")
        expected = run([TARNWICK, "check", demo])
        installed = run([binary, "check", demo])
        self.assertEqual(expected.returncode, 1, expected.stderr)
        self.assertEqual((installed.returncode, installed.stdout, installed.stderr),
                         (expected.returncode, expected.stdout, expected.stderr))
        self.assertEqual(run([binary, "--version"]).stdout, b"tarnwick 0.1.0\n")

    def assert_man_page_renders(self, page):
        env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="100", LC_ALL="C.UTF-8")
        result = run(["man", "-l", page], env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        for heading in ("NAME", "SYNOPSIS", "COMMANDS", "OUTPUT FORMATS", "EXIT STATUS", "CONFIGURATION", "RULES"):
            self.assertRegex(text, r"(?m)^%s$" % heading)
        for option in check_help_options() + UNLISTED_OPTIONS:
            self.assertIn(option, text)
        formats = text[text.index("\nOUTPUT FORMATS\n"):text.index("\nEXIT STATUS\n")]
        for name in output_formats():
            self.assertRegex(formats, r"(?m)^\s+%s\b" % name)
        for code in ["TWK00%d" % i for i in range(8)]:
            self.assertRegex(text, r"(?m)^\s+%s " % code)
        # Option names stay ASCII and whole (no hyphenation, no Unicode dashes).
        self.assertNotIn("\u2010", text)
        self.assertNotIn("\u2212", text)
        with (gzip.open if page.endswith(".gz") else open)(page, "rb") as f:
            source = f.read()
        warnings = run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source)
        self.assertEqual(warnings.stderr, b"")

    def assert_server_links_rule_pages(self, binary, share):
        """The language server's diagnostics link to the installed pages."""
        pages = os.path.join(share, "doc", "tarnwick", "rules")
        for name in os.listdir(os.path.join(SOURCE_DIR, "docs", "rules")):
            with open(os.path.join(SOURCE_DIR, "docs", "rules", name), "rb") as source, \
                    open(os.path.join(pages, name), "rb") as installed:
                self.assertEqual(installed.read(), source.read(), name)
        with tempfile.TemporaryDirectory() as workspace:
            client = Client(binary)
            try:
                client.initialize(root=workspace)
                uri = path_uri(os.path.join(workspace, "a.py"))
                client.open(uri, "def f(x: object): ...\n")
                diagnostic, = client.diagnostics(uri, 1)
                self.assertEqual(diagnostic["codeDescription"], {"href": path_uri(os.path.join(pages, "TWK001.md"))})
                self.assertEqual(client.shutdown_and_exit(), 0)
            finally:
                client.kill()

    def assert_installed_tree_works(self, root, zsh_dir, man_page):
        """`root` is the prefix: bin, share and so on below it."""
        bin_dir = os.path.join(root, "bin")
        share = os.path.join(root, "share")
        self.assert_runs_on_demo(os.path.join(bin_dir, "tarnwick"))
        self.assert_server_links_rule_pages(os.path.join(bin_dir, "tarnwick"), share)
        self.assert_man_page_renders(os.path.join(share, "man", "man1", man_page))
        self.assert_bash_completion_loads(os.path.join(share, "bash-completion", "completions", "tarnwick"))
        self.assert_zsh_completion_autoloads(os.path.join(share, "zsh", zsh_dir))
        self.assert_fish_completion_loads(os.path.join(share, "fish", "vendor_completions.d"), bin_dir)

    def assert_bash_completion_loads(self, script):
        result = run(["bash", "--norc", "-c", 'source "$1"; complete -p tarnwick', "bash", script])
        self.assertEqual(result.stdout, b"complete -F _tarnwick tarnwick\n", result.stderr)

    def assert_zsh_completion_autoloads(self, directory):
        # compinit finds it on fpath by its #compdef line.
        program = 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[tarnwick]'
        result = run(["zsh", "-f", "-c", program, "zsh", directory], env=dict(os.environ, HOME=directory))
        self.assertEqual(result.stdout, b"_tarnwick\n", result.stderr)

    def assert_fish_completion_loads(self, directory, bin_dir):
        # fish loads a command's completions once the command is on PATH.
        program = 'set -p fish_complete_path $argv[1]; complete -C"tarnwick completions "'
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        result = run(["fish", "--no-config", "-c", program, directory], env=env)
        self.assertEqual({line.split(b"\t")[0] for line in result.stdout.splitlines()}, {b"bash", b"zsh", b"fish"})


class CmakeInstall(unittest.TestCase, InstalledTree):
    def test_install_into_a_staging_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            result = run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix])
            self.assertEqual(result.returncode, 0, result.stderr)
            # A local prefix gets zsh's site directory.
            self.assertEqual(files_under(prefix), INSTALLED_FILES | {"share/zsh/site-functions/_tarnwick"})
            self.assert_installed_tree_works(prefix, "site-functions", "tarnwick.1")


class DebianPackage(unittest.TestCase, InstalledTree):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        result = run([CPACK, "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", "DEB", "-B", cls.tmp])
        assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
        debs = [name for name in os.listdir(cls.tmp) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.tmp, debs[0])
        cls.root = os.path.join(cls.tmp, "root")
        result = run(["dpkg", "-x", cls.deb, cls.root])
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tarnwick")
        self.assertEqual(self.field("Version"), "0.1.0")
        self.assertRegex(self.field("Maintainer"), r"^.+ <[^@ ]+@[^@ ]+>$")
        description = self.field("Description").split("\n")
        self.assertGreater(len(description), 1, "no long description")
        # Depends come from the libraries the binary links, with versions.
        depends = {entry.split(" ")[0] for entry in self.field("Depends").split(", ")}
        self.assertLessEqual({"libc6", "libstdc++6", "libgcc-s1"}, depends)
        self.assertRegex(self.field("Depends"), r"libc6 \(>= [\d.]+\)")
        self.assertEqual(self.field("Suggests"), "bash-completion")

    def test_unpacked_package_works(self):
        usr = os.path.join(self.root, "usr")
        self.assertEqual(files_under(usr), PACKAGED_FILES | {"share/zsh/vendor-completions/_tarnwick"})
        self.assert_installed_tree_works(usr, "vendor-completions", "tarnwick.1.gz")

    def test_copyright_and_changelog(self):
        doc = os.path.join(self.root, "usr", "share", "doc", "tarnwick")
        with open(os.path.join(doc, "copyright")) as f:
            copyright_text = f.read()
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            licence = f.read().split("\n")
        holders = next(line for line in licence if line.startswith("Copyright (c) "))[len("Copyright (c) "):]
        self.assertIn("\nCopyright: %s\nLicense: Expat\n" % holders, copyright_text)
        # The whole licence text, as continuation lines of the License field.
        body = "\n".join(licence[licence.index("Copyright (c) " + holders) + 2:]).strip().split("\n")
        expected = "".join(" %s\n" % (line or ".") for line in body)
        self.assertTrue(copyright_text.endswith(expected), copyright_text)
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
            first_line = f.readline()
        self.assertEqual(first_line, "tarnwick (%s) unstable; urgency=medium\n" % self.field("Version"))

    def test_lintian_finds_no_errors_or_warnings(self):
        result = run(["lintian", "--fail-on", "error,warning", self.deb])
        tags = [line for line in result.stdout.decode().splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((result.returncode, tags), (0, []), result.stdout.decode() + result.stderr.decode())


if __name__ == "__main__":
    CMAKE, CPACK, BUILD_DIR, SOURCE_DIR, TARNWICK = sys.argv[1:6]
    BUILD_DIR, SOURCE_DIR, TARNWICK = map(os.path.abspath, (BUILD_DIR, SOURCE_DIR, TARNWICK))
    unittest.main(argv=sys.argv[:1], verbosity=2)
