#!/usr/bin/env bash
# Makes the Windows icon (resources/bytecarve.ico: one 32 x 32 image in 16
# colours, compiled into bytecarve.exe as MAINICON) from the 32-pixel PNG.
# The .ico is kept in the repository; run this after changing the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
convert resources/bytecarve-32.png -colors 16 -type Palette resources/bytecarve.ico
file resources/bytecarve.ico
