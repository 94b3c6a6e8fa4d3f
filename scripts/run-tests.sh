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
# of each failed or skipped test with the reason for a skip. A build that
# fails counts as one failed test of its run. Full logs are kept in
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

# Turns CTest's JUnit file into tally lines. A test that did not run for a
# reason other than its own skip rule (a missing executable, a failed
# fixture) counts as failed, as it does for CTest.
tally_junit() { # run, junit file
    awk -v run="$1" '
        function unescape(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
            return s
        }
        function attribute(line, name,    m) {
            if (match(line, " " name "=\"[^\"]*\"") == 0) return ""
            m = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
            return unescape(m)
        }
        function finish() {
            if (name == "") return
            if (reason == "") reason = skip_rule
            printf "%s\t%s\t%s\t%s\n", run, outcome, name, reason
            name = ""
        }
        /<testcase / {
            finish()
            name = attribute($0, "name"); sub(/  # GetParam\(\).*/, "", name)
            status = attribute($0, "status")
            outcome = status == "run" ? "passed" : status == "notrun" ? "skipped" : "failed"
            reason = ""; skip_rule = ""; after_skipped = 0
        }
        /<skipped message=/ {
            skip_rule = attribute($0, "message")
            if (skip_rule !~ /^SKIP_/) { outcome = "failed"; reason = skip_rule }
        }
        # GoogleTest prints its skip message on the lines after "file:line: Skipped";
        # QtTest prints "SKIP   : Class::function() message".
        outcome == "skipped" && reason == "" {
            if (after_skipped && $0 ~ /^\[/) after_skipped = 0
            else if (after_skipped && $0 != "") reason = unescape($0)
            else if ($0 ~ /: Skipped$/) after_skipped = 1
            else if ($0 ~ /^SKIP   : /) reason = unescape(substr($0, 10))
        }
        END { finish() }
    ' "$2" >>"$tally"
}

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
        tally_junit "$run" "$junit"
    fi
    # CTest failed without saying which test: count the run as one failure.
    if [[ $status -ne 0 ]] && ! grep -q "^$run${tab}failed${tab}" "$tally"; then
        record "$run" failed "ctest (exit status $status; see $log)" ""
        tail -n 20 "$log"
    fi
    report_run "$run" "$log"
}

# One line for the run; the output of its failed tests from the log.
report_run() { # run, log
    awk -F '\t' -v run="$1" '$1 == run { n[$2]++ }
        END { printf "== %s: %d passed, %d failed, %d skipped\n", run, n["passed"], n["failed"], n["skipped"] }' "$tally"
    if grep -q "^$1${tab}failed${tab}" "$tally" && [[ -f $2 ]]; then
        awk '/^ *([0-9]+\/[0-9]+ Test +#|Start +[0-9]+:|[0-9]+% tests passed)/ { shown = 0 }
             /\*\*\*(Failed|Timeout|Exception)|\*\*\*Not Run|Not Run/ { shown = 1 }
             shown' "$2"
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
fuzz_target() { # target, seed corpus, what it covers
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

# The closing lines: what failed, what was skipped and why, then the count.
awk -F '\t' '
    $2 == "failed"  { print "failed (" $1 "): " $3 }
    $2 == "skipped" { print "skipped (" $1 "): " $3 ($4 == "" ? "" : ": " $4) }
    { n[$2]++ }
    END {
        line = sprintf("%d passed, %d failed", n["passed"], n["failed"])
        if (n["skipped"] > 0) line = line sprintf(", %d skipped", n["skipped"])
        print line
        exit (n["failed"] > 0)
    }' "$tally"
