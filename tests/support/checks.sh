# The checks of the shell tests, sourced by them: `check WHAT COMMAND...`
# runs the command quietly, prints "ok: WHAT" or "FAIL: WHAT", and counts
# the failures in $failures for the test's own last line.
failures=0
check() { # description, command...
    check_what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "ok: $check_what"; else echo "FAIL: $check_what"; failures=$((failures + 1)); fi
}
