#!/usr/bin/env bash
# Runs a Qt test program on an Xvfb display of its own (1280 x 1024) under
# openbox, a real window manager, which frames and places the windows as a
# desktop does.
#   run_under_window_manager.sh TEST [test options]
set -euo pipefail
for tool in xvfb-run xauth openbox; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: apt-get install xvfb xauth openbox (scripts/packages/test.txt)" >&2
        exit 1
    fi
done
export QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: what libdbus keeps on a display without a session
# bus is not the program's leak (see the file).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-x11.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The test starts once openbox has taken the display (it runs its start-up
# command then), so that its first window is framed like every other.
"$(dirname "$0")/../support/own_display.sh" 1280x1024 bash -c '
    ready=$(mktemp -u)
    openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
    rm -f "$ready"
    "$@"
    code=$?
    kill "$wm" 2>/dev/null
    exit $code' bash "$@"
