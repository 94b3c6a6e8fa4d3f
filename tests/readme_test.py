#!/usr/bin/env python3
"""Runs the shell sessions of the project's documents (README.md and every
page in docs/) and checks that each command prints what the page shows.

  readme_test.py SOURCE_FOLDER BUILD_FOLDER RUN_AS_OTHER_USER

A session is a ```console block: lines starting with "$ " are commands, the
lines after each one up to the next command are what it prints (standard
output and standard error together). Each session runs in a new empty
folder, one bash per command, with bytecarve-cli from BUILD_FOLDER first on
PATH. A page without a session is passed over, so that a session moved
from one page to another, or a new page, is run without more ado; a
document set with no session at all fails. Each command goes through the
tests' one way to become another user (RUN_AS_OTHER_USER,
tests/support/RunAsOtherUser.cpp): as root it runs as nobody, as a reader
of the documents would, so that "Permission denied" means the same, from a
copy of bytecarve-cli that nobody can reach when the build lies where
nobody cannot enter (a checkout under /root).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

NOBODY = 65534


def sessions(readme):
    """(line number, [(command, expected output)]) for each console block."""
    found, block, start = [], None, 0
    for number, line in enumerate(readme.splitlines(), 1):
        if block is None:
            if line.strip() == "```console":
                block, start = [], number
        elif line.strip() == "```":
            found.append((start, block))
            block = None
        elif line.startswith("$ "):
            block.append((line[2:], []))
        elif block:
            block[-1][1].append(line)
    return [(start, [(command, "\n".join(lines)) for command, lines in block]) for start, block in found]


def run_session(commands, program, run_as_other_user):
    """The failures of one session, as text."""
    folder = tempfile.mkdtemp(prefix="readme-")
    if os.geteuid() == 0:
        os.chown(folder, NOBODY, NOBODY)
    environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "HOME": folder}
    failures = []
    try:
        for command, expected in commands:
            result = subprocess.run([run_as_other_user, "--program", program, "bash", "-c", command],
                                    cwd=folder, env=environment, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
            printed = result.stdout.rstrip("\n")
            if printed != expected:
                failures.append(f"$ {command}\n  page:   {expected!r}\n  prints: {printed!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return failures


def documents(source):
    """(name relative to source, sessions) of each document holding any."""
    root = pathlib.Path(source)
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    found = [(page.relative_to(root), sessions(page.read_text(encoding="utf-8"))) for page in pages]
    return [(name, held) for name, held in found if held]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, build, run_as_other_user = sys.argv[1], sys.argv[2], sys.argv[3]
    found = [(f"{name}:{line}", commands) for name, held in documents(source) for line, commands in held]
    if not found:
        print(f"FAIL: no ```console session in {source}/README.md or {source}/docs")
        return 1
    program = os.path.join(os.path.abspath(build), "bytecarve-cli")
    failed = 0
    for where, commands in found:
        failures = run_session(commands, program, run_as_other_user)
        if failures:
            failed += 1
            print(f"FAIL: the session at {where}")
            print("\n".join(failures))
        else:
            print(f"ok: the session at {where} ({len(commands)} commands)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
