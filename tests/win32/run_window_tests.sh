#!/usr/bin/env bash
# Runs the Windows window tests under Wine on an Xvfb display of their own.
#
# WINEPREFIX names the Wine prefix (created when missing). The prefix is set
# to show its windows on a virtual desktop of 1024 x 768: Wine then draws the
# window frames itself, as Windows does, and need not wait for a window
# manager that Xvfb does not have. Any Wine session of the prefix is ended
# first, since a session keeps the display it started with.
set -euo pipefail
tests="$1"
shift
: "${WINEPREFIX:=$(dirname "$tests")/wineprefix}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i >/dev/null 2>&1
fi
wineserver -k 2>/dev/null || true
run_on_display() {
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
    '"$@"; code=$?; wineserver -k 2>/dev/null; exit $code' bash "$@"
}
if ! grep -q '^"Desktop"="Default"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  run_on_display sh -c 'wine reg add "HKCU\Software\Wine\Explorer" /v Desktop /d Default /f &&
    wine reg add "HKCU\Software\Wine\Explorer\Desktops" /v Default /d 1024x768 /f' >/dev/null 2>&1
fi
run_on_display wine "$tests" "$@"
