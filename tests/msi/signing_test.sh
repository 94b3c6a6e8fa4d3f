#!/usr/bin/env bash
# Signing in one step, with a throwaway self-signed code-signing certificate
# made here with openssl, checked with `osslsigncode verify`:
#   signing_test.sh WINDOW.exe CLI.exe README LICENCE ICON VERSION PRODUCT_CODE UPGRADE_CODE
#
# - without a certificate, scripts/sign-windows.sh changes nothing and the
#   MSI scripts/build-msi.sh builds carries no signature;
# - with a certificate and its key (PEM), both programs and the MSI verify
#   as signed by it, with the project's description and home;
# - with a PKCS#12 file whose key has a password (read from a file), the
#   same; a file signed before is signed afresh, with one signature;
# - with a timestamp server named that cannot be reached, signing fails
#   and leaves the file as it was.
# Everything is made in a folder of its own, removed at the end.
set -uo pipefail
[[ $# -eq 8 ]] || { sed -n '4p' "$0" >&2; exit 2; }
window=$1 cli=$2 readme=$3 licence=$4 icon=$5 version=$6 product_code=$7 upgrade_code=$8
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
. "$(dirname "$0")/../support/checks.sh"
for tool in openssl osslsigncode wixl msibuild; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh windows windows-test)"; exit 1; }
done
unset BYTECARVE_SIGN_CERT BYTECARVE_SIGN_KEY BYTECARVE_SIGN_PKCS12 BYTECARVE_SIGN_PASSWORD_FILE \
    BYTECARVE_SIGN_TIMESTAMP
work=$(mktemp -d "${TMPDIR:-/tmp}/bytecarve-signing.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The MSI of the given programs, by the project's own script.
build_msi() { # output
    "$scripts/build-msi.sh" "$1" "$version" "$product_code" "$upgrade_code" \
        programs/bytecarve.exe programs/bytecarve-cli.exe "$readme" "$licence" "$icon"
}
# Signed once, by the throwaway certificate, with the project's description.
signed_by_us() { # file
    local report
    report=$(osslsigncode verify -in "$1" -CAfile cert.pem 2>&1) &&
        grep -qx 'Number of verified signatures: 1' <<<"$report" &&
        grep -q 'Subject: /CN=Bytecarve test signing$' <<<"$report" &&
        grep -q 'Text description: Bytecarve$' <<<"$report" &&
        grep -q 'URL description: https://' <<<"$report"
}
unsigned() { ! osslsigncode verify -in "$1" -CAfile cert.pem; }
fresh_programs() {
    rm -rf programs && mkdir programs && cp "$window" programs/bytecarve.exe && cp "$cli" programs/bytecarve-cli.exe
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Bytecarve test signing" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=digitalSignature" >/dev/null 2>&1 || { echo "FAIL: no certificate made"; exit 1; }
echo "a throwaway password" >password.txt
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.p12 -passout file:password.txt \
    >/dev/null 2>&1 || { echo "FAIL: no PKCS#12 file made"; exit 1; }

# Without a certificate.
fresh_programs
check "without a certificate, signing changes neither program" \
    bash -c "'$scripts/sign-windows.sh' programs/*.exe && cmp programs/bytecarve.exe '$window' && cmp programs/bytecarve-cli.exe '$cli'"
check "without a certificate, the MSI is built unsigned" build_msi plain.msi
check "... and carries no signature" unsigned plain.msi

# A certificate and its key.
export BYTECARVE_SIGN_CERT=$work/cert.pem BYTECARVE_SIGN_KEY=$work/key.pem
check "with a certificate and its key, both programs are signed" "$scripts/sign-windows.sh" programs/bytecarve.exe programs/bytecarve-cli.exe
for program in bytecarve.exe bytecarve-cli.exe; do
    check "$program verifies as signed by the certificate" signed_by_us "programs/$program"
done
check "the MSI is built signed" build_msi signed.msi
check "the MSI verifies as signed by the certificate" signed_by_us signed.msi
check "the MSI holds the signed programs" \
    bash -c "msiextract -C extracted signed.msi >/dev/null && cmp extracted/Bytecarve/bytecarve-cli.exe programs/bytecarve-cli.exe"
unset BYTECARVE_SIGN_CERT BYTECARVE_SIGN_KEY

# A PKCS#12 file, its password in a file; a signed program signed again.
export BYTECARVE_SIGN_PKCS12=$work/signer.p12 BYTECARVE_SIGN_PASSWORD_FILE=$work/password.txt
check "with a PKCS#12 file, a signed program is signed again" "$scripts/sign-windows.sh" programs/bytecarve-cli.exe
check "... and verifies with one signature" signed_by_us programs/bytecarve-cli.exe
check "with a PKCS#12 file, the MSI is built signed" build_msi pkcs12.msi
check "... and verifies" signed_by_us pkcs12.msi

# A timestamp server that cannot be reached (a closed port here).
export BYTECARVE_SIGN_TIMESTAMP=http://127.0.0.1:9/
fresh_programs
check "with a timestamp server that cannot be reached, signing fails" \
    bash -c "! '$scripts/sign-windows.sh' programs/bytecarve.exe"
check "... and leaves the program as it was, nothing beside it" \
    bash -c "cmp programs/bytecarve.exe '$window' && [ \$(ls programs | wc -l) -eq 2 ]"
unset BYTECARVE_SIGN_PKCS12 BYTECARVE_SIGN_PASSWORD_FILE BYTECARVE_SIGN_TIMESTAMP

[[ $failures -eq 0 ]] || { echo "$failures failed"; exit 1; }
echo "all passed"
