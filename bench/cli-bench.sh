#!/bin/bash
# bytecarve-cli against dd, whole processes, run in turn (CLI, dd, CLI, dd...),
# medians of PAIRS pairs, in two conditions: straight after other work, and
# after IDLE seconds of idle before each run (fresh memory is expensive on
# virtual machines once it has sat idle a few seconds). Peak memory of each
# program is taken with /usr/bin/time (Debian package "time") in separate
# runs, so that the timed runs carry no wrapper.
#
# usage: bench/cli-bench.sh [BUILD_DIR]    (default build/release)
# environment: PAIRS (default 7), IDLE (seconds, default 4)
# The test data goes to build/bench-data/ and is kept for the next run.
set -euo pipefail

build=${1:-build/release}
cli=$build/bytecarve-cli
pairs=${PAIRS:-7}
idle=${IDLE:-4}
data=build/bench-data
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
mkdir -p "$data"

MiB=$((1 << 20))
GiB=$((1 << 30))
one=$data/random-1G.bin
sparse=$data/sparse-6G.bin
dest=$data/out.bin
[ "$(stat -c %s "$one" 2>/dev/null)" = $GiB ] ||
    head -c $GiB /dev/urandom >"$one"
[ "$(stat -c %s "$sparse" 2>/dev/null)" = $((6 * GiB)) ] ||
    { rm -f "$sparse"; truncate -s $((6 * GiB)) "$sparse"; }
cat "$one" "$sparse" >/dev/null # sources in the page cache

# name | source | start | size
rows=(
    "512 MiB out of 1 GiB|$one|$((256 * MiB))|$((512 * MiB))"
    "4 KiB out of 1 GiB|$one|$((512 * MiB))|4096"
    "4 KiB at 5 GiB of 6 GiB sparse|$sparse|$((5 * GiB))|4096"
    "64 MiB at the end of 1 GiB|$one|$((GiB - 64 * MiB))|$((64 * MiB))"
)

hex() { printf '%X' "$1"; }

# Microseconds one run of a command takes, as a whole process.
micros() {
    local t0=${EPOCHREALTIME/./}
    "$@" >/dev/null
    local t1=${EPOCHREALTIME/./}
    echo $((t1 - t0))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

peak_kib() { # the largest of 3 runs' peak resident memory
    local most=0 kib
    for _ in 1 2 3; do
        prepare
        kib=$( { /usr/bin/time -f %M "$@" >/dev/null; } 2>&1 | tail -n 1)
        [ "$kib" -gt "$most" ] && most=$kib
    done
    echo "$most"
}

# A new destination is absent before each run; a replaced one exists.
prepare() {
    if [ "$mode" = new ]; then rm -f "$dest"; else [ -e "$dest" ] || printf old >"$dest"; fi
}

run_row() { # condition, row, mode
    local condition=$1 name source start size
    IFS='|' read -r name source start size <<<"$2"
    mode=$3
    local cli_cmd=("$cli" "$source" --start "$(hex "$start")" --size "$(hex "$size")" --output "$dest")
    local dd_cmd=(dd "if=$source" "of=$dest" bs=1M iflag=skip_bytes,count_bytes
        "skip=$start" "count=$size" status=none)
    # Replacing: the CLI flushes the new content before it renames it over
    # the old file, so dd flushes too.
    [ "$mode" = replace ] && dd_cmd+=(conv=fsync)

    # Both produce the same bytes.
    prepare; "${cli_cmd[@]}"; cp "$dest" "$dest.cli"
    prepare; "${dd_cmd[@]}"; cmp -s "$dest" "$dest.cli" || { echo "outputs differ: $name" >&2; exit 1; }
    rm -f "$dest.cli"

    local cli_t=() dd_t=()
    for ((i = 0; i < pairs; i++)); do
        prepare; [ "$condition" = idle ] && sleep "$idle"
        cli_t+=("$(micros "${cli_cmd[@]}")")
        prepare; [ "$condition" = idle ] && sleep "$idle"
        dd_t+=("$(micros "${dd_cmd[@]}")")
    done
    local cli_m dd_m
    cli_m=$(median "${cli_t[@]}")
    dd_m=$(median "${dd_t[@]}")
    local cli_kib dd_kib
    cli_kib=$(peak_kib "${cli_cmd[@]}")
    dd_kib=$(peak_kib "${dd_cmd[@]}")
    printf '| %-6s | %-31s | %-7s | %9.1f | %9.1f | %5.2f | %7s | %7s |\n' \
        "$condition" "$name" "$mode" "$(awk "BEGIN { print $cli_m / 1000 }")" \
        "$(awk "BEGIN { print $dd_m / 1000 }")" "$(awk "BEGIN { print $cli_m / $dd_m }")" \
        "$cli_kib" "$dd_kib"
}

echo "bytecarve-cli against dd: medians of $pairs pairs run in turn, whole processes"
echo "$(date -u '+%F %T UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
    "$(free -g | awk '/Mem:/ { print $2 }') GiB, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "sources in the page cache; idle: ${idle} s asleep before each run"
echo
echo "| when   | cut                             | dest    |  CLI (ms) |   dd (ms) | ratio | CLI KiB |  dd KiB |"
echo "|---|---|---|---:|---:|---:|---:|---:|"
for condition in busy idle; do
    for row in "${rows[@]}"; do
        for mode in new replace; do
            run_row "$condition" "$row" "$mode"
        done
    done
done
rm -f "$dest"
