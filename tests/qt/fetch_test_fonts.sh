#!/bin/sh
# Unpacks the font packages the font tests need, and that no package list
# installs, into a folder of the build: the faces are meant to be seen by
# the tests' own fontconfig setups only, never by the rest of the system
# (fonts-urw-base35 installed system-wide brings its aliases along, which
# changes what every program's matcher picks). Fetched once; later runs
# find the folder filled.
#   fetch_test_fonts.sh DEST PACKAGE...
set -eu
dest=$1
shift
mkdir -p "$dest"
for package in "$@"; do
    [ -e "$dest/.$package" ] && continue
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # apt-get drops privileges to _apt for the download when it can.
    chmod 0777 "$work"
    (cd "$work" && apt-get download -q "$package") || {
        echo "fetch_test_fonts: apt-get download $package failed (no network or no package lists? run apt-get update)" >&2
        exit 1
    }
    dpkg-deb -x "$work"/"$package"_*.deb "$dest"
    rm -rf "$work"
    trap - EXIT
    touch "$dest/.$package"
done
