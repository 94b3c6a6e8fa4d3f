#!/usr/bin/env bash
# `make install` and `make uninstall`.
#
#   install.sh install PROGRAMS_FOLDER LIST  installs the built programs
#   install.sh uninstall LIST                removes what LIST names
#   install.sh check-prefix                  refuses (one line, status 1) a
#                                            prefix the user may not write
#
# Where to: PREFIX when given, else /usr/local for root and ~/.local for
# anyone else (said in one line first); DESTDIR is put in front of it.
# Every file installed is added to LIST (CMake's install_manifest.txt of
# each install, which the next install of the folder overwrites, collected),
# and every folder the install made to LIST's folder list (LIST with
# -folders before its ending: build/installed-files-folders.txt). `make
# uninstall` removes exactly those files, then those folders that are empty
# again (~/.local/bin among them, which would otherwise stay on PATH at every
# login), and says which.
set -euo pipefail

# The list of the folders the installs made, beside the list of files.
folder_list() { # list
    echo "${1%.txt}-folders.txt"
}

# Every folder at or under $1, one a line, sorted; nothing when it is missing.
folders_under() {
    [[ -d $1 ]] && find "$1" -xdev -type d | sort
    return 0
}

# $1 and each folder above it that does not exist yet.
missing_on_the_way() {
    local path=$1
    while [[ ! -e $path && $path != / ]]; do
        echo "$path"
        path=$(dirname "$path")
    done
}

# The nearest folder on the way to $1 that exists.
existing_parent() {
    local path=$1
    while [[ ! -e $path ]]; do path=$(dirname "$path"); done
    echo "$path"
}

# Where to install: PREFIX, else /usr/local for root and ~/.local for others.
install_prefix() {
    if [[ -n ${PREFIX:-} ]]; then
        echo "$PREFIX"
    elif [[ $(id -u) -eq 0 ]]; then
        echo /usr/local
    else
        echo "$HOME/.local"
    fi
}

# The one-line refusal of a prefix the user may not write (exit status 1).
check_prefix() {
    local target=${DESTDIR:-}$(install_prefix)
    if [[ ! -w $(existing_parent "$target") ]]; then
        echo "error: $target is not writable for $(id -un): run sudo make install, or leave PREFIX out to install into ~/.local" >&2
        exit 1
    fi
}

install_programs() { # programs folder, list
    local prefix
    prefix=$(install_prefix)
    if [[ -z ${PREFIX:-} && $(id -u) -ne 0 ]]; then
        echo "installing for $(id -un) alone into ~/.local (for every user: sudo make install, into /usr/local)"
    fi
    check_prefix
    local target=${DESTDIR:-}$prefix before missing
    before=$(folders_under "$target")
    missing=$(missing_on_the_way "$target")
    cmake --install "$1" --prefix "$prefix"
    local folders
    folders=$(folder_list "$2")
    { [[ -f $folders ]] && cat "$folders"
      [[ -n $missing ]] && echo "$missing"
      comm -13 <(echo "$before") <(folders_under "$target"); } | sed '/^$/d' | sort -u -o "$folders"
    # Kept apart from the build folder's own list, which the installed-tree
    # test overwrites.
    # CMake's list leaves DESTDIR out: put it in front, so that uninstalling
    # a staged install removes the staged files, never the system's.
    local installed
    installed=$(awk -v destdir="${DESTDIR:-}" 'index($0, destdir) == 1 { print; next } { print destdir $0 }' \
        "$1/install_manifest.txt")
    { [[ -f $2 ]] && cat "$2"; echo "$installed"; } | sort -u -o "$2"
    if [[ -z ${DESTDIR:-} && :$PATH: != *:$prefix/bin:* ]]; then
        if [[ $prefix == "$HOME/.local" ]]; then
            echo "note: ~/.local/bin is not on PATH yet; Debian's ~/.profile adds it at your next login"
        else
            echo "note: $prefix/bin is not on PATH"
        fi
    fi
}

uninstall_programs() { # list
    if [[ ! -s $1 ]]; then
        echo "nothing to uninstall: $1, the list make install keeps, is missing"
        return
    fi
    local file folder left=0
    while IFS= read -r file; do
        rm -fv -- "$file" || left=$((left + 1))
    done <"$1"
    if [[ $left -gt 0 ]]; then
        echo "error: $left files could not be removed (installed by root? then: sudo make uninstall); $1 is kept" >&2
        exit 1
    fi
    # The folders the installs made, deepest first, where empty again; and
    # our own (share/doc/bytecarve), though an install before the folder
    # list was kept made it.
    local folders removed=()
    folders=$(folder_list "$1")
    while IFS= read -r folder; do
        if rmdir -- "$folder" 2>/dev/null; then
            removed+=("$folder")
        fi
    done < <({ [[ -f $folders ]] && cat "$folders"
               sed -n 's|/[^/]*$||p' "$1" | grep '/bytecarve$'; } | sort -ru)
    if [[ ${#removed[@]} -gt 0 ]]; then
        echo "removed ${#removed[@]} folders make install had made, empty again: ${removed[*]}"
    fi
    rm -f -- "$1" "$folders"
}

case ${1:-} in
check-prefix) check_prefix ;;
install) install_programs "$2" "$3" ;;
uninstall) uninstall_programs "$2" ;;
*) sed -n '4,5p' "$0" >&2; exit 2 ;;
esac
