#!/usr/bin/env python3
"""The configured baseline across edits of a baselined file, through the
built executable: each edit is applied to a fresh copy of the file after
`check --update-baseline`, and the check afterwards must report exactly
the findings listed for it (code and line in the edited file).

Usage: edits_test.py <tarnwick-binary>
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TARNWICK = ""

ORIGINAL = '''from typing import Any


class Store:
    def put(self, key: str, value: object) -> None:
        self.items: dict[str, Any] = {}


def load(data: dict[str, Any]) -> None:
    pass
'''


def replace(old, new):
    def edit(files):
        assert old in files["store.py"], old
        files["store.py"] = files["store.py"].replace(old, new)
    return edit


def indent_class_body(files):
    lines = files["store.py"].split("\n")
    start = lines.index("class Store:") + 1
    end = lines.index("", start)
    files["store.py"] = "\n".join(lines[:start] + ["    " + line for line in lines[start:end]] + lines[end:])


def move_load_above_the_class(files):
    text = files["store.py"]
    load = text[text.index("def load"):]
    files["store.py"] = text[:text.index("def load")].rstrip("\n") + "\n"
    files["store.py"] = files["store.py"].replace("class Store:", load + "\n\nclass Store:")


def crlf(files):
    files["store.py"] = files["store.py"].replace("\n", "\r\n")


def rename_file(files):
    files["shop.py"] = files.pop("store.py")


# name, edit, findings reported afterwards: (path, code, line)
EDITS = [
    ("lines and imports inserted above", replace("from typing import Any\n", "import os\nimport sys\n\nfrom typing import Any\n"), []),
    ("a docstring added", replace("    def put(self, key: str, value: object) -> None:\n",
                                  "    def put(self, key: str, value: object) -> None:\n        \"\"\"Keeps it.\n\n        Really.\n        \"\"\"\n"), []),
    ("a block re-indented", indent_class_body, []),
    ("a function moved within the file", move_load_above_the_class, []),
    ("an unrelated name changed", replace("key: str", "name: str"), []),
    ("a comment beside the finding", replace("value: object) -> None:", "value: object) -> None:  # keeps values"), []),
    ("CRLF line endings", crlf, []),
    ("the flagged text changed", replace("data: dict[str, Any]", "data: dict[str,  object]"),
     [("store.py", "TWK002", 9)]),
    ("a second identical escape added", replace("data: dict[str, Any])", "data: dict[str, Any], more: dict[str, Any])"),
     [("store.py", "TWK002", 9)]),
    ("the escape moved into another function", replace("def load(", "def read("),
     [("store.py", "TWK002", 9)]),
    ("the file renamed", rename_file,
     [("shop.py", "TWK001", 5), ("shop.py", "TWK003", 6), ("shop.py", "TWK002", 9)]),
]


def write(directory, files):
    for name, text in files.items():
        with open(os.path.join(directory, name), "w", newline="") as f:
            f.write(text)


def check(directory, *args):
    return subprocess.run([TARNWICK, "check", *args], cwd=directory, capture_output=True, timeout=60)


class BaselineEdits(unittest.TestCase):
    def test_each_edit_shows_exactly_its_findings(self):
        for name, edit, expected in EDITS:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                files = {"pyproject.toml": '[tool.tarnwick]\nbaseline = "tw.json"\n', "store.py": ORIGINAL}
                write(directory, files)
                self.assertEqual(check(directory, "--output-format", "json").returncode, 1)
                self.assertEqual(check(directory, "--update-baseline").stderr, b"wrote 3 baseline entries to tw.json\n")
                os.remove(os.path.join(directory, "store.py"))
                edit(files)
                write(directory, files)
                result = check(directory, "--output-format", "json")
                reported = [(d["path"], d["code"], d["range"]["start"]["line"])
                            for d in json.loads(result.stdout)["diagnostics"]]
                self.assertEqual(reported, expected)
                self.assertEqual(result.returncode, 1 if expected else 0)


if __name__ == "__main__":
    TARNWICK = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
