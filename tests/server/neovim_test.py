#!/usr/bin/env python3
"""End-to-end test with a real editor: Neovim's built-in LSP client, started
headless and set up by the README's Neovim 0.7 configuration
(neovim_0_7.lua, which must equal the README's block), runs `tarnwick
server` from PATH on a file of a temporary project, applies two quick fixes
and reports the buffer and the diagnostics.

Usage: neovim_test.py <tarnwick-binary>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
USER_CONFIG = os.path.join(HERE, "neovim_0_7.lua")
README = os.path.join(HERE, "..", "..", "README.md")

SOURCE = '''\
from typing import Any, cast


def f(x: object, y: dict[str, Any]) -> None:
    pass


def g(raw: str) -> int:
    return {"\U0001F40D": cast(int, raw)}["\U0001F40D"]
'''

FIXED = '''\
from typing import Any, cast


def f(x: object, y: dict[str, Any]) -> None:  # noqa: TWK001
    pass


def g(raw: str) -> int:
    # SAFETY: 
    return {"\U0001F40D": cast(int, raw)}["\U0001F40D"]
'''


def readme_has_config():
    with open(README, encoding="utf-8") as handle:
        blocks = re.findall(r"^```lua\n(.*?)^```$", handle.read(), re.S | re.M)
    with open(USER_CONFIG, encoding="utf-8") as handle:
        return handle.read() in blocks


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not readme_has_config():
        sys.exit("README.md has no ```lua block equal to tests/server/neovim_0_7.lua: copy the file into it again")
    binary = os.path.abspath(sys.argv[1])
    nvim = shutil.which("nvim")
    if nvim is None:
        sys.exit("nvim is not installed; scripts/setup.sh installs Debian's neovim package")
    with tempfile.TemporaryDirectory(prefix="tw-neovim-") as root:
        project = os.path.join(root, "project")
        os.makedirs(os.path.join(project, "pkg"))
        with open(os.path.join(project, "pyproject.toml"), "w") as handle:
            handle.write('[tool.tarnwick]\nignore = ["TWK002"]\n')
        target = os.path.join(project, "pkg", "mod.py")
        with open(target, "w") as handle:
            handle.write(SOURCE)
        result = os.path.join(root, "result.txt")
        # The configuration runs `tarnwick` as an installed one is run.
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        os.symlink(binary, os.path.join(bin_dir, "tarnwick"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), TW_USER_CONFIG=USER_CONFIG,
                   TW_FILE=target, TW_RESULT=result,
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_STATE_HOME=os.path.join(root, "state"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        command = [nvim, "--headless", "--clean", "-n", "-i", "NONE", "-u", os.path.join(HERE, "neovim_config.lua")]
        run = subprocess.run(command, cwd=project, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
        if not os.path.exists(result):
            sys.exit("neovim wrote no result (status %d)\n%s" % (run.returncode, run.stderr.decode(errors="replace")))
        with open(result, encoding="utf-8") as handle:
            lines = handle.read().splitlines()

    failures = []
    if lines[-1] != "done":
        failures.append(lines[-1])
    # Neovim gives byte columns: the cast's column counts the emoji's four
    # bytes, so a wrong utf-16 count from the server would show here.
    cast_column = SOURCE.splitlines()[8].encode().index(b"cast")
    expected_before = sorted([
        "before TWK001 3:9 Avoid `object` parameter `x`; use a concrete value contract",
        "before TWK004 8:%d `cast()` requires a preceding `SAFETY:` comment" % cast_column,
    ])
    before = sorted(line for line in lines if line.startswith("before "))
    if before != expected_before:
        failures.append("diagnostics before the fixes: %r, expected %r" % (before, expected_before))
    text = [line[len("text "):] for line in lines if line.startswith("text ")]
    if text != FIXED.splitlines():
        failures.append("buffer after the fixes:\n%s" % "\n".join(text))
    after = [line for line in lines if line.startswith("after ")]
    if after:
        failures.append("diagnostics left after the fixes: %r" % after)
    if failures:
        sys.exit("\n".join(failures))
    print("neovim: diagnostics, the noqa fix and the SAFETY fix work")


if __name__ == "__main__":
    main()
