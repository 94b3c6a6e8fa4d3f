#!/usr/bin/env python3
"""The tally of scripts/run-tests.sh, kept in a file of one test a line,
run<TAB>passed|failed|skipped<TAB>name<TAB>reason, and everything it prints.

  test-tally.py ctest TALLY RUN JUNIT.xml STATUS LOG
      adds the tests of a CTest run (its JUnit file, its exit status, its
      log), then prints the run's line and the output of each failed test
  test-tally.py build-failed TALLY RUN
      counts a run whose build failed as one failed test
  test-tally.py summary TALLY
      prints what failed, the skips grouped by reason, and the closing line
      "N passed, N failed[, N skipped]"; exits 1 when anything failed. Each
      reason for skipping gets one line, with its count, its runs and the
      first names; every skipped test is listed in skipped.txt beside TALLY
  test-tally.py root-missed LAST TALLY RUN
      after the root run of RUN: adds to TALLY one failed test for the tests
      of LAST that skipped for want of root and did not run, if any
  test-tally.py root-pattern TALLY RUN
      prints the CTest pattern (-R) that selects exactly RUN's tests that
      skipped for want of root (their reason names ROOT_COMMAND); nothing
      when there are none
"""

import collections
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

NO_REASON = "no reason given"
# The command a skip reason names when the test needs root (kRootCommand in
# tests/support/OtherUser.h).
ROOT_COMMAND = "sudo make test-root"
# A reason's line in the summary names tests up to about this width.
LINE_WIDTH = 160


def skip_reason(output):
    """The reason a skipped test gave, from its output: GoogleTest prints
    "file:line: Skipped" and the message on the lines after it, QtTest
    "SKIP   : Class::function() message", the project's scripts
    "skipped: message"."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            for after in lines[i + 1:]:
                if after.startswith("["):
                    break
                if after.strip():
                    return after.strip()
        match = re.match(r"SKIP   : \S+\(\) (.*)", line)
        if match:
            return match.group(1).strip()
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    return ""


def junit_rows(run, path):
    """A test that did not run for a reason other than its own skip rule (a
    missing executable, a failed fixture) counts as failed, as it does for
    CTest."""
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name", "").split("  # GetParam()")[0]
        status = case.get("status", "")
        skipped = case.find("skipped")
        output = case.findtext("system-out") or ""
        if status == "run":
            yield run, "passed", name, ""
        elif status == "notrun" and skipped is not None:
            rule = skipped.get("message", "")
            if rule.startswith("SKIP_"):
                yield run, "skipped", name, skip_reason(output) or NO_REASON
            else:
                yield run, "failed", name, rule
        else:
            yield run, "failed", name, ""


def failed_output(path):
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        if case.get("status") not in ("run", "notrun"):
            print(f"--- {case.get('name', '')}:")
            print((case.findtext("system-out") or "").rstrip())


def read(tally):
    """The rows so far; none before the first run has added any."""
    if not os.path.exists(tally):
        return []
    with open(tally, encoding="utf-8") as lines:
        return [line.rstrip("\n").split("\t") for line in lines if line.strip()]


def append(tally, rows):
    with open(tally, "a", encoding="utf-8") as out:
        for row in rows:
            out.write("\t".join(field.replace("\t", " ").replace("\n", " ") for field in row) + "\n")


def tail(path, count):
    try:
        with open(path, encoding="utf-8", errors="replace") as lines:
            return lines.read().splitlines()[-count:]
    except OSError:
        return []


def ctest_run(tally, run, junit, status, log):
    """A JUnit file that is missing or empty (CTest stopped before any test)
    adds no tests; CTest failing without naming a failed test counts as one
    failure of the run, shown with the end of its log."""
    has_junit = os.path.exists(junit) and os.path.getsize(junit) > 0
    append(tally, junit_rows(run, junit) if has_junit else [])
    if status != 0 and not any(row[:2] == [run, "failed"] for row in read(tally)):
        append(tally, [(run, "failed", f"ctest (exit status {status}; see {log})", "")])
        print("\n".join(tail(log, 20)))
    passed, failed, skipped = counts([row for row in read(tally) if row[0] == run])
    print(f"== {run}: {passed} passed, {failed} failed, {skipped} skipped")
    if has_junit:
        failed_output(junit)


def counts(rows):
    outcomes = collections.Counter(row[1] for row in rows)
    return outcomes["passed"], outcomes["failed"], outcomes["skipped"]


def skip_line(reason, tests):
    """One line for a reason: the count, the runs, the reason and as many
    names as fit in LINE_WIDTH (at least one); a test skipped in several runs
    is named once."""
    runs = list(dict.fromkeys(run for run, _ in tests))
    names = list(dict.fromkeys(name for _, name in tests))
    line = f"{len(tests)} skipped ({', '.join(runs)}): {reason}"
    shown = []
    for name in names:
        if shown and len(line) + len(", ".join(shown + [name])) + 20 > LINE_WIDTH:
            break
        shown.append(name)
    more = len(names) - len(shown)
    return line + " — " + ", ".join(shown) + (f" and {more} more" if more else "")


def summary(tally, rows):
    for run, outcome, name, reason in rows:
        if outcome == "failed":
            print(f"failed ({run}): {name}" + (f": {reason}" if reason else ""))
    groups = collections.defaultdict(list)
    for run, outcome, name, reason in rows:
        if outcome == "skipped":
            groups[reason].append((run, name))
    listing = os.path.join(os.path.dirname(tally), "skipped.txt")
    with open(listing, "w", encoding="utf-8") as out:
        for reason, tests in sorted(groups.items(), key=lambda group: (-len(group[1]), group[0])):
            print(skip_line(reason, tests))
            out.write(f"{reason}\n" + "".join(f"    ({run}) {name}\n" for run, name in tests))
    if groups:
        print(f"every skipped test, by reason: {listing}")
    passed, failed, skipped = counts(rows)
    line = f"{passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 1 if failed else 0


def root_skipped(rows, run):
    return [name for row_run, outcome, name, reason in rows
            if row_run == run and outcome == "skipped" and ROOT_COMMAND in reason]


def root_missed(last, tally, run):
    ran = {name for row_run, _, name, _ in read(tally) if row_run == run}
    missed = [name for name in root_skipped(read(last), run) if name not in ran]
    if missed:
        append(tally, [(run, "failed", f"{len(missed)} tests that need root did not run", missed[0])])


def root_pattern(rows, run):
    """CTest names a table's row with its parameter after it ("Rows/T.Case/Row
    # GetParam() = Row"), which the tally leaves out."""
    names = root_skipped(rows, run)
    if names:
        print("^(" + "|".join(re.escape(name) for name in names) + ")(  # GetParam\\(\\) = .*)?$")


def main(argv):
    command, arguments = (argv[1], argv[2:]) if len(argv) > 1 else ("", [])
    if command == "ctest" and len(arguments) == 5 and arguments[3].isdigit():
        tally, run, junit, status, log = arguments
        ctest_run(tally, run, junit, int(status), log)
    elif command == "build-failed" and len(arguments) == 2:
        append(arguments[0], [(arguments[1], "failed", "build", "")])
    elif command == "summary" and len(arguments) == 1:
        return summary(arguments[0], read(arguments[0]))
    elif command == "root-missed" and len(arguments) == 3:
        root_missed(*arguments)
    elif command == "root-pattern" and len(arguments) == 2:
        root_pattern(read(arguments[0]), arguments[1])
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
