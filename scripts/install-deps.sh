#!/usr/bin/env bash
# Installs the Debian packages named in the given lists of scripts/packages/
# (run, test, package: one package a line, # starts a comment).
#
#   scripts/install-deps.sh run test      install what is missing
#   scripts/install-deps.sh --check run   only report what is missing (exit 1)
#
# Does nothing when every package is installed. Installs as root directly,
# otherwise through sudo, which may ask for a password when there is a
# terminal to ask on; without either it prints the command to run as root.
# apt's output is added to build/install-deps.log, each run under a heading.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
lists_dir="$root/scripts/packages"
log_dir="$root/build"
log="$log_dir/install-deps.log"

usage() {
    echo "usage: $0 [--check] LIST... (lists: $(cd "$lists_dir" && ls -- *.txt | sed 's/\.txt$//' | tr '\n' ' '))" >&2
    exit 2
}

check_only=false
if [[ ${1:-} == --check ]]; then
    check_only=true
    shift
fi
[[ $# -gt 0 ]] || usage

packages=()
for list in "$@"; do
    [[ -f "$lists_dir/$list.txt" ]] || usage
    packages+=($(sed 's/#.*//' "$lists_dir/$list.txt"))
done

# The packages that dpkg does not report as installed, in list order.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
    awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
    grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
missing=($(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++'))

apt_install=(apt-get install -y --no-install-recommends "${missing[@]}")
as_root_hint="apt-get update && ${apt_install[*]}"

if $check_only; then
    echo "error: missing Debian packages: ${missing[*]}" >&2
    echo "  install them with: scripts/install-deps.sh $*" >&2
    echo "  (or as root: $as_root_hint)" >&2
    exit 1
fi

# True when sudo can ask for a password: there is a terminal to ask on.
has_terminal() { { : </dev/tty; } 2>/dev/null; }

needs_root() {
    echo "error: installing the missing Debian packages needs root; as root, run:" >&2
    echo "  $as_root_hint" >&2
    exit 1
}

mkdir -p "$log_dir"
announce="installing Debian packages: ${missing[*]} (apt's output: ${log#"$root"/})"
if [[ $(id -u) -eq 0 ]]; then
    run=()
    echo "$announce"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    run=(sudo)
    echo "$announce"
elif command -v sudo >/dev/null && has_terminal; then
    run=(sudo)
    echo "$announce; sudo may ask for your password"
    sudo -v || needs_root
else
    needs_root
fi

# Each run appends its output under a heading of its own: what `make run`
# installed is still there after `make test`.
if [[ -s $log ]]; then echo >>"$log"; fi
echo "== $(date -u '+%F %T UTC'): installing ${missing[*]}" >>"$log"
apt() {
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive "$@" -o DPkg::Lock::Timeout=600 \
        </dev/null >>"$log" 2>&1
}
if ! apt apt-get update || ! apt "${apt_install[@]}"; then
    echo "error: apt-get failed; the end of ${log#"$root"/}:" >&2
    tail -n 25 "$log" >&2
    exit 1
fi
