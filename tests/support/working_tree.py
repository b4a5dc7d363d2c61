"""The checkout under test as a set of files: what git would commit from its
working copy (tracked files as they are now, untracked ones it does not
ignore), so build trees and caches stay out of copies of it.
"""

import os
import shutil
import subprocess


def git(source_dir, *args):
    return subprocess.run(["git", "-C", source_dir, *args], capture_output=True, timeout=60)


def working_tree_files(source_dir):
    """Relative paths of the working copy's files, sorted."""
    listed = git(source_dir, "ls-files", "-z", "--cached", "--others", "--exclude-standard")
    if listed.returncode != 0:
        raise AssertionError("%s is not a git checkout: %s" % (source_dir, listed.stderr.decode()))
    names = {name for name in listed.stdout.decode().split("\0") if name}
    # A tracked file deleted in the working copy is listed but absent.
    return sorted(name for name in names if os.path.lexists(os.path.join(source_dir, name)))


def copy_working_tree(source_dir, destination):
    os.makedirs(destination, exist_ok=True)
    for name in working_tree_files(source_dir):
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(source_dir, name), target, follow_symlinks=False)


def head_if_committed(source_dir, paths=()):
    """HEAD's commit when the working copy of `paths` (every file when
    empty) is committed as it stands, else None."""
    head = git(source_dir, "rev-parse", "HEAD")
    if head.returncode != 0:
        return None
    status = git(source_dir, "status", "--porcelain", "--untracked-files=normal", "--", *paths)
    if status.returncode != 0 or status.stdout.strip():
        return None
    return head.stdout.decode().strip()
