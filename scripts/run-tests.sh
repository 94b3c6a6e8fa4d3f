#!/usr/bin/env bash
# Builds and runs the test runs named as arguments, then ends with one line
# that covers all of them:
#
#   N passed, N failed[, N skipped]
#
#   release  the CTest suite of the release build
#   asan     the same suite built with AddressSanitizer and UBSan
#   tsan     the tests that start threads (CTest label threads), built with
#            ThreadSanitizer: a race fails its test
#   windows  the Windows build's test programs under Wine, each one test
#   fuzz     libFuzzer on field conversion and range resolution, and on
#            bytecarve-cli's numbers and ranges files, each for
#            FUZZ_SECONDS (default 20); each target is one CTest test
#   root     as root (`sudo make test-root`), nothing built: the tests of the
#            last runs that skipped for want of root (their reason names
#            that command), from their runs' builds; what it writes under
#            build/ is given back to the build folder's owner
#
# Above the line: one line per run, the output of each failed test, the name
# of each failed test, and one line per reason tests gave for skipping, with
# the count and the first names ("2 skipped (release, asan): making device
# nodes needs the system's own root; run as root: sudo make test-root —
# DeviceDestination.NullDeviceIsWrittenInPlace, ..."). A build that fails
# counts as one failed test of its run. Full logs, and every skipped test by
# reason (skipped.txt), are kept in build/test-results/ (the root run's in
# build/test-results-root/). Exits 1 when anything failed.
# Called by make (`make test`, `make test-release`...); the folders are the
# presets' (build/RUN).
set -uo pipefail
cd "$(dirname "$0")/.."

make=${MAKE:-make}
build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}
results=$build/test-results
# Every count and every line about the tests comes from scripts/test-tally.py,
# which keeps the tally here (one test a line) and reads CTest's JUnit files
# with an XML parser; this script only builds, runs CTest and hands it the
# results.
tally=$results/tally
tally_tool() { python3 scripts/test-tally.py "$@"; }

# The tests of the last runs that skipped for want of root, run as root:
# one CTest run per build, selected by their exact names.
root_run() {
    if [[ $(id -u) -ne 0 ]]; then
        echo "the tests that need root run as root: sudo make test-root" >&2
        exit 2
    fi
    local last=$results/tally
    results=$build/test-results-root
    tally=$results/tally
    rm -rf "$results"
    mkdir -p "$results"
    local run pattern
    for run in release asan; do
        pattern=$(tally_tool root-pattern "$last" "$run" 2>/dev/null)
        [[ -n $pattern ]] || continue
        echo "== $run: running the tests that need root (output in $results/$run.log)"
        ctest --preset "$run" -j "$jobs" --output-junit "$PWD/$results/$run.xml" -R "$pattern" \
              >"$results/$run.log" 2>&1
        tally_tool ctest "$tally" "$run" "$PWD/$results/$run.xml" "$?" "$results/$run.log"
        tally_tool root-missed "$last" "$tally" "$run"
    done
    local status=0
    if [[ -f $tally ]]; then
        tally_tool summary "$tally" || status=1
    else
        echo "no test of the last make test skipped for want of root"
    fi
    # What ran as root wrote under build/ (CTest's logs, the results): it
    # goes back to whoever owns the build folder.
    find "$build" -uid 0 -exec chown --no-dereference --reference="$build" {} + 2>/dev/null
    exit $status
}

[[ ${1:-} != root ]] || root_run

rm -rf "$results"
mkdir -p "$results"

# Builds a run with the make target given, then runs its tests through the
# CTest preset of the same name (CMakePresets.json); a build that fails
# counts as one failed test.
test_run() { # run, make target
    local run=$1 log=$results/$1.log junit=$PWD/$results/$1.xml
    echo "== $run: building"
    if ! "$make" "$2"; then
        tally_tool build-failed "$tally" "$run"
        echo "== $run: the build failed"
        return
    fi
    echo "== $run: running the tests (output in $log)"
    ctest --preset "$run" -j "$jobs" --output-junit "$junit" >"$log" 2>&1
    tally_tool ctest "$tally" "$run" "$junit" "$?" "$log"
}

[[ $# -gt 0 ]] || set -- release asan tsan fuzz
for run in "$@"; do
    case $run in
    release) test_run release release-tests ;;
    asan) test_run asan asan-tests ;;
    tsan) test_run tsan tsan-tests ;;
    fuzz) test_run fuzz fuzz-target ;;
    windows) test_run windows windows-tests ;;
    *) echo "usage: $0 [release] [asan] [tsan] [fuzz] [windows] | root" >&2; exit 2 ;;
    esac
done

# The closing lines: what failed, what was skipped grouped by reason, then
# the count.
tally_tool summary "$tally"
