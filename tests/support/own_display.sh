#!/bin/sh
# Runs a command on an Xvfb display of its own and exits with its status:
#   own_display.sh WIDTHxHEIGHT COMMAND [ARGUMENTS...]
# xvfb-run picks a free display and keeps its authority file under TMPDIR.
# The server listens only on Linux's abstract socket (which Xlib tries
# first): with no socket file it makes no /tmp/.X11-unix, so the tests leave
# /tmp as they found it.
size=$1
shift
exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp -nolisten unix" "$@"
