#!/bin/sh
# Without a display the window cannot start: one clear line on standard
# error, exit code 1, no core dump. The -platform option on the command line
# must change nothing (Qt would otherwise start on the offscreen platform).
bin="$1"
err=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin" -platform offscreen 2>&1 >/dev/null)
rc=$?
fail() { echo "FAIL: $*"; echo "stderr was:"; echo "$err"; exit 1; }
[ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "expected exactly one line on stderr"
printf '%s' "$err" | grep -q "no display could be opened" || fail "unexpected message"
echo "1 passed, 0 failed"
