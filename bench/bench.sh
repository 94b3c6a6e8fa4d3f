#!/bin/bash
# `make bench`: the window's Open and Save, start-up and bytecarve-cli
# against their yardsticks (dd; for start-up, the same window built the
# plain way, and a one-label Qt window for information), as whole processes
# run in turn (ours, yardstick, ours, yardstick...), medians of BENCH_PAIRS
# pairs, in two conditions: straight after other work ("busy"), and with
# BENCH_IDLE seconds of idle before each run ("idle"; on virtual machines
# memory that sat idle a few seconds is much dearer to touch again). Peak
# memory of each program comes from /usr/bin/time (Debian package "time"),
# taken in one extra run of each, so that the timed runs carry no wrapper.
# While the rows run, a driver keeps every program they run and the files
# they read mapped, so that the machine's reclaim of cold page cache cannot
# make one member read its program or its data from disk (see "The table").
#
# usage: bench/bench.sh [BUILD_DIR]     (default build/programs)
# environment:
#   BENCH_PAIRS       pairs per row and condition (default 11; three times
#                     as many in the 4 KiB rows, whose runs take a few ms
#                     and whose pairs' ratios spread from 0.6 to 1.5; five
#                     times as many in the start-up row, whose pairs' ratios
#                     spread from 0.9 to 3.4)
#   BENCH_IDLE        seconds of idle in the idle condition (default 4)
#   BENCH_SIZE        MiB of the source file (default 1024; the block is
#                     half of it, starting a quarter in)
#   BENCH_CONDITIONS  "busy idle" (default), or one of them
#   BENCH_VERBOSE     when set, every run's time goes to standard error
#   BENCH_ROWS        rows to run (default: open save-new save-replace
#                     startup startup-label cli-new cli-replace cli-4k
#                     cli-hash cli-hash-sha256sum cli-hash-tee cli-holes
#                     cli-ranges cli-ranges-pipe-cat cli-ranges-pipe-dd
#                     cli-clone cli-clone-replace;
#                     "all" adds the other CLI cuts: cli-4k-replace,
#                     cli-sparse, cli-sparse-replace, cli-end,
#                     cli-end-replace)
# The cli-clone row cuts on an XFS file system made in a file and mounted
# through a loop device, where the cut shares the source's extents: it needs
# root, a free loop device and mkfs.xfs (Debian package "xfsprogs"), and is
# left out with a line saying why when one is missing.
# The test data stays in build/bench-data/ for the next run.
set -euo pipefail

build=${1:-build/programs}
pairs=${BENCH_PAIRS:-11}
idle=${BENCH_IDLE:-4}
size_mib=${BENCH_SIZE:-1024}
conditions=${BENCH_CONDITIONS:-busy idle}
default_rows="open save-new save-replace startup startup-label cli-new cli-replace cli-4k \
cli-hash cli-hash-sha256sum cli-hash-tee cli-holes cli-ranges cli-ranges-pipe-cat \
cli-ranges-pipe-dd cli-clone cli-clone-replace"
rows=${BENCH_ROWS:-$default_rows}
[ "$rows" = all ] && rows="$default_rows cli-4k-replace cli-sparse cli-sparse-replace \
cli-end cli-end-replace"

