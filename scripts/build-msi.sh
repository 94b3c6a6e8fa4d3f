#!/usr/bin/env bash
# Builds the Windows installer of resources/bytecarve.wxs with wixl (Debian
# package wixl, from msitools).
#
#   build-msi.sh OUTPUT.msi VERSION PRODUCT_CODE UPGRADE_CODE WINDOW.exe CLI.exe README LICENCE ICON
#
# wixl takes the files by name from the folder it runs in, so they are first
# copied into a stage folder beside OUTPUT. wixl has no Environment element,
# so the entry that puts the install folder on the system PATH is added to
# the finished database with msibuild: appended on install ("[~];" keeps what
# PATH holds), taken out on uninstall ("-"), system-wide ("*").
# msibuild also writes what wixl leaves out or gets wrong: the programs'
# versions in the File table (Windows Installer compares them before it
# replaces a file; the programs carry the same version in their resources),
# and the root of the Start-menu shortcut's registry value, HKMU (-1, which
# wixl writes as 4). The links Apps & features shows (the project's home
# and, for help, its issue tracker) come from project-url.sh.
set -euo pipefail
[[ $# -eq 9 ]] || { sed -n '4,6p' "$0" >&2; exit 2; }
output=$(realpath -m "$1") version=$2 product_code=$3 upgrade_code=$4
wxs=$(cd "$(dirname "$0")/.." && pwd)/resources/bytecarve.wxs
stage="${output%.msi}.stage"

rm -rf "$stage" "$output"
mkdir -p "$stage"
cp "$5" "$stage/bytecarve.exe"
cp "$6" "$stage/bytecarve-cli.exe"
cp "$7" "$stage/README.md"
cp "$8" "$stage/LICENSE.txt"
cp "$9" "$stage/bytecarve.ico"

about_url=$("$(dirname "$0")/project-url.sh" homepage)
help_url=$("$(dirname "$0")/project-url.sh" bugtracker)
(cd "$stage" && wixl --arch x64 -o "$output.part" \
    -D Version="$version" -D ProductCode="$product_code" -D UpgradeCode="$upgrade_code" \
    -D AboutUrl="$about_url" -D HelpUrl="$help_url" \
    -D WindowExe=bytecarve.exe -D CliExe=bytecarve-cli.exe -D Readme=README.md \
    -D Licence=LICENSE.txt -D IconFile=bytecarve.ico "$wxs")

msibuild "$output.part" \
    -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
    -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'Cli')" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
    -q "UPDATE \`File\` SET \`Version\` = '$version.0', \`Language\` = '1033' WHERE \`File\` = 'bytecarve.exe' OR \`File\` = 'bytecarve_cli.exe'" \
    -q "UPDATE \`Registry\` SET \`Root\` = -1 WHERE \`Component_\` = 'StartMenuShortcut'"
# Signed when a certificate is given (sign-windows.sh), before its SHA-256
# goes into the winget manifest.
"$(dirname "$0")/sign-windows.sh" "$output.part"
mv "$output.part" "$output"
rm -rf "$stage"
