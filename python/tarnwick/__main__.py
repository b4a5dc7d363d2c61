"""`python -m tarnwick ARGS` runs the tarnwick program installed with this
package: the process becomes the program, so arguments, standard streams and
exit status are the program's own."""

from __future__ import annotations

import os
import sys
import sysconfig
from importlib import metadata

EXECUTABLE = "tarnwick"


def installed_executable() -> tuple[str, bool]:
    """Where this package put the program, and whether it can be run there.

    The package's record of installed files says where its bin/ went (the
    environment's, the user's, or a --prefix); without a record, the
    environment's scripts directory is where it would be.
    """
    try:
        files = metadata.distribution("tarnwick").files or []
    except metadata.PackageNotFoundError:
        files = []
    for file in files:
        if file.name == EXECUTABLE and file.parent.name == "bin":
            path = os.path.abspath(str(file.locate()))
            break
    else:
        path = os.path.join(sysconfig.get_path("scripts"), EXECUTABLE)
    return path, os.path.isfile(path) and os.access(path, os.X_OK)


def main() -> int:
    path, runnable = installed_executable()
    if not runnable:
        sys.stderr.write("error: the tarnwick executable is missing from this environment (expected at %s);"
                         " reinstall the tarnwick package\n" % path)
        return 2
    try:
        os.execv(path, [path, *sys.argv[1:]])
    except OSError as error:
        sys.stderr.write("error: cannot run %s: %s\n" % (path, error.strerror))
    return 2


if __name__ == "__main__":
    sys.exit(main())
