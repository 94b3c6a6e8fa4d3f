#!/usr/bin/env bash
# Writes the winget manifest of an MSI: the three files of winget's
# multi-file format (version, default locale, installer; schema 1.12.0) in
# OUT_DIR/manifests/b/Bytecarve/Bytecarve/VERSION/, the layout of the
# winget-pkgs repository, ready to submit there. The installer file carries
# the MSI's SHA-256, its ProductCode and the UpgradeCode.
#
#   winget-manifest.sh MSI VERSION PRODUCT_CODE UPGRADE_CODE RELEASE_DATE OUT_DIR
#
# The MSI is expected at BYTECARVE_RELEASE_URL (default: the project's
# GitHub release of that version) under its own name.
set -euo pipefail
[[ $# -eq 6 ]] || { sed -n '8p' "$0" >&2; exit 2; }
msi=$1 version=$2 product_code=$3 upgrade_code=$4 release_date=$5
home=$("$(dirname "$0")/project-url.sh" homepage)
url=${BYTECARVE_RELEASE_URL:-$home/releases/download/v$version}/$(basename "$msi")
id=Bytecarve.Bytecarve
schema=1.12.0
dir=$6/manifests/b/Bytecarve/Bytecarve/$version
sha256=$(sha256sum "$msi" | cut -d' ' -f1 | tr a-f A-F)

rm -rf "$6/manifests/b/Bytecarve/Bytecarve"
mkdir -p "$dir"

header() { # manifest kind
    echo "# Written by scripts/winget-manifest.sh for $(basename "$msi")."
    echo "# yaml-language-server: \$schema=https://aka.ms/winget-manifest.$1.$schema.schema.json"
    echo
}

{
    header version
    cat <<EOF
PackageIdentifier: $id
PackageVersion: $version
DefaultLocale: en-US
ManifestType: version
ManifestVersion: $schema
EOF
} >"$dir/$id.yaml"

{
    header defaultLocale
    cat <<EOF
PackageIdentifier: $id
PackageVersion: $version
PackageLocale: en-US
Publisher: Bytecarve developers
PublisherUrl: $home
PackageName: Bytecarve
PackageUrl: $home
License: MIT
LicenseUrl: $home/blob/v$version/resources/debian/copyright
ShortDescription: Cut a block of bytes out of a file and save it as a file of its own.
Description: |-
  Bytecarve saves the block of bytes between a start offset and an inclusive
  end offset (or of a given byte count), typed in hexadecimal, as a file of
  its own, exactly: nothing added, nothing converted. The window opens a file
  of up to 2 GiB - 1 bytes; bytecarve-cli does the same cut from scripts, for
  sources of any size. A failed save never costs the previous content of the
  destination.
Moniker: bytecarve
Tags:
- binary
- extract
- firmware
- forensics
- hex
ManifestType: defaultLocale
ManifestVersion: $schema
EOF
} >"$dir/$id.locale.en-US.yaml"

{
    header installer
    cat <<EOF
PackageIdentifier: $id
PackageVersion: $version
InstallerType: msi
Scope: machine
InstallModes:
- silent
- silentWithProgress
UpgradeBehavior: install
Commands:
- bytecarve-cli
ReleaseDate: $release_date
ProductCode: '{$product_code}'
AppsAndFeaturesEntries:
- DisplayName: Bytecarve
  Publisher: Bytecarve developers
  DisplayVersion: $version
  ProductCode: '{$product_code}'
  UpgradeCode: '{$upgrade_code}'
Installers:
- Architecture: x64
  InstallerUrl: $url
  InstallerSha256: $sha256
ManifestType: installer
ManifestVersion: $schema
EOF
} >"$dir/$id.installer.yaml"
