#!/usr/bin/env bash
# Builds and runs the test runs named as arguments, then ends with one line
# that covers all of them:
#
#   N passed, N failed[, N skipped]
#
#   release  the CTest suite of the release build
#   asan     the same suite built with AddressSanitizer and UBSan
#   windows  the Windows build's test programs under Wine, each one test
#   fuzz     libFuzzer on field conversion and range resolution, and on
#            bytecarve-cli's numbers and ranges files, each for
#            FUZZ_SECONDS (default 20); each target counts as one test
#
# Above the line: one line per run, the output of each failed test, the name
# of each failed test, and the skipped tests grouped by the reason they gave
# ("4 skipped (release): making device nodes needs root" and their names). A
# build that fails counts as one failed test of its run. Full logs are kept in
# build/test-results/. Exits 1 when anything failed.
# Called by make (`make test`, `make test-release`...), which sets the folders.
set -uo pipefail
cd "$(dirname "$0")/.."

make=${MAKE:-make}
build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}
results=$build/test-results
tally=$results/tally # one test a line: run<TAB>passed|failed|skipped<TAB>name<TAB>reason

rm -rf "$results"
mkdir -p "$results"
: >"$tally"
tab=$'\t'

record() { # run, outcome, name, reason
    printf '%s\t%s\t%s\t%s\n' "$@" >>"$tally"
}

# The tally's lines, the runs' lines and the closing summary are made by
# scripts/test-tally.py, which reads CTest's JUnit files with an XML parser.
tally_tool() { python3 scripts/test-tally.py "$@"; }

# Builds a run's programs with the make target given; false, with one failed
# test recorded, when the build fails.
build_run() { # run, make target
    echo "== $1: building"
    if ! "$make" "$2"; then
        record "$1" failed "build" ""
        echo "== $1: the build failed"
        return 1
    fi
}

ctest_run() { # run, build folder, ctest options...
    local run=$1 folder=$2 log=$results/$1.log junit=$PWD/$results/$1.xml status
    shift 2
    echo "== $run: running the tests (output in $log)"
    (cd "$folder" && ctest --output-on-failure -j "$jobs" --output-junit "$junit" "$@") >"$log" 2>&1
    status=$?
    if [[ -s $junit ]]; then
        tally_tool junit "$tally" "$run" "$junit"
    fi
    # CTest failed without saying which test: count the run as one failure.
    if [[ $status -ne 0 ]] && ! grep -q "^$run${tab}failed${tab}" "$tally"; then
        record "$run" failed "ctest (exit status $status; see $log)" ""
        tail -n 20 "$log"
    fi
    # The run's line, then the output of its failed tests.
    tally_tool run "$tally" "$run"
    if [[ -s $junit ]]; then
        tally_tool output "$junit"
    fi
}

run_release() {
    build_run release release-tests || return
    ctest_run release "${RELEASE:-$build/release}"
}

run_asan() {
    build_run asan asan-tests || return
    ctest_run asan "${ASAN:-$build/asan}"
}

run_windows() {
    build_run windows windows-tests || return
    ctest_run windows "${WINDOWS:-$build/windows}"
}

run_fuzz() {
    build_run fuzz fuzz-target || return
    fuzz_target fuzz_block_range fuzz/corpus "field conversion and range resolution"
    fuzz_target fuzz_cli_range fuzz/corpus-cli "bytecarve-cli's numbers, ranges and ranges files"
}

# Runs one libFuzzer target for FUZZ_SECONDS; one test of the fuzz run.
fuzz_target() { # target, starting corpus, what it covers
    local folder=${FUZZ:-$build/fuzz} log=$results/$1.log
    mkdir -p "$folder/corpus-$1"
    echo "== fuzz: $3 for $fuzz_seconds s (output in $log)"
    if "$folder/$1" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
        "$folder/corpus-$1" "$2" >"$log" 2>&1; then
        record fuzz passed "$1" ""
        echo "== fuzz: $1 passed ($(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -n 1))"
    else
        record fuzz failed "$1" ""
        tail -n 40 "$log"
        echo "== fuzz: $1 failed"
    fi
}

[[ $# -gt 0 ]] || set -- release asan fuzz
for run in "$@"; do
    case $run in
    release | asan | fuzz | windows) "run_$run" ;;
    *) echo "usage: $0 [release] [asan] [fuzz] [windows]" >&2; exit 2 ;;
    esac
done

# The closing lines: what failed, what was skipped grouped by reason, then
# the count.
tally_tool summary "$tally"
