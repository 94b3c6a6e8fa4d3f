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
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    "$@"
    code=$?
    kill "$wm" 2>/dev/null
    exit $code' bash "$@"
