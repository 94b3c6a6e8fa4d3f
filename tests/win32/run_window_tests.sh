#!/usr/bin/env bash
# Runs the Windows window tests under Wine on an Xvfb display of their own.
#   run_window_tests.sh PREFIX TESTS.exe [gtest options]
#
# PREFIX is a Wine prefix kept for these tests alone (made when missing): a
# Wine session keeps the display it started with, so the window tests must
# not share a session with tests that run without one. The prefix shows its
# windows on a virtual desktop of 1024 x 768: Wine then draws the window
# frames itself, as Windows does, and need not wait for a window manager,
# which Xvfb does not have.
set -euo pipefail
# Without a display server or Wine the tests cannot run: a skip (77) that
# names what to install.
for tool in xvfb-run xauth wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (apt-get install xvfb xauth wine wine64)"
    exit 77
  fi
done
export WINEPREFIX="$1" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" LANG=C.UTF-8 LC_ALL=C.UTF-8
tests="$2"
shift 2

# Ends the session of the prefix, if one is left from an earlier run.
wineserver -k 2>/dev/null || true

run_on_display() {
  "$(dirname "$0")/../support/own_display.sh" 1024x768 bash -c \
    '"$@"; code=$?; wineserver -k 2>/dev/null; exit $code' bash "$@"
}

if ! grep -qs '^"Desktop"="Default"' "$WINEPREFIX/user.reg"; then
  mkdir -p "$WINEPREFIX"
  run_on_display sh -c 'wineboot -i &&
    wine reg add "HKCU\Software\Wine\Explorer" /v Desktop /d Default /f &&
    wine reg add "HKCU\Software\Wine\Explorer\Desktops" /v Default /d 1024x768 /f' >/dev/null 2>&1
fi
# Wine's own faces (package fonts-wine): MS Sans Serif, the window's font,
# and Marlett, the frame buttons' symbols, stand where Windows keeps them.
# Debian's Wine does not put them in a new prefix's Fonts folder itself.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
for face in /usr/share/wine/fonts/*; do
  [ -e "$fonts/${face##*/}" ] || ln -s "$face" "$fonts/${face##*/}"
done
run_on_display wine "$tests" "$@"
