#!/usr/bin/env python3
"""The tally of scripts/run-tests.sh: one test a line,
run<TAB>passed|failed|skipped<TAB>name<TAB>reason.

  test-tally.py junit TALLY RUN JUNIT.xml   adds the tests of CTest's JUnit file
  test-tally.py run TALLY RUN               prints the run's line
  test-tally.py output JUNIT.xml            prints the output of each failed test
  test-tally.py summary TALLY               prints what failed, the skips grouped
                                            by reason, and the closing line
                                            "N passed, N failed[, N skipped]";
                                            exits 1 when anything failed
"""

import collections
import re
import sys
import xml.etree.ElementTree as ElementTree

NO_REASON = "no reason given"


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
    with open(tally, encoding="utf-8") as lines:
        return [line.rstrip("\n").split("\t") for line in lines if line.strip()]


def append(tally, rows):
    with open(tally, "a", encoding="utf-8") as out:
        for row in rows:
            out.write("\t".join(field.replace("\t", " ").replace("\n", " ") for field in row) + "\n")


def counts(rows):
    outcomes = collections.Counter(row[1] for row in rows)
    return outcomes["passed"], outcomes["failed"], outcomes["skipped"]


def summary(rows):
    for run, outcome, name, reason in rows:
        if outcome == "failed":
            print(f"failed ({run}): {name}" + (f": {reason}" if reason else ""))
    groups = collections.defaultdict(list)
    for run, outcome, name, reason in rows:
        if outcome == "skipped":
            groups[(reason, run)].append(name)
    for (reason, run), names in sorted(groups.items(), key=lambda group: (-len(group[1]), group[0])):
        print(f"{len(names)} skipped ({run}): {reason}")
        print("    " + ", ".join(names))
    passed, failed, skipped = counts(rows)
    line = f"{passed} passed, {failed} failed"
    if skipped:
        line += f", {skipped} skipped"
    print(line)
    return 1 if failed else 0


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command, tally = argv[1], argv[2]
    if command == "output" and len(argv) == 3:
        failed_output(argv[2])
        return 0
    if command == "junit" and len(argv) == 5:
        append(tally, junit_rows(argv[3], argv[4]))
    elif command == "run" and len(argv) == 4:
        passed, failed, skipped = counts([row for row in read(tally) if row[0] == argv[3]])
        print(f"== {argv[3]}: {passed} passed, {failed} failed, {skipped} skipped")
    elif command == "summary" and len(argv) == 3:
        return summary(read(tally))
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
