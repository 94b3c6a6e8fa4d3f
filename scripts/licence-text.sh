#!/bin/sh
# Prints the licence of a Debian copyright file (the first "Files: *"
# paragraph) as a plain text: the copyright line, then the licence's text.
set -eu
awk '
    /^Copyright:/ && !copyright { copyright = substr($0, 12); next }
    /^License:/ { inLicence = 1; print "Copyright " copyright "\n"; next }
    inLicence && /^ / { line = substr($0, 2); print (line == "." ? "" : line); next }
    inLicence { exit }
' "$1"
