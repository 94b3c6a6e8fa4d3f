#!/usr/bin/env bash
# The Windows installer under Wine, as a user or winget would use it:
#   msi_test.sh PREFIX MSI VERSION PRODUCT_CODE OLDER_MSI OLDER_VERSION OLDER_PRODUCT_CODE WINGET_DIR
#
# Installs the older version silently, then the current one over it (one
# entry left, the older one gone), runs both programs from the install folder
# and bytecarve-cli from PATH in a new process, checks the Start-menu
# shortcut (its key path under HKMU, so HKLM here), the Apps & features entry
# (version, publisher, icon, install folder, the links to the project's home
# and issue tracker, as the AppStream metainfo names them) and both programs' version
# resources and File table versions, uninstalls silently and checks that
# nothing is left: no file, no shortcut, no registry entry, no PATH entry.
# Also checks that the winget manifest names this MSI by its SHA-256.
#
# Runs on an Xvfb display of its own in PREFIX, the window tests' prefix
# (made here as tests/win32/run_window_tests.sh makes it, when missing).
set -uo pipefail
for tool in xvfb-run xauth wine wineserver x86_64-w64-mingw32-windres msiinfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing (apt-get install xvfb xauth wine wine64 binutils-mingw-w64-x86-64 msitools)"
        exit 77
    fi
