#!/usr/bin/env python3
"""The shell completion scripts, loaded into the real shells: bash through
its completion function, fish through `complete -C`, zsh on a terminal.
Every option of `tarnwick check --help` (and the options that it leaves
out) and every value it lists must be offered, and the scripts generated for installing must be the ones that
`tarnwick completions SHELL` prints.

Usage: completions_test.py <tarnwick-binary> <generated-files-dir>
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TARNWICK = ""
GENERATED_DIR = ""
INSTALLED_NAMES = {"bash": "tarnwick.bash", "zsh": "_tarnwick", "fish": "tarnwick.fish"}
FORMATS = {"concise", "json", "sarif", "github", "gitlab", "junit", "full", "html"}
# Options that `check --help` leaves out to keep its first text; they are
# completed all the same.
UNLISTED_OPTIONS = {"--output-file": [], "--statistics": [], "--add-noqa": [], "--update-baseline": []}


def script(shell):
    result = subprocess.run([TARNWICK, "completions", shell], capture_output=True, check=True, timeout=30)
    return result.stdout.decode()


def check_help():
    """The long options of `check` and the possible values of each."""
    text = subprocess.run([TARNWICK, "check", "--help"], capture_output=True, check=True, timeout=30).stdout.decode()
    options = {}
    for match in re.finditer(r"^\s+(?:-\w, )?(--[\w-]+)(.*)$", text, re.M):
        values = re.search(r"\[possible values: ([^\]]*)\]", match.group(2))
        options[match.group(1)] = values.group(1).split(", ") if values else []
    return options


def bash_complete(script_path, words, cwd):
    """COMPREPLY for the command line `words`, the last word being completed."""
    program = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarnwick; printf "%s\\n" "${COMPREPLY[@]}"'
    result = subprocess.run(["bash", "--norc", "-c", program, "bash", script_path, *words],
                            capture_output=True, cwd=cwd, timeout=30)
    assert result.returncode == 0 and not result.stderr, result.stderr
    return set(filter(None, result.stdout.decode().split("\n")))


def fish_complete(script_path, line, cwd):
    program = 'source $argv[1]; complete -C"$argv[2]"'
    result = subprocess.run(["fish", "--no-config", "-c", program, script_path, line],
                            capture_output=True, cwd=cwd, timeout=30)
    assert result.returncode == 0 and not result.stderr, result.stderr
    return {entry.split("\t")[0] for entry in result.stdout.decode().split("\n") if entry}


class ZshTerminal:
    """An interactive zsh on a terminal whose fpath holds the script; one
    shell for all cases, since compinit takes a while."""

    # zle switches bracketed paste on once it reads the line: typing
    # earlier may lose characters.
    PROMPT = b"PROMPT> \x1b[?2004h"

    def __init__(self, fpath_dir, timeout=20):
        self.timeout = timeout
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe("zsh", ["zsh", "-f", "-i"], {"TERM": "dumb", "PATH": os.environ["PATH"], "HOME": fpath_dir})
        self.output = b""
        self.cases = 0
        # The quotes keep the echoed command from matching the prompt.
        self.send("PS1='PROMPT''> '; fpath=(%s $fpath); autoload -Uz compinit; compinit -u -D; LISTMAX=0\n" % fpath_dir)
        self.read_until(lambda text: self.PROMPT in text)

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, done):
        start = len(self.output)
        end = time.time() + self.timeout
        while time.time() < end and not done(self.output[start:]):
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    break
        return self.output[start:]

    def complete(self, line, expected):
        """Types `line` and a tab; returns the screen text once every expected
        word shows (or at the timeout), then clears the line."""
        self.send(line + "\t")
        screen = self.read_until(lambda text: all(word.encode() in text for word in expected))
        # Keys are read in order: once the marker shows, the next case's
        # screen holds nothing of this one.
        self.cases += 1
        marker = "done%d" % self.cases
        self.send("\x15" + marker)  # ^U clears the line
        self.read_until(lambda text: marker.encode() in text)
        self.send("\x15")
        return screen.decode(errors="replace")

    def close(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class Completions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.paths = {}
        for shell, name in INSTALLED_NAMES.items():
            cls.paths[shell] = os.path.join(cls.tmp, name)
            with open(cls.paths[shell], "w", encoding="utf-8") as f:
                f.write(script(shell))
        # A small tree for path completion.
        os.mkdir(os.path.join(cls.tmp, "project"))
        for name in ("pyproject.toml", "app.py"):
            open(os.path.join(cls.tmp, "project", name), "w").close()
        cls.project = os.path.join(cls.tmp, "project")
        cls.options = check_help() | UNLISTED_OPTIONS

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_installed_scripts_are_the_printed_ones(self):
        for shell, name in INSTALLED_NAMES.items():
            with self.subTest(shell=shell), open(os.path.join(GENERATED_DIR, name), encoding="utf-8") as f:
                self.assertEqual(f.read(), script(shell))

    def test_bash_registers_the_function(self):
        result = subprocess.run(["bash", "--norc", "-c", 'source "$1"; complete -p tarnwick', "bash", self.paths["bash"]],
                                capture_output=True, timeout=30)
        self.assertEqual(result.stdout.decode(), "complete -F _tarnwick tarnwick\n")

    def test_bash_completes_commands_options_values_and_paths(self):
        cases = [
            (["tarnwick", ""], {"check", "rule", "completions", "server", "help"}),
            (["tarnwick", "-"], {"-h", "--help", "-V", "--version"}),
            (["tarnwick", "check", "--output-format", ""], FORMATS),
            # "=" is a word of its own where it breaks words ...
            (["tarnwick", "check", "--output-format", "=", "j"], {"json", "junit"}),
            (["tarnwick", "check", "--output-format", "=", ""], FORMATS),
            # ... and part of the word where it does not.
            (["tarnwick", "check", "--output-format=s"], {"--output-format=sarif"}),
            (["tarnwick", "check", "--exit-zero", "--out"], {"--output-format", "--output-file"}),
            (["tarnwick", "check", "--output-file", "py"], {"pyproject.toml"}),
            (["tarnwick", "check", "--select", "unsafe-c"], {"unsafe-cast"}),
            (["tarnwick", "check", "--ignore", "TWK00"], {"TWK00%d" % i for i in range(8)}),
            (["tarnwick", "check", "--config", "py"], {"pyproject.toml"}),
            (["tarnwick", "check", "--select", "TWK001", "a"], {"app.py"}),
            (["tarnwick", "check", "--exclude", ""], set()),
            (["tarnwick", "rule", "twk"], set()),
            (["tarnwick", "rule", "TWK00"], {"TWK00%d" % i for i in range(8)}),
            (["tarnwick", "rule", "-"], {"--all", "-h", "--help"}),
            (["tarnwick", "completions", ""], {"bash", "zsh", "fish"}),
            (["tarnwick", "help", "c"], {"check", "completions"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(bash_complete(self.paths["bash"], words, self.project), expected)

    def test_bash_offers_every_option_and_value_of_the_help(self):
        self.assertIn("--output-format", self.options)
        offered = bash_complete(self.paths["bash"], ["tarnwick", "check", "-"], self.project)
        self.assertEqual(offered, set(self.options) | {"-h"})
        for option, values in self.options.items():
            if values:
                with self.subTest(option=option):
                    self.assertEqual(bash_complete(self.paths["bash"], ["tarnwick", "check", option, ""], self.project),
                                     set(values))

    def test_fish_completes_commands_options_values_and_paths(self):
        cases = [
            ("tarnwick ", {"check", "rule", "completions", "server", "help"}),
            ("tarnwick check --output-format ", FORMATS),
            ("tarnwick check --output-format=j", {"--output-format=json", "--output-format=junit"}),
            ("tarnwick check --sel", {"--select"}),
            ("tarnwick check a", {"app.py"}),
            ("tarnwick rule unsafe-c", {"unsafe-cast"}),
            ("tarnwick completions ", {"bash", "zsh", "fish"}),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(fish_complete(self.paths["fish"], line, self.project), expected)
        offered = fish_complete(self.paths["fish"], "tarnwick check --", self.project)
        self.assertEqual(offered, set(self.options))

    def test_zsh_completes_commands_options_and_values(self):
        fpath = os.path.dirname(self.paths["zsh"])
        cases = [
            ("tarnwick ", ["check", "rule", "completions", "server", "help"]),
            ("tarnwick check --output-format ", sorted(FORMATS)),
            ("tarnwick check --", sorted(self.options)),
            ("tarnwick rule unsafe-c", ["unsafe-cast "]),
            ("tarnwick completions ", ["bash", "zsh", "fish"]),
        ]
        terminal = ZshTerminal(fpath)
        try:
            for line, expected in cases:
                with self.subTest(line=line):
                    screen = terminal.complete(line, expected)
                    for word in expected:
                        self.assertIn(word, screen)
        finally:
            terminal.close()


if __name__ == "__main__":
    TARNWICK, GENERATED_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
