#!/bin/sh
# Runs a command with a home and XDG folders of its own, removed when it
# ends, and exits with its status:
#   own_home.sh COMMAND [ARGUMENTS...]
# What a desktop program keeps for its user (Qt's file-dialog history in
# QtProject.conf, the window manager's log, fontconfig's cache, Wine's menu
# entries) then lands there and not in the home of whoever runs the tests.
# Programs that read the user's name (Wine's profile folder) still see it.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/test-home.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/.local/state" "$home/runtime"
chmod 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/runtime \
    "$@"
