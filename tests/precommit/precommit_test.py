#!/usr/bin/env python3
"""The pre-commit hooks end to end: Debian's pre-commit in a scratch
repository whose .pre-commit-config.yaml points at this checkout at its
current commit.

SystemHook: `tarnwick-system`, installed as the git hook, with the built
tarnwick first on PATH. A commit of a file with a finding is refused and
shows the finding; a clean commit goes through.

SelfInstallingHook: `tarnwick`, with no tarnwick on PATH. pre-commit builds
and installs the program into the hook's own environment from the
repository (offline: pip finds setuptools and wheel in Debian's
/usr/share/python-wheels), then refuses a file with a finding and passes
once it is fixed.

The configuration is the README's, with this checkout as `repo` at its
commit as `rev`; for `tarnwick-system` its one line changed.

The hook repository is this checkout at HEAD when what the hook uses (the
hooks file, or for the self-installing hook every file) is committed as it
stands, as in a CI clone; otherwise a scratch repository holding the
working copy stands in for it. git may only use local repositories here,
and pre-commit keeps its cache in the scratch directory.

Usage: precommit_test.py <tarnwick-binary> <source-dir> [TestClass...]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from working_tree import copy_working_tree, head_if_committed  # noqa: E402

TARNWICK = ""
SOURCE_DIR = ""
HOOKS_FILE = ".pre-commit-hooks.yaml"
FINDING = "pkg/shapes.py:1:17: TWK001 Avoid `object` parameter `shape`; use a concrete value contract"


def run(args, cwd, env, check=True, timeout=120):
    result = subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (args, result.stdout.decode(), result.stderr.decode()))
    return result


def hook_repository(env, scratch, whole_tree):
    """(repo, rev) for the config: this checkout at HEAD, or a stand-in
    holding the working copy of the hooks file (or of every file)."""
    head = head_if_committed(SOURCE_DIR, () if whole_tree else (HOOKS_FILE,))
    if head:
        return SOURCE_DIR, head
    sys.stderr.write("note: the working copy differs from HEAD; testing the working copy\n")
    stand_in = os.path.join(scratch, "hooks")
    if whole_tree:
        copy_working_tree(SOURCE_DIR, stand_in)
    else:
        os.mkdir(stand_in)
        shutil.copy(os.path.join(SOURCE_DIR, HOOKS_FILE), stand_in)
    run(["git", "init", "-q"], stand_in, env)
    run(["git", "add", "--all"], stand_in, env)
    run(["git", "commit", "-qm", "hooks"], stand_in, env)
    return stand_in, run(["git", "rev-parse", "HEAD"], stand_in, env).stdout.decode().strip()


def readme_config(repo, rev, hook_id):
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        readme = f.read()
    section = readme[readme.index("\n## pre-commit\n"):]
    config = section.split("```yaml\n", 1)[1].split("```", 1)[0]
    for placeholder in ("/path/to/tarnwick", "0123456789abcdef0123456789abcdef01234567", "- id: tarnwick\n"):
        assert config.count(placeholder) == 1, "README's pre-commit configuration: no %r" % placeholder
    return (config.replace("/path/to/tarnwick", repo).replace("0123456789abcdef0123456789abcdef01234567", rev)
            .replace("- id: tarnwick\n", "- id: %s\n" % hook_id))


class ScratchProject:
    """A scratch git repository using one hook of this repository, with
    settings at its top."""

    HOOK_ID = ""

    @classmethod
    def make_project(cls, path_dirs, extra_env=None, whole_tree=False):
        cls.scratch = tempfile.mkdtemp()
        home = os.path.join(cls.scratch, "home")
        os.mkdir(home)
        cls.env = dict(
            os.environ,
            PATH=os.pathsep.join(path_dirs),
            HOME=home,
            PRE_COMMIT_HOME=os.path.join(cls.scratch, "cache"),
            # No network: git may use local repositories only, and any
            # HTTP request would go to a closed local port.
            GIT_ALLOW_PROTOCOL="file",
            http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
            GIT_CONFIG_NOSYSTEM="1",
            GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@localhost",
            GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@localhost",
            **(extra_env or {}),
        )
        cls.env.pop("GIT_DIR", None)
        cls.env.pop("GIT_WORK_TREE", None)
        repo, rev = hook_repository(cls.env, cls.scratch, whole_tree)
        cls.project = os.path.join(cls.scratch, "project")
        os.mkdir(cls.project)
        with open(os.path.join(cls.project, ".pre-commit-config.yaml"), "w") as f:
            f.write(readme_config(repo, rev, cls.HOOK_ID))
        # The settings at the top of the project apply to the staged files
        # below it, and make their paths relative to the top.
        with open(os.path.join(cls.project, "pyproject.toml"), "w") as f:
            f.write('[tool.tarnwick.per-file-ignores]\n"tests/*" = ["broad-object-parameter"]\n')
        run(["git", "init", "-q"], cls.project, cls.env)
        run(["git", "add", ".pre-commit-config.yaml", "pyproject.toml"], cls.project, cls.env)
        run(["git", "commit", "-qm", "config"], cls.project, cls.env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def write(self, files):
        for name, text in files.items():
            path = os.path.join(self.project, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        run(["git", "add", *files], self.project, self.env)


class SystemHook(ScratchProject, unittest.TestCase):
    HOOK_ID = "tarnwick-system"

    @classmethod
    def setUpClass(cls):
        cls.make_project([os.path.dirname(TARNWICK), os.environ["PATH"]])
        run(["pre-commit", "install"], cls.project, cls.env)

    def commit(self, files):
        self.write(files)
        result = run(["git", "commit", "-m", "change"], self.project, self.env, check=False)
        return result.returncode, result.stdout.decode() + result.stderr.decode()

    def test_commits_are_checked_by_the_hook(self):
        cases = [
            # (files staged, commit succeeds, hook status, text shown)
            ({"pkg/shapes.py": "def area(shape: object) -> float: ...\n"}, False, "Failed", FINDING),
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


def dirs_without_tarnwick(path):
    return [d for d in path.split(os.pathsep) if d and not os.access(os.path.join(d, "tarnwick"), os.X_OK)]


class SelfInstallingHook(ScratchProject, unittest.TestCase):
    HOOK_ID = "tarnwick"

    @classmethod
    def setUpClass(cls):
        cls.make_project(dirs_without_tarnwick(os.environ["PATH"]), whole_tree=True, extra_env={
            "PIP_NO_INDEX": "1", "PIP_FIND_LINKS": "/usr/share/python-wheels",
            "PIP_DISABLE_PIP_VERSION_CHECK": "1",
            # ctest reserves four processors for this test.
            "CMAKE_BUILD_PARALLEL_LEVEL": os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or "4",
        })
        assert shutil.which("tarnwick", path=cls.env["PATH"]) is None

    def run_hooks(self):
        result = run(["pre-commit", "run", "--all-files"], self.project, self.env, check=False, timeout=1800)
        return result.returncode, result.stdout.decode() + result.stderr.decode()

    def test_hook_installs_itself_refuses_a_finding_and_passes_once_fixed(self):
        self.write({"pkg/shapes.py": "def area(shape: object) -> float: ...\n"})
        code, output = self.run_hooks()
        # pre-commit built the hook's environment itself, from the repository.
        self.assertIn("[INFO] Installing environment for ", output)
        self.assertEqual(code, 1, output)
        self.assertRegex(output, r"(?m)^tarnwick\.+Failed$")
        self.assertIn(FINDING, output)
        self.write({"pkg/shapes.py": "def area(shape: int) -> float: ...\n"})
        code, output = self.run_hooks()
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r"(?m)^tarnwick\.+Passed$")
        self.assertNotIn("Installing environment", output)


if __name__ == "__main__":
    TARNWICK, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