done
[[ $# -eq 8 ]] || { sed -n '3p' "$0" >&2; exit 2; }
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" LANG=C.UTF-8 LC_ALL=C.UTF-8

# Everything below runs in one Wine session on one display.
if [[ -z ${MSI_TEST_ON_DISPLAY:-} ]]; then
    wineserver -k 2>/dev/null
    exec env MSI_TEST_ON_DISPLAY=1 "$(dirname "$0")/../support/own_display.sh" 1024x768 "$0" "$@"
fi
trap 'wineserver -k 2>/dev/null' EXIT

msi=$2 version=$3 code={$4} older_msi=$5 older_version=$6 older_code={$7} winget=$8
if ! grep -qs '^"Desktop"="Default"' "$WINEPREFIX/user.reg"; then
    mkdir -p "$WINEPREFIX"
    { wineboot -i &&
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f &&
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f; } >/dev/null 2>&1
fi
. "$(dirname "$0")/../support/checks.sh"
# A folder without programs: CreateProcess looks in the current one first.
cd "$WINEPREFIX/drive_c" || exit 1

# Ends the test at once: what follows depends on this step.
require() { # description, command...
    local before=$failures
    check "$@"
    [[ $failures -eq $before ]] || { echo "$failures failed"; exit 1; }
}

folder="$WINEPREFIX/drive_c/Program Files/Bytecarve"
install_dir='C:\Program Files\Bytecarve\'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# A per-machine shortcut belongs in the common Start menu; Wine's msiexec
# puts it in the user's, so either counts.
shortcuts=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Bytecarve.lnk"
           "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Bytecarve.lnk")

# A registry value as reg prints it, without the carriage return.
reg_value() { # key, name
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v name="$2" 'tolower($1) == tolower(name) { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print; exit }'
}
# The system PATH's entries, one a line, empty ones left out (Wine's
# uninstall leaves the separator of the entry it takes out).
path_entries() { reg_value "$environment" PATH | tr ';' '\n' | grep -v '^$'; }
entries_named_bytecarve() {
    wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName *REG_SZ *Bytecarve$'
}
installed() { wine reg query "$uninstall\\$1" >/dev/null 2>&1; }
not() { ! "$@"; }
any_shortcut() { [[ -f ${shortcuts[0]} || -f ${shortcuts[1]} ]]; }
# Files of this product anywhere in the prefix: the install folder, the
# shortcut, the icon msiexec keeps for Apps & features.
leftovers() { find "$WINEPREFIX/drive_c" -iname '*bytecarve*' | grep -q .; }
output_is() { # expected, command...
    local expected=$1
    shift
    [[ "$("$@" 2>&1 | tr -d '\r')" == "$expected" ]]
}
msiexec() { wine msiexec "$@" /qn; }
# A program's version resource, as its file properties show it on Windows:
# the numeric version and the strings, read with the cross binutils' windres.
version_resource_is() { # program, its file name
    local rc
    rc=$(x86_64-w64-mingw32-windres -i "$1" -O rc 2>/dev/null) || return 1
    local numbers=${version//./, }
    grep -qx " FILEVERSION $numbers, 0" <<<"$rc" &&
        grep -qx " PRODUCTVERSION $numbers, 0" <<<"$rc" &&
        grep -qx "      VALUE \"FileVersion\", \"$version\"" <<<"$rc" &&
        grep -qx "      VALUE \"ProductVersion\", \"$version\"" <<<"$rc" &&
        grep -qx "      VALUE \"OriginalFilename\", \"$2\"" <<<"$rc" &&
        grep -qx "      VALUE \"CompanyName\", \"Bytecarve developers\"" <<<"$rc" &&
        grep -qx "      VALUE \"LegalCopyright\", \"Copyright (C) [0-9]* The Bytecarve developers\"" <<<"$rc" &&
        grep -q "      VALUE \"FileDescription\", \"Bytecarve" <<<"$rc"
}

# A run that failed half-way may have left a version installed.
for leftover in "$code" "$older_code"; do
    installed "$leftover" && msiexec /x "$leftover"
done
path_before=$(path_entries)
path_value=$(reg_value "$environment" PATH)

# The MSI's File table gives both programs their version: Windows Installer
# compares it with an installed file's before replacing that file.
file_versions=$(msiinfo export "$msi" File | awk -F'\t' '$1 ~ /\.exe$/ { print $1, $5 }')
check "the MSI's File table gives both programs version $version" \
    test "$file_versions" = "bytecarve.exe $version.0"$'\n'"bytecarve_cli.exe $version.0"

# The links Apps & features shows, from the metainfo (scripts/project-url.sh).
home=$("$(dirname "$0")/../../scripts/project-url.sh" homepage)
issues=$("$(dirname "$0")/../../scripts/project-url.sh" bugtracker)
msi_property() { msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }
check "the MSI links to the project's home (ARPURLINFOABOUT)" test "$(msi_property ARPURLINFOABOUT)" = "$home"
check "the MSI links to the issue tracker for help (ARPHELPLINK)" test "$(msi_property ARPHELPLINK)" = "$issues"

check "the shortcut's key path is under HKMU" \
    test "$(msiinfo export "$msi" Registry | tr -d '\r' | awk -F'\t' '$6 == "StartMenuShortcut" { print $2 }')" = -1

require "the older version installs silently" msiexec /i "$(winepath -w "$older_msi")"
check "the older version is listed" test "$(reg_value "$uninstall\\$older_code" DisplayVersion)" = "$older_version"

require "the current version installs over it silently" msiexec /i "$(winepath -w "$msi")"
check "the older version's entry is gone" not installed "$older_code"
check "one Bytecarve entry in Apps & features" test "$(entries_named_bytecarve)" -eq 1
check "the entry shows the version" test "$(reg_value "$uninstall\\$code" DisplayVersion)" = "$version"
check "the entry names the publisher" test "$(reg_value "$uninstall\\$code" Publisher)" = "Bytecarve developers"
icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    awk '$1 == "ProductIcon" && index($0, "'"$code"'") { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }')
check "the entry has the icon" test -s "$(winepath -u "$icon" 2>/dev/null)"
check "the entry names the install folder" test "$(reg_value "$uninstall\\$code" InstallLocation)" = "$install_dir"
check "the entry links to the project's home" test "$(reg_value "$uninstall\\$code" URLInfoAbout)" = "$home"
check "the entry links to the issue tracker for help" test "$(reg_value "$uninstall\\$code" HelpLink)" = "$issues"
for file in bytecarve.exe bytecarve-cli.exe README.md LICENSE.txt; do
    check "$file in Program Files\\Bytecarve" test -s "$folder/$file"
done
check "Start-menu shortcut Bytecarve" any_shortcut
check "its key path is in HKLM, as the install is per-machine" \
    wine reg query 'HKLM\Software\Bytecarve' /v StartMenuShortcut
for file in bytecarve.exe bytecarve-cli.exe; do
    check "$file shows version $version, vendor and copyright in its properties" \
        version_resource_is "$folder/$file" "$file"
done
check "the install folder is on the system PATH" grep -qxF "$install_dir" <<<"$(path_entries)"

check "bytecarve-cli runs from the install folder" \
    output_is "bytecarve-cli $version" wine "${install_dir}bytecarve-cli.exe" --version
printf 'abcdef' >"$WINEPREFIX/drive_c/source.bin"
check "bytecarve-cli cuts from the install folder" \
    output_is bcd wine "${install_dir}bytecarve-cli.exe" 'C:\source.bin' --start 1 --size 3 --output -
rm -f "$WINEPREFIX/drive_c/source.bin"
# Named without a folder, the program is looked up on PATH by CreateProcess.
# (Not through Wine's cmd: it stops at an empty PATH entry, which Wine's
# msiexec leaves where it took the older version's entry out.)
check "bytecarve-cli runs from PATH in a new process" \
    output_is "bytecarve-cli $version" wine bytecarve-cli.exe --version
# The window starts and keeps running until it is stopped.
timeout 10 wine "${install_dir}bytecarve.exe" >/dev/null 2>&1
check "bytecarve runs from the install folder and stays up" test $? -eq 124
wineserver -k 2>/dev/null

require "it uninstalls silently" msiexec /x "$(winepath -w "$msi")"
check "no Apps & features entry left" test "$(entries_named_bytecarve)" -eq 0
check "no file left (programs, shortcut, icon)" not leftovers
check "no registry key left" not wine reg query 'HKLM\Software\Bytecarve'
check "the system PATH is as before" test "$(path_entries)" = "$path_before"
# Wine leaves the separators of the entries it took out: put the value back
# so that runs do not pile them up.
wine reg add "$environment" /v PATH /t REG_EXPAND_SZ /d "$path_value" /f >/dev/null 2>&1

installer_manifest="$winget/manifests/b/Bytecarve/Bytecarve/$version/Bytecarve.Bytecarve.installer.yaml"
sha256=$(sha256sum "$msi" | cut -d' ' -f1 | tr a-f A-F)
check "the winget manifest names the MSI's SHA-256" grep -qx "  InstallerSha256: $sha256" "$installer_manifest"
check "the winget manifest names the ProductCode" grep -qx "ProductCode: '$code'" "$installer_manifest"
for kind in "" .locale.en-US .installer; do
    check "winget manifest Bytecarve.Bytecarve$kind.yaml" \
        grep -qx "ManifestVersion: 1.12.0" "${installer_manifest%.installer.yaml}$kind.yaml"
done

[[ $failures -eq 0 ]] || { echo "$failures failed"; exit 1; }
echo "all passed"
