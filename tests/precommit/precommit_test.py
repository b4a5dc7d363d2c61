#!/usr/bin/env python3
"""The pre-commit hook end to end: Debian's pre-commit, installed as the git
hook of a scratch repository whose .pre-commit-config.yaml points at this
checkout at its current commit, with the built tarnwick first on PATH.
A commit of a file with a finding is refused and shows the finding; a
clean commit goes through.

The hook repository is this checkout at HEAD when .pre-commit-hooks.yaml
there is committed as it stands (a CI clone always is); otherwise, while
the file is being edited, a scratch repository holding the working copy
of the file stands in for it. git may only use local repositories here,
and pre-commit keeps its cache in the scratch directory.

Usage: precommit_test.py <tarnwick-binary> <source-dir>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TARNWICK = ""
SOURCE_DIR = ""
HOOKS_FILE = ".pre-commit-hooks.yaml"


def run(args, cwd, env, check=True):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (args, result.stdout.decode(), result.stderr.decode()))
    return result


def hook_repository(env, scratch):
    """(repo, rev) for the config: this checkout at HEAD, or a stand-in."""
    head = run(["git", "rev-parse", "HEAD"], SOURCE_DIR, env, check=False)
    committed = (head.returncode == 0
                 and run(["git", "ls-files", "--error-unmatch", HOOKS_FILE], SOURCE_DIR, env, check=False).returncode == 0
                 and run(["git", "diff", "--quiet", "HEAD", "--", HOOKS_FILE], SOURCE_DIR, env, check=False).returncode == 0)
    if committed:
        return SOURCE_DIR, head.stdout.decode().strip()
    sys.stderr.write("note: %s differs from HEAD; testing the working copy\n" % HOOKS_FILE)
    stand_in = os.path.join(scratch, "hooks")
    os.mkdir(stand_in)
    shutil.copy(os.path.join(SOURCE_DIR, HOOKS_FILE), stand_in)
    run(["git", "init", "-q"], stand_in, env)
    run(["git", "add", HOOKS_FILE], stand_in, env)
    run(["git", "commit", "-qm", "hooks"], stand_in, env)
    return stand_in, run(["git", "rev-parse", "HEAD"], stand_in, env).stdout.decode().strip()


class PreCommitHook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        home = os.path.join(cls.scratch, "home")
        os.mkdir(home)
        cls.env = dict(
            os.environ,
            PATH=os.path.dirname(TARNWICK) + os.pathsep + os.environ["PATH"],
            HOME=home,
            PRE_COMMIT_HOME=os.path.join(cls.scratch, "cache"),
            # No network: git may use local repositories only, and any
            # HTTP request would go to a closed local port.
            GIT_ALLOW_PROTOCOL="file",
            http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
            GIT_CONFIG_NOSYSTEM="1",
            GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@localhost",
            GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@localhost",
        )
        cls.env.pop("GIT_DIR", None)
        cls.env.pop("GIT_WORK_TREE", None)
        repo, rev = hook_repository(cls.env, cls.scratch)
        cls.project = os.path.join(cls.scratch, "project")
        os.mkdir(cls.project)
        with open(os.path.join(cls.project, ".pre-commit-config.yaml"), "w") as f:
            f.write("repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: tarnwick\n" % (repo, rev))
        # The settings at the top of the project apply to the staged files
        # below it, and make their paths relative to the top.
        with open(os.path.join(cls.project, "pyproject.toml"), "w") as f:
            f.write('[tool.tarnwick.per-file-ignores]\n"tests/*" = ["broad-object-parameter"]\n')
        run(["git", "init", "-q"], cls.project, cls.env)
        run(["git", "add", ".pre-commit-config.yaml", "pyproject.toml"], cls.project, cls.env)
        run(["git", "commit", "-qm", "config"], cls.project, cls.env)
        run(["pre-commit", "install"], cls.project, cls.env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def commit(self, files):
        for name, text in files.items():
            path = os.path.join(self.project, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        run(["git", "add", *files], self.project, self.env)
        result = run(["git", "commit", "-m", "change"], self.project, self.env, check=False)
        return result.returncode, result.stdout.decode() + result.stderr.decode()

    def test_commits_are_checked_by_the_hook(self):
        finding = "pkg/shapes.py:1:17: TWK001 Avoid `object` parameter `shape`; use a concrete value contract"
        cases = [
            # (files staged, commit succeeds, hook status, text shown)
            ({"pkg/shapes.py": "def area(shape: object) -> float: ...\n"}, False, "Failed", finding),
            ({"pkg/shapes.py": "def area(shape: int) -> float: ...\n"}, True, "Passed", None),
            ({"pkg/stubs.pyi": "def area(shape: object) -> float: ...\n"}, False, "Failed",
             "pkg/stubs.pyi:1:17: TWK001"),
            ({"pkg/stubs.pyi": "def area(shape: int) -> float: ...\n"}, True, "Passed", None),
            ({"tests/test_shapes.py": "def fake(shape: object) -> float: ...\n"}, True, "Passed", None),
            # Not Python: the hook does not run.
            ({"notes.txt": "def area(shape: object) -> float: ...\n"}, True, "Skipped", None),
        ]
        for files, succeeds, status, shown in cases:
            with self.subTest(files=sorted(files), status=status):
                code, output = self.commit(files)
                self.assertEqual(code == 0, succeeds, output)
                self.assertRegex(output, r"(?m)^tarnwick\.+(\(no files to check\))?%s$" % status)
                if shown:
                    self.assertIn(shown, output)
                else:
                    self.assertNotIn("TWK", output)


if __name__ == "__main__":
    TARNWICK, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
