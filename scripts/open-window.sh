#!/usr/bin/env bash
# `make run`: starts the window built at $1. Where no display can be opened
# (a console, an ssh session without X forwarding) the program refuses to
# start; then the last line says so, and the exit status is 0, since what
# `make run` built is fine.
set -uo pipefail
program=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# The program's standard error is shown as it comes and kept to read its
# reason for not starting; its line about the missing display is left to
# the one below, which also says that the build is fine.
{ "$program" 2>&1 >&3 | tee "$errors" | { grep --line-buffered -vi 'no display' || true; } >&2; } 3>&1
status=${PIPESTATUS[0]}
if [[ $status -ne 0 ]] && grep -qi 'no display' "$errors"; then
    echo "make run: $program is built, but there is no display here to open its window on (DISPLAY or WAYLAND_DISPLAY must name a running display server)."
    exit 0
fi
exit "$status"