driver=$build/bench-driver
cli=$build/bytecarve-cli
probe_ours=$build/startup-probe-bytecarve
probe_plain=$build/startup-probe-plain
probe_minimal=$build/startup-probe-minimal
needed=("$driver" "$cli")
case " $rows " in *" startup"*) needed+=("$probe_ours" "$probe_plain" "$probe_minimal") ;; esac
for program in "${needed[@]}"; do
    [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

MiB=$((1 << 20))
GiB=$((1 << 30))
data=build/bench-data
mkdir -p "$data"
source_file=$data/source-${size_mib}M.bin
sparse=$data/sparse-6G.bin
# The holes row: a 1 GiB sparse file holding 8 MiB of data at 300 MiB, cut
# whole.
holes=$data/holes-1G.bin
holes_data=$((8 * MiB))
dest=$data/block.bin
block_start=$((size_mib * MiB / 4 + 12345)) # deliberately unaligned
block_size=$((size_mib * MiB / 2))

hex() { printf '%X' "$1"; }
# bytecarve-cli refuses bare digits that read differently in hex and decimal.
cli_hex() { printf '0x%X' "$1"; }

# The ranges rows: 16 blocks of a 32nd of the source each, one every 16th.
parts=16
part_size=$((size_mib * MiB / 32))
part_stride=$((size_mib * MiB / 16))
ranges_list=$data/ranges-$parts.txt
block_copy=$data/block-copy.bin # the hash rows' block, already in a file
# The clone row: an XFS file system in a file, mounted on a folder of the
# test data while the rows run.
clone_image=$data/xfs.img
clone_dir=$data/xfs
clone_source=$clone_dir/source.bin
clone_dest=$clone_dir/block.bin
clone_start=$((size_mib * MiB / 4)) # on a block: extents can be shared only there

# --- Timing -------------------------------------------------------------------

condition=busy
took=0     # microseconds of the last timed run
cpu_took=0 # and its processor time, where the row shows it (time_startup)

# In the idle condition, every timed run starts after this much idle.
settle() { if [ "$condition" = idle ]; then sleep "$idle"; fi; }

# Times one run of a command as a whole process, after settle.
time_run() {
    settle
    local t0=${EPOCHREALTIME/./}
    "$@" >/dev/null
    local t1=${EPOCHREALTIME/./}
    took=$((t1 - t0))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory (KiB) of one run of a command.
peak_kib() {
    local out=$data/peak.txt
    /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1
    tail -n 1 "$out"
}

# --- What each row runs -------------------------------------------------------

# A new destination is absent before each run; a replaced one exists.
prepare_dest() { # new|replace
    if [ "$1" = new ]; then
        rm -f "$dest"
    elif [ ! -e "$dest" ]; then
        head -c $block_size "$source_file" >"$dest"
    fi
}

dd_cut_cmd() { # source start size new|replace
    dd_cmd=(dd "if=$1" "of=$dest" bs=1M "iflag=skip_bytes,count_bytes" "skip=$2" "count=$3"
        status=none)
    # Replacing: ours flushes the new content before renaming it over the
    # old file, so dd flushes too.
    if [ "$4" = replace ]; then dd_cmd+=(conv=fsync); fi
}

cli_cmd() { # source start size
    cli_cmd=("$cli" "$1" --start "$(cli_hex "$2")" --size "$(cli_hex "$3")" --output "$dest")
}

# The ranges rows write new files, as the sixteen dd cuts do.
prepare_parts() { rm -f "$data"/part-*; }

# Sixteen dd runs reading the blocks the ranges list names from one pipe, in
# turn: each skips the gap before its block (reading it), then copies it.
dd_pipe_parts_cmd() {
    local i cmd="cat $source_file | { "
    for ((i = 0; i < parts; i++)); do
        local gap=$((i == 0 ? 0 : part_stride - part_size))
        cmd+="dd of=$data/part-$i bs=1M iflag=fullblock,skip_bytes,count_bytes \
skip=$gap count=$part_size status=none; "
    done
    echo "$cmd }"
}

# Sixteen dd cuts of the blocks the ranges list names, one after the other.
dd_parts_cmd() {
    local i cmd=""
    for ((i = 0; i < parts; i++)); do
        cmd+="dd if=$source_file of=$data/part-$i bs=1M iflag=skip_bytes,count_bytes \
skip=$((i * part_stride)) count=$part_size status=none; "
    done
    echo "$cmd"
}

# The window's Save, timed from the moment the loaded driver is told to go
# until it has exited; the Open before it is not part of the time. The
# destination is prepared once the source is loaded, right before the idle
# and the run, as it is for dd: a removed old destination hands its cached
# pages back, and both sides then write into the same kind of memory.
time_save() { # new|replace
    coproc SAVER { "$driver" save "$source_file" "$(hex $block_start)" "$(hex $block_size)" \
        "$dest"; }
    local ready
    read -r ready <&"${SAVER[0]}"
    [ "$ready" = ready ] || { echo "the save driver did not load" >&2; exit 1; }
    prepare_dest "$1"
    settle
    local t0=${EPOCHREALTIME/./}
    echo go >&"${SAVER[1]}"
    wait "$SAVER_PID" || { echo "the save driver failed" >&2; exit 1; }
    local t1=${EPOCHREALTIME/./}
    took=$((t1 - t0))
}

# The yardstick of the Save rows, run while a driver holds the loaded
# source, as the window does when the user presses Save: on a virtual
# machine, loading 1 GiB just before the idle changes what the page cache
# that both sides then fill costs, so both sides must meet the same machine.
time_beside_loaded_source() { # new|replace command...
    local mode=$1
    shift
    coproc HOLDER { "$driver" hold "$source_file"; }
    local ready
    read -r ready <&"${HOLDER[0]}"
    [ "$ready" = ready ] || { echo "the holding driver did not load" >&2; exit 1; }
    prepare_dest "$mode"
    time_run "$@"
    echo go >&"${HOLDER[1]}"
    wait "$HOLDER_PID" || { echo "the holding driver failed" >&2; exit 1; }
}

# Processor time (user + system, microseconds) of the shell's children that
# have ended, from the second line of bash's `times` ("0m0.052s 0m0.012s",
# whole milliseconds). Builtins only: a child started here would count.
children_cpu() {
    local user system total=0 part
    times >"$data/times.txt"
    { read -r _ && read -r user system; } <"$data/times.txt"
    for part in "$user" "$system"; do
        [[ $part =~ ^([0-9]+)m([0-9]+)\.([0-9]{3})s$ ]] ||
            { echo "cannot read bash's times: $part" >&2; exit 1; }
        total=$((total + (10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}) * 1000000 +
            10#${BASH_REMATCH[3]} * 1000))
    done
    cpu=$total
}

# The probe's wall time, from its start until its window is shown (it says
# when), and the processor time of its whole process, exit included.
time_startup() { # probe
    settle
    local ms cpu before
    children_cpu
    before=$cpu
    ms=$("$1" "${EPOCHREALTIME/./}" 2>/dev/null)
    children_cpu
    cpu_took=$((cpu - before))
    took=$(awk "BEGIN { printf \"%d\", $ms * 1000 }")
}

# --- Rows -----------------------------------------------------------------------

# Sets, for one row: name, target, pairs, the members' labels and commands
# (run in turn, each pair in this order: ours first, the yardstick second,
# extras after), the commands whose peak memory the table shows, and
# whether a line under the row shows the processor time its members take
# (members that set cpu_took).
define_row() {
    local mode=new flushed=""
    case $1 in *-replace) mode=replace flushed=" conv=fsync" ;; esac
    target=—
    row_pairs=$pairs
    processor=""
    allocated=()
    members=()
    labels=()
    peaks=()
    case $1 in
    open)
        name="Open ${size_mib} MiB"
        # After idle, Open pays the machine's price for fresh memory, which
        # dd never needs: reported beside "fresh memory alone", no target.
        if [ "$condition" = busy ]; then target=1.5; fi
        labels=("ours" "dd of=/dev/null bs=1M" "fresh memory alone")
        members=("time_run $driver open $source_file"
            "time_run dd if=$source_file of=/dev/null bs=1M status=none"
            "time_run $driver touch $size_mib")
        peaks=("peak_kib $driver open $source_file"
            "peak_kib dd if=$source_file of=/dev/null bs=1M status=none")
        ;;
    save-new | save-replace)
        name="Save $((block_size / MiB)) MiB, $mode"
        target=1.1
        dd_cut_cmd "$source_file" $block_start $block_size $mode
        labels=("ours" "dd skip/count bs=1M$flushed")
        members=("time_save $mode" "time_beside_loaded_source $mode ${dd_cmd[*]}")
        peaks=("prepare_dest $mode; echo go | peak_kib $driver save $source_file \
$(hex $block_start) $(hex $block_size) $dest" "prepare_dest $mode; peak_kib ${dd_cmd[*]}")
        ;;
    startup)
        # The yardstick: the same window (controls, places, faces) built
        # the plain way, without the program's logic (bench/StartupProbe.cpp).
        name="Start-up to the window shown"
        target=1.05
        # Runs of some 50 ms whose pairs' ratios spread from 0.9 to 3.4
        # in 11 pairs; 51 pairs in turn settled within 0.03.
        row_pairs=$((pairs * 5))
        processor=yes
        labels=("ours" "the window built plainly")
        members=("time_startup $probe_ours" "time_startup $probe_plain")
        peaks=("peak_kib $probe_ours 0" "peak_kib $probe_plain 0")
        ;;
    startup-label)
        # For information: what sixteen controls and two faces cost beside
        # the smallest window Qt shows.
        name="Start-up, beside one label"
        processor=yes
        labels=("ours" "one-label Qt window")
        members=("time_startup $probe_ours" "time_startup $probe_minimal")
        peaks=("peak_kib $probe_ours 0" "peak_kib $probe_minimal 0")
        ;;
    cli-hash)
        # The yardstick is the hash's own limit: libcrypto (with the
        # processor's SHA instructions) over the block already in a file.
        name="CLI $((block_size / MiB)) MiB --hash sha256"
        target=1.05
        cli_cmd "$source_file" $block_start $block_size
        labels=("ours" "openssl dgst -sha256 of the block")
        members=("prepare_dest new; time_run ${cli_cmd[*]} --hash sha256"
            "prepare_dest new; time_run openssl dgst -sha256 $block_copy")
        peaks=("prepare_dest new; peak_kib ${cli_cmd[*]} --hash sha256"
            "peak_kib openssl dgst -sha256 $block_copy")
        ;;
    cli-hash-sha256sum)
        # For information: coreutils' sha256sum, the former yardstick.
        name="CLI $((block_size / MiB)) MiB --hash sha256"
        cli_cmd "$source_file" $block_start $block_size
        labels=("ours" "sha256sum of the block's file")
        members=("prepare_dest new; time_run ${cli_cmd[*]} --hash sha256"
            "prepare_dest new; time_run sha256sum $block_copy")
        peaks=("prepare_dest new; peak_kib ${cli_cmd[*]} --hash sha256"
            "peak_kib sha256sum $block_copy")
        ;;
    cli-holes)
        name="CLI 1 GiB holding 8 MiB of data, new"
        target=0.25
        cli_cmd "$holes" 0 $GiB
        local sparse_dd="dd if=$holes of=$dest bs=1M conv=sparse status=none"
        labels=("ours" "dd bs=1M conv=sparse")
        members=("prepare_dest new; time_run ${cli_cmd[*]}" "prepare_dest new; time_run $sparse_dd")
        peaks=("prepare_dest new; peak_kib ${cli_cmd[*]}" "prepare_dest new; peak_kib $sparse_dd")
        allocated=("prepare_dest new; ${cli_cmd[*]}" "prepare_dest new; $sparse_dd")
        ;;
    cli-hash-tee)
        name="CLI $((block_size / MiB)) MiB --hash sha256"
        target=0.6
        cli_cmd "$source_file" $block_start $block_size
        dd_cut_cmd "$source_file" $block_start $block_size new
        local tee_cmd="${dd_cmd[*]/of=$dest/} | tee $dest | sha256sum"
        labels=("ours" "dd, tee and sha256sum piped")
        members=("prepare_dest new; time_run ${cli_cmd[*]} --hash sha256"
            "prepare_dest new; time_run bash -c '$tee_cmd'")
        peaks=("prepare_dest new; peak_kib ${cli_cmd[*]} --hash sha256"
            "prepare_dest new; peak_kib bash -c '$tee_cmd'")
        ;;
    cli-ranges)
        name="CLI --ranges $parts x $((part_size / MiB)) MiB"
        target=1.1
        labels=("ours" "$parts dd skip/count bs=1M")
        members=("prepare_parts; time_run $cli $source_file --ranges $ranges_list"
            "prepare_parts; time_run bash -c '$(dd_parts_cmd)'")
        peaks=("prepare_parts; peak_kib $cli $source_file --ranges $ranges_list"
            "prepare_parts; peak_kib bash -c '$(dd_parts_cmd)'")
        ;;
    cli-ranges-pipe-cat | cli-ranges-pipe-dd)
        # Every byte of the source must come through the pipe: the
        # yardsticks take it through the same pipe, only draining it, or
        # with sixteen dd runs cutting the same blocks.
        name="CLI --ranges $parts x $((part_size / MiB)) MiB from a pipe"
        target=1.0
        local ours="cat $source_file | $cli - --ranges $ranges_list" yard
        if [ "$1" = cli-ranges-pipe-cat ]; then
            yard="cat $source_file | cat >/dev/null"
            labels=("ours from cat \\|" "cat \\| cat >/dev/null")
        else
            yard=$(dd_pipe_parts_cmd)
            labels=("ours from cat \\|" "cat \\| $parts dd runs")
        fi
        members=("prepare_parts; time_run bash -c '$ours'" "prepare_parts; time_run bash -c '$yard'")
        peaks=("prepare_parts; peak_kib bash -c '$ours'" "prepare_parts; peak_kib bash -c '$yard'")
        ;;
    cli-clone | cli-clone-replace)
        # On XFS, copy_file_range shares the source's extents instead of
        # copying; dd copies. Both write on the same file system; replacing,
        # ours flushes before it renames, so dd flushes too. Sharing takes
        # a few milliseconds whatever the size, about what starting any
        # process takes here: the third member, a process that does
        # nothing, shows that floor. Straight after other work dd's new file
        # only fills the cache, in about a dozen process starts, so the
        # ratio is held to its target after idle, and the sharing itself is
        # checked in both (the allocation line under the table).
        local mode=new flushed="" prepare="rm -f $clone_dest"
        if [ "$1" = cli-clone-replace ]; then
            mode=replace flushed=" conv=fsync"
            prepare="[ -e $clone_dest ] || head -c $block_size $clone_source >$clone_dest"
        fi
        name="CLI $((block_size / MiB)) MiB of ${size_mib} MiB, XFS, $mode"
        if [ "$condition" = idle ]; then target=0.05; fi
        local ours="${cli} ${clone_source} --start $(cli_hex $clone_start)"
        ours+=" --size $(cli_hex $block_size) --output $clone_dest"
        local yard="dd if=$clone_source of=$clone_dest bs=1M iflag=skip_bytes,count_bytes"
        yard+=" skip=$clone_start count=$block_size status=none$flushed"
        labels=("ours" "dd skip/count bs=1M$flushed" "a process doing nothing (true)")
        members=("$prepare; time_run $ours" "$prepare; time_run $yard" "$prepare; time_run /bin/true")
        peaks=("$prepare; peak_kib $ours" "$prepare; peak_kib $yard")
        if [ "$1" = cli-clone ]; then clone_cut=("rm -f $clone_dest; $ours" "rm -f $clone_dest; $yard"); fi
        ;;
    cli-*)
        local source=$source_file start=$block_start size=$block_size what
        case $1 in
        cli-new | cli-replace) what="$((size / MiB)) MiB of ${size_mib} MiB, unaligned" ;;
        cli-4k*) start=$((size_mib * MiB / 2)) size=4096 what="4 KiB of ${size_mib} MiB" ;;
        cli-sparse*) source=$sparse start=$((5 * GiB)) size=4096 what="4 KiB at 5 GiB of 6 GiB" ;;
        cli-end*) start=$((size_mib * MiB - 64 * MiB)) size=$((64 * MiB)) what="last 64 MiB" ;;
        esac
        name="CLI $what, $mode"
        # Runs of a few ms, whose pairs' ratios spread from 0.6 to 1.5.
        if [ "$size" -eq 4096 ]; then row_pairs=$((pairs * 3)); fi
        target=1.1
        case $1 in
        cli-new | cli-replace) target=1.0 ;;
        cli-4k) target=1.05 ;;
        esac
        dd_cut_cmd "$source" $start $size $mode
        cli_cmd "$source" $start $size
        labels=("ours" "dd skip/count bs=1M$flushed")
        members=("prepare_dest $mode; time_run ${cli_cmd[*]}"
            "prepare_dest $mode; time_run ${dd_cmd[*]}")
        peaks=("prepare_dest $mode; peak_kib ${cli_cmd[*]}" "prepare_dest $mode; peak_kib ${dd_cmd[*]}")
        ;;
    *)
        echo "no such row: $1" >&2
        exit 1
        ;;
    esac
}

