#!/usr/bin/env bash
# Prints the project's address of a kind as the AppStream metainfo names it
# (resources/io.github.bytecarve.Bytecarve.metainfo.xml.in), the one place
# that holds the project's addresses: the MSI's links in Apps & features,
# the signatures' and the winget manifest's come from there.
#
#   project-url.sh homepage|bugtracker
set -euo pipefail
[[ $# -eq 1 ]] || { sed -n '7p' "$0" >&2; exit 2; }
metainfo=$(cd "$(dirname "$0")/.." && pwd)/resources/io.github.bytecarve.Bytecarve.metainfo.xml.in
url=$(sed -n "s|.*<url type=\"$1\">\(.*\)</url>.*|\1|p" "$metainfo")
[[ -n $url ]] || { echo "project-url.sh: the metainfo names no $1 address" >&2; exit 1; }
echo "$url"
