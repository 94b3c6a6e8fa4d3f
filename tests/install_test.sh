#!/bin/sh
# Installs the build into a temporary DESTDIR and checks the installed tree
# as a desktop and a shell would use it.
set -u
build="$1"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
. "$(dirname "$0")/support/checks.sh"

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null || { echo "FAIL: install"; exit 1; }
root="$stage/usr"

check "bytecarve-cli runs" "$root/bin/bytecarve-cli" --version
printf 'abcdef' > "$stage/src"
check "bytecarve-cli cuts" sh -c "'$root/bin/bytecarve-cli' '$stage/src' --start 1 --size 3 --output - | grep -qx bcd"
# The window starts and keeps running until it is stopped.
QT_QPA_PLATFORM=offscreen timeout 3 "$root/bin/bytecarve" >/dev/null 2>&1
check "bytecarve starts and stays up" test $? -eq 124
id=io.github.bytecarve.Bytecarve
desktop="$root/share/applications/$id.desktop"
metainfo="$root/share/metainfo/$id.metainfo.xml"
check "desktop entry is valid" desktop-file-validate "$desktop"
check "desktop entry names the window class" grep -qx 'StartupWMClass=Bytecarve' "$desktop"
check "desktop entry starts bytecarve" grep -qx 'Exec=bytecarve' "$desktop"
check "AppStream metainfo is valid" appstreamcli validate --no-net "$metainfo"
check "metainfo launches the desktop entry" grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "32x32 icon" sh -c "file '$root/share/icons/hicolor/32x32/apps/bytecarve.png' | grep -q '32 x 32'"
check "scalable icon" grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/bytecarve.svg"
check "man page of bytecarve-cli" sh -c "man -l '$root/share/man/man1/bytecarve-cli.1.gz' | grep -q 'EXIT STATUS'"
check "man page of bytecarve" sh -c "man -l '$root/share/man/man1/bytecarve.1.gz' | grep -q 'SYNOPSIS'"
check "copyright file" test -s "$root/share/doc/bytecarve/copyright"

# make install and make uninstall (scripts/install.sh): the list names every
# file installed, and uninstalling removes them all and every folder the
# install made, while what was there before stays (a folder of the desktop's
# with a file of another program, an empty one).
scripts="$(cd "$(dirname "$0")/../scripts" && pwd)"
list="$stage/installed.txt"
mkdir -p "$stage/again/usr/share/applications" "$stage/again/usr/lib"
touch "$stage/again/usr/share/applications/other.desktop"
before=$(cd "$stage/again" && find . | sort)
DESTDIR="$stage/again" PREFIX=/usr "$scripts/install.sh" install "$build" "$list" >/dev/null 2>&1
check "make install lists every file it installed" \
    test "$(sort "$list")" = "$(find "$stage/again" -type f ! -name other.desktop | sort)"
said=$("$scripts/install.sh" uninstall "$list" 2>&1)
check "make uninstall leaves the tree as it was before make install" \
    test "$(cd "$stage/again" && find . | sort)" = "$before"
check "make uninstall says which folders it removed" \
    sh -c 'echo "$1" | grep -q "folders make install had made, empty again: .*/usr/bin"' sh "$said"
# Into a prefix that did not exist (~/.local on a new account): nothing of it
# is left.
DESTDIR="$stage/fresh" PREFIX=/home/someone/.local "$scripts/install.sh" install "$build" "$list" >/dev/null 2>&1
"$scripts/install.sh" uninstall "$list" >/dev/null 2>&1
check "make uninstall removes a prefix make install made" test ! -e "$stage/fresh"

if [ "$failures" -eq 0 ]; then echo "all passed"; else echo "$failures failed"; exit 1; fi
