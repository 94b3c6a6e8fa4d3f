#!/bin/sh
# Runs a command with a home and XDG folders of its own and exits with its
# status:
#   own_home.sh COMMAND [ARGUMENTS...]            a temporary home, removed
#                                                 when the command ends
#   own_home.sh --keep FOLDER COMMAND [ARGUMENTS...]
#                                                 FOLDER as the home, made if
#                                                 missing and kept: for a Wine
#                                                 prefix, whose profile folders
#                                                 are links into the home it
#                                                 was made with
# What a desktop program keeps for its user (Qt's file-dialog history in
# QtProject.conf, the window manager's log, fontconfig's cache, Wine's menu
# entries) then lands there and not in the home of whoever runs the tests.
# Programs that read the user's name (Wine's profile folder) still see it.
set -u
if [ "${1:-}" = --keep ]; then
    home=$2
    shift 2
    mkdir -p "$home" || exit 1
else
    home=$(mktemp -d "${TMPDIR:-/tmp}/test-home.XXXXXX") || exit 1
    trap 'rm -rf "$home"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
fi
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/.local/state" "$home/runtime"
chmod 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/runtime \
    "$@"
