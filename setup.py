"""The one build step setuptools cannot do itself: CMake builds the release
program (no tests) and installs it into a staging prefix; the staged bin/
becomes the wheel's scripts and everything else (share/...) its data, so
that pip puts them under the environment's prefix as `cmake --install`
would. The rest of the metadata is in pyproject.toml.

CMake's generator is Ninja when it is on PATH (or CMAKE_GENERATOR's);
CMAKE_BUILD_PARALLEL_LEVEL sets the build's parallelism (default: one job
per processor); CMAKE_ARGS adds options to the configure step.
"""

import os
import shlex
import shutil

from setuptools import Command, Distribution, setup
from setuptools.command.build import build
from setuptools.command.editable_wheel import editable_wheel
from setuptools.command.install import install
from setuptools.errors import PlatformError

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # a source distribution is built without it
    bdist_wheel = None

SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))


class build_cmake(Command):
    description = "build the tarnwick program with CMake and stage its install tree"
    user_options = []

    def initialize_options(self):
        self.build_temp = None
        self.staging_dir = None

    def finalize_options(self):
        self.set_undefined_options("build", ("build_temp", "build_temp"))
        self.staging_dir = os.path.join(self.build_temp, "staging")

    def run(self):
        tree = os.path.join(self.build_temp, "cmake")
        configure = ["cmake", "-S", SOURCE_DIR, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DTARNWICK_TESTS=OFF"]
        # A configured tree keeps its generator; naming another one is an error.
        configured = os.path.exists(os.path.join(tree, "CMakeCache.txt"))
        if not configured and "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        compile_ = ["cmake", "--build", tree]
        if not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
            compile_ += ["--parallel", str(os.cpu_count() or 1)]
        # spawn() reports a failed step as one "error:" line after CMake's own
        # output, which names what is missing (a compiler, a library).
        self.spawn(configure)
        self.spawn(compile_)
        if os.path.isdir(self.staging_dir):
            shutil.rmtree(self.staging_dir)
        self.spawn(["cmake", "--install", tree, "--prefix", self.staging_dir, "--strip"])


class install_cmake(Command):
    description = "install the staged CMake tree: bin/ as scripts, the rest as data"
    user_options = []

    def initialize_options(self):
        self.install_scripts = None
        self.install_data = None
        self.outfiles = []

    def finalize_options(self):
        self.set_undefined_options("install", ("install_scripts", "install_scripts"),
                                   ("install_data", "install_data"))

    def run(self):
        staging_dir = self.get_finalized_command("build_cmake").staging_dir
        for entry in sorted(os.listdir(staging_dir)):
            source = os.path.join(staging_dir, entry)
            target = self.install_scripts if entry == "bin" else os.path.join(self.install_data, entry)
            self.outfiles += self.copy_tree(source, target)

    def get_outputs(self):
        return self.outfiles


class build_with_cmake(build):
    sub_commands = build.sub_commands + [("build_cmake", None)]


class install_with_cmake(install):
    sub_commands = install.sub_commands + [("install_cmake", None)]


class no_editable_wheel(editable_wheel):
    """An editable install would link the Python files into place but not
    the compiled program, which changes only when built again."""

    def run(self):
        raise PlatformError("tarnwick is a compiled program and cannot be installed in editable mode;"
                            " install it with `pip install .` (again after each change)")


class NativeDistribution(Distribution):
    """Its program is native code: the wheel is for one platform (and its
    Python files go to platlib), though it has no extension module."""

    def has_ext_modules(self):
        return True


commands = {
    "build": build_with_cmake,
    "build_cmake": build_cmake,
    "install": install_with_cmake,
    "install_cmake": install_cmake,
    "editable_wheel": no_editable_wheel,
}

if bdist_wheel:
    class platform_wheel(bdist_wheel):
        """No Python extension either, so any Python 3 can run the wheel's
        program: py3-none-<platform>."""

        def get_tag(self):
            return "py3", "none", super().get_tag()[2]

    commands["bdist_wheel"] = platform_wheel


with open(os.path.join(SOURCE_DIR, "VERSION")) as version_file:
    VERSION = version_file.read().strip()  # also CMake's

setup(
    version=VERSION,
    package_dir={"": "python"},
    packages=["tarnwick"],
    package_data={"tarnwick": ["py.typed"]},
    license_files=["LICENSE"],
    # Beside the CMake trees of a checkout, and ignored with them.
    options={"build": {"build_base": os.path.join("build", "python")}},
    distclass=NativeDistribution,
    cmdclass=commands,
)
