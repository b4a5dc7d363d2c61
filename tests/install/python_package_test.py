#!/usr/bin/env python3
"""The Python package with the real tools, offline: pip finds setuptools and
wheel in Debian's /usr/share/python-wheels and nothing else.

- `pip wheel --no-deps .` in a clean copy of the checkout builds one wheel,
  once for the whole run: its name and tag, its entries (the program, what
  `cmake --install` puts under share/, the Python module, no build tree) and
  its metadata.
- `pip install .` from the same copy (build isolation on; its CMake tree is
  reused) into a fresh virtual environment: the installed program and
  `python -m tarnwick` behave as the built program; the data lands under
  the environment's share/, where the language server finds the rule
  pages; a missing program is one error line; an editable install is
  refused.
- `pip uninstall` of the wheel removes every file it installed.
- The source distribution holds what CMake needs to configure.
- A build without a compiler or without toml++ fails with CMake's message.

Debian's python3 runs pip and the environments, as on CI, whatever python3
comes first on PATH.

Usage: python_package_test.py <tarnwick-binary> <cmake> <build-dir> <source-dir>
"""

import email.parser
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

TESTS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path[:0] = [os.path.join(TESTS_DIR, "support"), os.path.join(TESTS_DIR, "server")]
from lsp_client import Client, path_uri  # noqa: E402
from working_tree import copy_working_tree  # noqa: E402

TARNWICK = CMAKE = BUILD_DIR = SOURCE_DIR = ""
SYSTEM_PYTHON = "/usr/bin/python3"
SCRATCH = COPY = WHEEL = ""
STAGED = set()  # files of `cmake --install` of the build tree, relative to the prefix
STAGED_DIR = ""


def run(args, cwd=None, env=None, stdin=b"", timeout=120):
    return subprocess.run(args, cwd=cwd, env=env, input=stdin, capture_output=True, timeout=timeout)


def files_under(root):
    return {os.path.relpath(os.path.join(d, name), root) for d, _, names in os.walk(root) for name in names}


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def offline_env(**changes):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PIP_") and k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    env.update(PIP_NO_INDEX="1", PIP_FIND_LINKS="/usr/share/python-wheels", PIP_DISABLE_PIP_VERSION_CHECK="1",
               PIP_NO_CACHE_DIR="1", HOME=os.path.join(SCRATCH, "home"))
    # ctest reserves four processors for this test.
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    env.update(changes)
    return env


def pip_wheel(source, wheel_dir, **env_changes):
    return run([SYSTEM_PYTHON, "-m", "pip", "wheel", "--no-deps", "--wheel-dir", wheel_dir, "."],
               cwd=source, env=offline_env(**env_changes), timeout=1800)


def output_of(result):
    return result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def make_venv(name):
    venv = os.path.join(SCRATCH, name)
    result = run([SYSTEM_PYTHON, "-m", "venv", venv], env=offline_env())
    assert result.returncode == 0, output_of(result)
    return venv


def setUpModule():
    global SCRATCH, COPY, WHEEL, STAGED, STAGED_DIR
    SCRATCH = tempfile.mkdtemp()
    os.mkdir(os.path.join(SCRATCH, "home"))
    STAGED_DIR = os.path.join(SCRATCH, "staged")
    result = run([CMAKE, "--install", BUILD_DIR, "--prefix", STAGED_DIR])
    assert result.returncode == 0, output_of(result)
    STAGED = files_under(STAGED_DIR)
    COPY = os.path.join(SCRATCH, "source")
    copy_working_tree(SOURCE_DIR, COPY)
    wheel_dir = os.path.join(SCRATCH, "wheels")
    result = pip_wheel(COPY, wheel_dir)
    assert result.returncode == 0, output_of(result)
    wheels = os.listdir(wheel_dir)
    assert len(wheels) == 1, wheels
    WHEEL = os.path.join(wheel_dir, wheels[0])


def tearDownModule():
    shutil.rmtree(SCRATCH)


VERSION = ""
DIST = ""  # the wheel's directory prefix: tarnwick-<version>


class Wheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(WHEEL)
        cls.names = set(cls.zip.namelist())

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def test_name_carries_the_version_and_this_platform(self):
        platform = run([SYSTEM_PYTHON, "-c", "import sysconfig; print(sysconfig.get_platform())"]).stdout
        platform = platform.decode().strip().replace("-", "_").replace(".", "_")
        self.assertEqual(os.path.basename(WHEEL), "%s-py3-none-%s.whl" % (DIST, platform))
        wheel_file = self.zip.read(DIST + ".dist-info/WHEEL").decode()
        self.assertIn("\nRoot-Is-Purelib: false\n", wheel_file)
        self.assertIn("\nTag: py3-none-%s\n" % platform, wheel_file)

    def test_entries_are_the_program_its_data_and_the_module(self):
        self.assertEqual({name for name in STAGED if name.startswith("bin/")}, {"bin/tarnwick"})
        data = {"%s.data/data/%s" % (DIST, name) for name in STAGED if not name.startswith("bin/")}
        module = {"tarnwick/__init__.py", "tarnwick/__main__.py", "tarnwick/py.typed"}
        metadata = {"%s.dist-info/%s" % (DIST, name) for name in ("LICENSE", "METADATA", "WHEEL", "top_level.txt",
                                                                   "RECORD")}
        script = DIST + ".data/scripts/tarnwick"
        self.assertEqual(self.names, data | module | metadata | {script})
        info = self.zip.getinfo(script)
        self.assertTrue(info.external_attr >> 16 & 0o111, "the program is not executable")
        self.assertEqual(self.zip.read(script)[:4], b"\x7fELF")
        for name in data:
            with self.subTest(name=name):
                staged = read(os.path.join(STAGED_DIR, name.split("/data/", 1)[1]), "rb")
                self.assertEqual(self.zip.read(name), staged)

    def test_metadata(self):
        fields = email.parser.Parser().parsestr(self.zip.read(DIST + ".dist-info/METADATA").decode())
        self.assertEqual(fields["Name"], "tarnwick")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Summary"], "A fast, standalone linter for opinionated Python type-escape checks.")
        self.assertEqual(fields["License"], "MIT")
        self.assertTrue(fields["Requires-Python"])
        self.assertLessEqual({"Environment :: Console", "Topic :: Software Development :: Quality Assurance",
                              "Typing :: Typed", "License :: OSI Approved :: MIT License"},
                             set(fields.get_all("Classifier")))
        # There is no public address to name.
        self.assertEqual([key for key in fields.keys() if key in ("Home-page", "Project-URL", "Download-URL")], [])
        self.assertEqual(fields["Description-Content-Type"], "text/markdown")
        self.assertEqual(fields.get_payload(), read(os.path.join(SOURCE_DIR, "README.md")))
        self.assertEqual(self.zip.read(DIST + ".dist-info/LICENSE").decode(), read(os.path.join(SOURCE_DIR, "LICENSE")))


class InstalledInVenv(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.venv = make_venv("venv")
        cls.python = os.path.join(cls.venv, "bin", "python")
        cls.program = os.path.join(cls.venv, "bin", "tarnwick")
        # As the README says, from a clone.
        result = run([os.path.join(cls.venv, "bin", "pip"), "install", "."], cwd=COPY, env=offline_env(),
                     timeout=1800)
        assert result.returncode == 0, output_of(result)

    def test_program_and_module_run_as_the_built_program(self):
        demo = os.path.join(SOURCE_DIR, "examples", "demo")
        cases = [
            # (arguments, standard input, exit status)
            (["--version"], b"", 0),
            (["check", "."], b"", 1),
            (["check", "--output-format", "json", "inventory"], b"", 1),
            (["check", "--stdin-filename", "shapes.py", "-"], b"def area(shape: object) -> float: ...\n", 1),
            (["check", "--output-format", "yaml"], b"", 2),
            (["check", "no-such-path"], b"", 2),
        ]
        for args, stdin, status in cases:
            expected = run([TARNWICK, *args], cwd=demo, stdin=stdin)
            self.assertEqual(expected.returncode, status, output_of(expected))
            for command in ([self.program], [self.python, "-m", "tarnwick"]):
                with self.subTest(command=command[-1], args=args):
                    actual = run([*command, *args], cwd=demo, stdin=stdin)
                    self.assertEqual((actual.returncode, actual.stdout, actual.stderr),
                                     (expected.returncode, expected.stdout, expected.stderr))

    def test_data_lands_under_the_environment_prefix(self):
        share = {name for name in STAGED if name.startswith("share/")}
        self.assertEqual({"share/" + name for name in files_under(os.path.join(self.venv, "share"))}, share)

    def test_language_server_links_the_rule_pages_in_the_environment(self):
        pages = os.path.join(self.venv, "share", "doc", "tarnwick", "rules")
        with tempfile.TemporaryDirectory() as workspace:
            client = Client(self.program)
            try:
                client.initialize(root=workspace)
                uri = path_uri(os.path.join(workspace, "a.py"))
                client.open(uri, "def f(x: object): ...\n")
                diagnostic, = client.diagnostics(uri, 1)
                self.assertEqual(diagnostic["codeDescription"], {"href": path_uri(os.path.join(pages, "TWK001.md"))})
                self.assertEqual(client.shutdown_and_exit(), 0)
            finally:
                client.kill()

    def test_missing_program_is_one_error_line(self):
        moved = self.program + ".moved"
        os.rename(self.program, moved)
        try:
            result = run([self.python, "-m", "tarnwick", "check", "."], cwd=self.venv)
        finally:
            os.rename(moved, self.program)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("error: "), lines)
        self.assertIn(self.program, lines[0])


    def test_editable_install_is_refused_and_keeps_the_installed_one(self):
        result = run([os.path.join(self.venv, "bin", "pip"), "install", "--editable", "."], cwd=COPY,
                     env=offline_env(), timeout=600)
        output = output_of(result)
        self.assertNotEqual(result.returncode, 0, output)
        self.assertIn("error: tarnwick is a compiled program and cannot be installed in editable mode", output)
        self.assertNotIn("Traceback", output)
        self.assertEqual(run([self.program, "--version"]).returncode, 0)