# "0.94–1.35": the lowest and the highest of the pairs' ratios given.
ratio_range() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f–%.2f", v[1], v[NR] }'; }

# Runs one row in the current condition and prints its table lines.
run_row() {
    define_row "$1"
    local -a times cpus
    local i m ours_took=0 ours_cpu=0
    for ((m = 0; m < ${#members[@]}; m++)); do times[m]="" cpus[m]=""; done
    local -a ratios=() cpu_ratios=()
    for ((i = 0; i < row_pairs; i++)); do
        for ((m = 0; m < ${#members[@]}; m++)); do
            eval "${members[m]}"
            times[m]+="$took "
            cpus[m]+="$cpu_took "
            if [ -n "${BENCH_VERBOSE:-}" ]; then
                echo "$condition $1 pair $((i + 1)) ${labels[m]}: $((took / 1000)) ms" \
                    "${processor:+(processor $((cpu_took / 1000)) ms)}" >&2
            fi
            if [ $m -eq 0 ]; then
                ours_took=$took ours_cpu=$cpu_took
            elif [ $m -eq 1 ]; then
                ratios+=("$(awk "BEGIN { print $ours_took / $took }")")
                if [ -n "$processor" ]; then
                    cpu_ratios+=("$(awk "BEGIN { print $ours_cpu / $cpu_took }")")
                fi
            fi
        done
    done
    local -a medians
    for ((m = 0; m < ${#members[@]}; m++)); do
        # shellcheck disable=SC2086
        medians[m]=$(median ${times[m]})
    done
    local ours_kib=${peak_of[$1 0]:-} yard_kib=${peak_of[$1 1]:-}
    if [ -z "$ours_kib" ]; then
        ours_kib=$(eval "${peaks[0]}")
        yard_kib=$(eval "${peaks[1]}")
        peak_of[$1 0]=$ours_kib
        peak_of[$1 1]=$yard_kib
    fi
    local ratio pair_ratios
    ratio=$(awk "BEGIN { printf \"%.2f\", ${medians[0]} / ${medians[1]} }")
    pair_ratios=$(ratio_range "${ratios[@]}")
    local verdict=""
    if [ "$target" != — ]; then
        verdict=$(awk "BEGIN { print ($ratio <= $target) ? \"met\" : \"MISSED\" }")
    fi
    printf '| %-5s | %-36s | %9.1f | %-30s | %9.1f | %5s | %-11s | %6s %-6s | %9s | %9s |\n' \
        "$condition" "$name" "$(awk "BEGIN { print ${medians[0]} / 1000 }")" "${labels[1]}" \
        "$(awk "BEGIN { print ${medians[1]} / 1000 }")" "$ratio" "$pair_ratios" \
        "$([ "$target" = — ] && echo — || echo "≤ $target")" "$verdict" "$ours_kib" "$yard_kib"
    if [ -n "$processor" ]; then
        local ours_cpu_median yard_cpu_median
        # shellcheck disable=SC2086
        ours_cpu_median=$(median ${cpus[0]}) yard_cpu_median=$(median ${cpus[1]})
        printf '| %-5s | %-36s | %9.1f | %-30s | %9.1f | %5s | %-11s | %13s | %9s | %9s |\n' \
            "$condition" "  processor time, user + system" \
            "$(awk "BEGIN { print $ours_cpu_median / 1000 }")" "${labels[1]}" \
            "$(awk "BEGIN { print $yard_cpu_median / 1000 }")" \
            "$(awk "BEGIN { printf \"%.2f\", $ours_cpu_median / $yard_cpu_median }")" \
            "$(ratio_range "${cpu_ratios[@]}")" "" "" ""
    fi
    case $1 in cli*) cli_peaks+=("$ours_kib") ;; esac
    if [ ${#allocated[@]} -gt 0 ] && [ -z "${allocation_line:-}" ]; then
        local kib=()
        for ((m = 0; m < 2; m++)); do
            eval "${allocated[m]}" >/dev/null
            sync "$dest"
            kib[m]=$(($(stat -c '%b * %B' "$dest") / 1024))
        done
        local budget=$(((holes_data + 4 * MiB) / 1024))
        allocation_line="$name: allocated ${kib[0]} KiB (dd conv=sparse ${kib[1]} KiB); budget the data + 4 MiB = $budget KiB: $([ "${kib[0]}" -le $budget ] && echo met || echo MISSED)"
    fi
    for ((m = 2; m < ${#members[@]}; m++)); do
        printf '| %-5s | %-36s | %9.1f | %-30s | %9.1f | %5s | %-11s | %13s | %9s | %9s |\n' \
            "$condition" "  ${labels[m]}" "$(awk "BEGIN { print ${medians[m]} / 1000 }")" \
            "${labels[1]}" "$(awk "BEGIN { print ${medians[1]} / 1000 }")" \
            "$(awk "BEGIN { printf \"%.2f\", ${medians[m]} / ${medians[1]} }")" "" "" "" ""
    done
}

# What one new-file cut on the XFS file system newly allocates there, ours
# and dd's: sharing the source's extents allocates next to nothing.
clone_allocation() {
    local kib=() m before
    for ((m = 0; m < 2; m++)); do
        rm -f "$clone_dest"
        sync -f "$clone_dir"
        before=$(df -k --output=used "$clone_dir" | tail -n 1)
        eval "${clone_cut[m]}" >/dev/null
        sync -f "$clone_dir"
        kib[m]=$(($(df -k --output=used "$clone_dir" | tail -n 1) - before))
    done
    rm -f "$clone_dest"
    local budget=1024
    echo "XFS: a $((block_size / MiB)) MiB cut into a new file allocated ${kib[0]} KiB" \
        "(dd ${kib[1]} KiB); sharing the source's extents, at most $budget KiB:" \
        "$([ "${kib[0]}" -le $budget ] && echo met || echo MISSED)"
}

# --- Test data ------------------------------------------------------------------

[ "$(stat -c %s "$source_file" 2>/dev/null)" = $((size_mib * MiB)) ] ||
    head -c $((size_mib * MiB)) /dev/urandom >"$source_file"
case " $rows " in
*" cli-holes "*)
    [ "$(stat -c %s "$holes" 2>/dev/null)" = $GiB ] || {
        rm -f "$holes"
        truncate -s $GiB "$holes"
        head -c $holes_data /dev/urandom |
            dd of="$holes" bs=1M seek=300 conv=notrunc iflag=fullblock status=none
    }
    ;;
esac
case " $rows " in
*" cli-sparse"*)
    [ "$(stat -c %s "$sparse" 2>/dev/null)" = $((6 * GiB)) ] ||
        { rm -f "$sparse"; truncate -s $((6 * GiB)) "$sparse"; }
    ;;
esac
# Mounts the clone row's XFS file system and puts the source on it; says
# why and leaves the row out when it cannot.
mount_clone_fs() {
    local why=""
    if [ "$(id -u)" != 0 ]; then
        why="needs root to mount a file system"
    elif ! command -v mkfs.xfs >/dev/null; then
        why="needs mkfs.xfs (apt-get install xfsprogs)"
    else
        mkdir -p "$clone_dir"
        if ! mountpoint -q "$clone_dir"; then
            rm -f "$clone_image"
            truncate -s $((3 * size_mib * MiB)) "$clone_image"
            if ! mkfs.xfs -q -m reflink=1 "$clone_image" ||
                ! mount -o loop "$clone_image" "$clone_dir"; then
                why="no XFS file system could be made and mounted through a loop device"
            fi
        fi
    fi
    if [ -n "$why" ]; then
        echo "cli-clone left out: $why" >&2
        rows=$(echo " $rows " | sed 's/ cli-clone / /; s/ cli-clone-replace / /')
        return
    fi
    trap 'umount "$clone_dir" 2>/dev/null; rm -f "$clone_image"' EXIT
    cp "$source_file" "$clone_source"
    sync -f "$clone_source"
}
case " $rows " in *" cli-clone"*) mount_clone_fs ;; esac
cat "$source_file" >/dev/null # the source in the page cache
case " $rows " in
*" cli-hash"*)
    [ "$(stat -c %s "$block_copy" 2>/dev/null)" = $block_size ] ||
        dd if="$source_file" of="$block_copy" bs=1M iflag=skip_bytes,count_bytes \
            skip=$block_start count=$block_size status=none
    cat "$block_copy" >/dev/null
    ;;
esac
: >"$ranges_list"
for ((i = 0; i < parts; i++)); do
    echo "$(cli_hex $((i * part_stride))) +$(cli_hex $part_size) $data/part-$i" >>"$ranges_list"
done

# Ours and the yardsticks write the same bytes.
prepare_dest new
echo go | "$driver" save "$source_file" "$(hex $block_start)" "$(hex $block_size)" "$dest" >/dev/null
mv "$dest" "$dest.ours"
dd_cut_cmd "$source_file" $block_start $block_size new
"${dd_cmd[@]}"
cmp -s "$dest" "$dest.ours" || { echo "Save and dd wrote different bytes" >&2; exit 1; }
cli_cmd "$source_file" $block_start $block_size
prepare_dest new
"${cli_cmd[@]}" >/dev/null
cmp -s "$dest" "$dest.ours" || { echo "the CLI and dd wrote different bytes" >&2; exit 1; }
rm -f "$dest" "$dest.ours"
case " $rows " in
*" cli-clone"*)
    "$cli" "$clone_source" --start "$(cli_hex $clone_start)" --size "$(cli_hex $block_size)" \
        --output "$clone_dest" >/dev/null
    cmp -s "$clone_dest" <(tail -c +$((clone_start + 1)) "$source_file" | head -c $block_size) ||
        { echo "the CLI cut different bytes on XFS" >&2; exit 1; }
    rm -f "$clone_dest"
    ;;
esac
# The hash rows print what sha256sum prints; the ranges rows cut what dd cuts.
case " $rows " in
*" cli-hash"*)
    cli_cmd "$source_file" $block_start $block_size
    [ "$("${cli_cmd[@]}" --hash sha256 | sed 's/.* = //')" = \
        "$(sha256sum <"$block_copy" | cut -d' ' -f1)" ] ||
        { echo "the CLI and sha256sum disagree" >&2; exit 1; }
    rm -f "$dest"
    ;;
esac
case " $rows " in
*" cli-ranges"*)
    "$cli" "$source_file" --ranges "$ranges_list"
    for ((i = 0; i < parts; i++)); do mv "$data/part-$i" "$data/ours-$i"; done
    bash -c "$(dd_parts_cmd)"
    for ((i = 0; i < parts; i++)); do
        cmp -s "$data/part-$i" "$data/ours-$i" || { echo "--ranges and dd differ" >&2; exit 1; }
    done
    rm -f "$data"/ours-* "$data"/part-*
    ;;
esac
case " $rows " in
*" cli-ranges-pipe-dd "*)
    bash -c "$(dd_pipe_parts_cmd)"
    for ((i = 0; i < parts; i++)); do mv "$data/part-$i" "$data/dd-$i"; done
    # (cat is cut off once the last block is read)
    "$cli" - --ranges "$ranges_list" < <(cat "$source_file")
    for ((i = 0; i < parts; i++)); do
        cmp -s "$data/part-$i" "$data/dd-$i" || { echo "--ranges and dd on a pipe differ" >&2; exit 1; }
    done
    rm -f "$data"/dd-* "$data"/part-*
    ;;
esac

# --- The table ------------------------------------------------------------------

# Every program the rows run and the sources they read whole stay mapped by
# a driver while the rows run. On a virtual machine that hands unmapped page
# cache back to its host when it looks cold (DAMON's pageout here), a
# program or a source would otherwise be read from disk again now and then,
# by whichever member runs next, and a program that touches more pages of
# its file is hit more often: the table is of files in the page cache, for
# ours and the yardsticks alike. The sparse sources are left unmapped:
# mapping their holes would fill the cache with zeros.
mapped=("$cli" "$driver" "$source_file")
case " $rows " in *" cli-hash"*) mapped+=("$block_copy") ;; esac
case " $rows " in *" startup"*) mapped+=("$probe_ours" "$probe_plain" "$probe_minimal") ;; esac
for program in dd cat openssl sha256sum tee true; do
    if path=$(type -P "$program"); then mapped+=("$(readlink -f "$path")"); fi
done
# The driver says "ready" through a FIFO, which ends without a word if it
# fails; it unmaps when its input is closed, after the table.
mapper_ready=$data/mapper-ready
rm -f "$mapper_ready"
mkfifo "$mapper_ready"
exec {mapper_in}> >(exec "$driver" map "${mapped[@]}" >"$mapper_ready")
ready=""
read -r ready <"$mapper_ready" || true
rm -f "$mapper_ready"
[ "$ready" = ready ] || { echo "the driver could not map the programs and files" >&2; exit 1; }

declare -A peak_of
cli_peaks=()
clone_cut=()
allocation_line=""
echo "make bench: $(date -u '+%F %T UTC'), $(nproc) cores" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), " \
    "$(free -g | awk '/Mem:/ { print $2 }') GiB, kernel $(uname -r)," \
    "THP $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians of $pairs pairs ($((pairs * 3)) in the 4 KiB rows, $((pairs * 5)) in the start-up row)" \
    "run in turn, whole processes, files in the page cache and mapped;" \
    "busy: back to back; idle: ${idle} s asleep before each run; times in ms (processor time:" \
    "user + system of the whole process), memory in KiB"
echo
echo "| when  | row                                  |      ours | yardstick                      |" \
    "     yard | ratio | pair ratios | target        | ours peak | yard peak |"
echo "|---|---|---:|---|---:|---:|---|---|---:|---:|"
for condition in $conditions; do
    for row in $rows; do
        run_row "$row"
    done
done
rm -f "$dest" "$data/peak.txt" "$data/times.txt" "$data"/part-*
exec {mapper_in}>&-

if [ -n "$allocation_line" ]; then
    echo
    echo "$allocation_line"
fi
if [ ${#clone_cut[@]} -gt 0 ]; then
    echo
    clone_allocation
fi
if [ ${#cli_peaks[@]} -gt 0 ]; then
    most=$(printf '%s\n' "${cli_peaks[@]}" | sort -n | tail -n 1)
    echo
    echo "CLI peak memory: at most $most KiB in every CLI row" \
        "(budget 16384 KiB: $([ "$most" -le 16384 ] && echo met || echo MISSED))"
fi

case " $rows " in
*" save-new "*)
    source_kib=$((size_mib * 1024))
    over=$((${peak_of[save-new 0]} - source_kib))
    echo
    echo "Open + Save peak: ${peak_of[save-new 0]} KiB, the source + $over KiB" \
        "(budget + 16384 KiB: $([ $over -le 16384 ] && echo met || echo MISSED))"
    ;;
esac
