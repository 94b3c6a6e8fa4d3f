#!/usr/bin/env bash
# Signs Windows programs and installers in place with osslsigncode (Debian
# package osslsigncode) when a code-signing certificate is given in the
# environment; without one it changes nothing and prints nothing.
#
#   sign-windows.sh FILE...
#
#   BYTECARVE_SIGN_CERT and BYTECARVE_SIGN_KEY  the certificate (PEM or DER,
#                                 with its chain) and its private key
#   BYTECARVE_SIGN_PKCS12         or both in one PKCS#12 file (.pfx, .p12)
#   BYTECARVE_SIGN_PASSWORD_FILE  a file that holds the key's password, if it
#                                 has one (kept off the command line)
#   BYTECARVE_SIGN_TIMESTAMP      an RFC 3161 timestamp server's URL: the
#                                 signature then stays valid after the
#                                 certificate expires
#
# Signed with SHA-256, with the description "Bytecarve" and the project's
# home (project-url.sh; Windows shows both when it asks whether to run the
# program). A file already signed is signed afresh. A file whose
# signing fails is left as it was, and the script fails.
# `make windows` (windows.mk) signs both programs with it, and
# scripts/build-msi.sh the MSI.
set -euo pipefail
[[ $# -ge 1 ]] || { sed -n '6p' "$0" >&2; exit 2; }

cert=${BYTECARVE_SIGN_CERT:-} key=${BYTECARVE_SIGN_KEY:-} pkcs12=${BYTECARVE_SIGN_PKCS12:-}
[[ -n $cert || -n $key || -n $pkcs12 ]] || exit 0
if [[ -n $pkcs12 ]]; then
    credentials=(-pkcs12 "$pkcs12")
elif [[ -n $cert && -n $key ]]; then
    credentials=(-certs "$cert" -key "$key")
else
    echo "sign-windows.sh: BYTECARVE_SIGN_CERT and BYTECARVE_SIGN_KEY are given together" >&2
    exit 2
fi
[[ -z ${BYTECARVE_SIGN_PASSWORD_FILE:-} ]] || credentials+=(-readpass "$BYTECARVE_SIGN_PASSWORD_FILE")
[[ -z ${BYTECARVE_SIGN_TIMESTAMP:-} ]] || credentials+=(-ts "$BYTECARVE_SIGN_TIMESTAMP")
command -v osslsigncode >/dev/null || {
    echo "sign-windows.sh: osslsigncode is missing (apt-get install osslsigncode)" >&2
    exit 1
}
home=$("$(dirname "$0")/project-url.sh" homepage)

for file in "$@"; do
    unsigned=$file.unsigned signed=$file.signed
    rm -f "$unsigned" "$signed"
    # Fails, writing nothing, for a file that carries no signature.
    osslsigncode remove-signature -in "$file" -out "$unsigned" >/dev/null 2>&1 || cp "$file" "$unsigned"
    if ! osslsigncode sign "${credentials[@]}" -h sha256 -n Bytecarve -i "$home" \
        -in "$unsigned" -out "$signed" >"$file.signing.log" 2>&1; then
        cat "$file.signing.log" >&2
        rm -f "$unsigned" "$signed" "$file.signing.log"
        echo "sign-windows.sh: $file could not be signed; it is left as it was" >&2
        exit 1
    fi
    mv "$signed" "$file"
    rm -f "$unsigned" "$file.signing.log"
    echo "signed $file"
done