class Uninstall(unittest.TestCase):
    def test_uninstall_removes_every_installed_file(self):
        venv = make_venv("uninstall")
        python = os.path.join(venv, "bin", "python")
        before = files_under(venv)
        result = run([python, "-m", "pip", "install", WHEEL], env=offline_env())
        self.assertEqual(result.returncode, 0, output_of(result))
        self.assertIn("bin/tarnwick", files_under(venv) - before)
        result = run([python, "-m", "pip", "uninstall", "-y", "tarnwick"], env=offline_env())
        self.assertEqual(result.returncode, 0, output_of(result))
        self.assertEqual({name for name in files_under(venv) - before if "__pycache__" not in name}, set())
        self.assertNotEqual(run([python, "-c", "import tarnwick"]).returncode, 0)


class SourceDistribution(unittest.TestCase):
    def test_holds_what_cmake_needs_and_no_tests_or_build_trees(self):
        out = os.path.join(SCRATCH, "sdist")
        os.mkdir(out)
        # Debian's setuptools, without build isolation: no compiler runs.
        program = "import sys, setuptools.build_meta as b; print(b.build_sdist(sys.argv[1]))"
        result = run([SYSTEM_PYTHON, "-c", program, out], cwd=COPY, env=offline_env())
        self.assertEqual(result.returncode, 0, output_of(result))
        name = result.stdout.decode().split()[-1]
        self.assertEqual(name, DIST + ".tar.gz")
        with tarfile.open(os.path.join(out, name)) as archive:
            members = [m.name.split("/", 1)[1] for m in archive.getmembers() if m.isfile()]
            archive.extractall(out)
        self.assertEqual([m for m in members if m.split("/")[0] in ("build", "tests", "bench", "fuzz")], [])
        configure = run([CMAKE, "-S", os.path.join(out, DIST), "-B", os.path.join(out, "tree"),
                         "-DTARNWICK_TESTS=OFF"])
        self.assertEqual(configure.returncode, 0, output_of(configure))


class BuildErrors(unittest.TestCase):
    def test_missing_compiler_or_library_is_named_by_cmake(self):
        cases = [
            # (what is missing, environment, text CMake shows)
            ("compiler", {"CXX": "no-such-c++"}, "Could not find compiler set in environment variable CXX:"),
            # toml++ lives under the /usr prefix (/ through /bin on PATH);
            # ignoring both is a machine without it.
            ("toml++", {"CMAKE_ARGS": "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/"},
             'Could not find a package configuration file provided by "tomlplusplus"'),
        ]
        for missing, env, shown in cases:
            with self.subTest(missing=missing):
                source = os.path.join(SCRATCH, "without-" + missing)
                copy_working_tree(SOURCE_DIR, source)
                wheel_dir = os.path.join(source, "wheels")
                result = pip_wheel(source, wheel_dir, **env)
                output = output_of(result)
                self.assertNotEqual(result.returncode, 0, output)
                self.assertIn(shown, output)
                self.assertIn("error: command '", output)
                self.assertNotIn("Traceback", output)
                self.assertFalse(os.path.isdir(wheel_dir) and os.listdir(wheel_dir))


if __name__ == "__main__":
    TARNWICK, CMAKE, BUILD_DIR, SOURCE_DIR = sys.argv[1:5]
    TARNWICK, BUILD_DIR, SOURCE_DIR = map(os.path.abspath, (TARNWICK, BUILD_DIR, SOURCE_DIR))
    VERSION = read(os.path.join(SOURCE_DIR, "VERSION")).strip()
    DIST = "tarnwick-" + VERSION
    unittest.main(argv=sys.argv[:1], verbosity=2)
