#!/bin/sh
# The DLLs each shipped Windows program loads, read from its import table
# and its delay-import table:
#   windows_imports_test.sh CXX DLLTOOL PROGRAM.exe...
# Fails on any DLL that is not part of Windows itself. Under Wine every such
# DLL may still be found (Wine has built-in zlib1.dll, libstdc++ and others),
# so no test that runs a program would notice one a real Windows lacks; a
# delay-loaded one is not even looked for until the first call into it.
#
# The tables are read with llvm-readobj (Debian package llvm). GNU ld (2.40)
# lists no delay-loaded DLL in the delay-import table, which it leaves
# empty: the names its delay loads keep in the import data (section .idata)
# count as delay-loaded too. The check is first shown to fail on two planted
# programs that delay-load zlib1.dll, built here with CXX and DLLTOOL (the
# way GNU ld delay-loads) and with llvm-dlltool and lld-link (Debian package
# lld), which list it in the delay-import table as link.exe does.
set -u
[ $# -ge 3 ] || { sed -n '4p' "$0" >&2; exit 2; }
cxx=$1 dlltool=$2
shift 2

# Windows' own DLLs, in System32 of every Windows the programs run on (all
# of them since Vista): the Win32 API proper (kernel32, user32, gdi32,
# advapi32, shell32), the common controls and dialogs (comctl32, comdlg32),
# the input method API the address fields use (imm32), CNG for
# bytecarve-cli's hashes (bcrypt), and the C runtime mingw-w64 builds against
# (msvcrt, which Windows keeps for its own programs). A new entry must be
# such a DLL, never one that comes with a program or a toolchain.
allowed='kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll comctl32.dll
comdlg32.dll imm32.dll bcrypt.dll msvcrt.dll'

# "how name" lines, one a DLL: import, delay (the delay-import table) or
# unlisted (a name in the import data that no import names: a delay load
# of GNU ld's).
dlls_of() { # program
    llvm-readobj --coff-imports "$1" 2>/dev/null | awk '
        /^Import \{/ { how = "import" }
        /^DelayImport \{/ { how = "delay" }
        /^  Name: / && how != "" { print how, $2; how = "" }'
    llvm-readobj --string-dump=.idata "$1" 2>/dev/null |
        sed -n 's/^\[ *[0-9a-f]*\] \(.*[.][dD][lL][lL]\)$/\1/p' | while read -r name; do
            echo "unlisted $name"
        done
}

# Prints ok or FAIL per DLL; fails when one is not Windows' own.
check_program() { # program
    program=$(basename "$1")
    dlls=$(dlls_of "$1" | awk '!seen[tolower($2)]++')
    if [ -z "$dlls" ]; then
        echo "FAIL: $program: no import or delay-import table read"
        return 1
    fi
    status=0
    while read -r how dll; do
        case $how in
        import) verb=imports ;;
        *) verb=delay-loads ;;
        esac
        lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
        case " $(echo $allowed) " in
        *" $lower "*) echo "ok: $program $verb $dll" ;;
        *) echo "FAIL: $program $verb $dll, which Windows does not have"
           status=1 ;;
        esac
    done <<EOF
$dlls
EOF
    return $status
}

failures=0

# --- the check fails on planted programs -------------------------------------
planted=$(mktemp -d "${TMPDIR:-/tmp}/bytecarve-imports.XXXXXX") || exit 1
trap 'rm -rf "$planted"' EXIT
cat >"$planted/zlib1.def" <<'EOF'
LIBRARY zlib1.dll
EXPORTS
zlibVersion
EOF
cat >"$planted/planted.cpp" <<'EOF'
extern "C" const char* zlibVersion(void);
#ifdef FREESTANDING
// What the delay-load helper would do is of no matter: nothing runs this.
extern "C" void* __delayLoadHelper2(const void*, void**) { return nullptr; }
extern "C" int start(void) { return zlibVersion()[0]; }
#else
int main(int argc, char**) { return argc > 9 ? zlibVersion()[0] : 0; }
#endif
EOF
# dlltool leaves empty temporary files behind: they go into the planted
# folder, which goes with the test.
(cd "$planted" && export TMPDIR="$planted" &&
    "$dlltool" --input-def zlib1.def --dllname zlib1.dll --output-delaylib libzlib1-delay.a &&
    "$cxx" -static planted.cpp libzlib1-delay.a -o planted-gnu.exe &&
    llvm-dlltool -m i386:x86-64 -d zlib1.def -l zlib1.lib &&
    "$cxx" -c -O1 -ffreestanding -DFREESTANDING planted.cpp -o planted.o &&
    lld-link -nologo -entry:start -subsystem:console -nodefaultlib -out:planted-listed.exe \
        planted.o zlib1.lib -delayload:zlib1.dll) >"$planted/build.log" 2>&1 ||
    { cat "$planted/build.log"; echo "FAIL: the planted programs could not be built"; exit 1; }
for program in planted-gnu.exe planted-listed.exe; do
    verdict=$(check_program "$planted/$program")
    if printf '%s\n' "$verdict" |
        grep -qx "FAIL: $program delay-loads zlib1.dll, which Windows does not have"; then
        echo "ok: the check fails on $program, which delay-loads zlib1.dll"
    else
        echo "FAIL: the check misses zlib1.dll, which $program delay-loads:"
        printf '%s\n' "$verdict"
        failures=$((failures + 1))
    fi
done

# --- the shipped programs ------------------------------------------------------
for program in "$@"; do
    check_program "$program" || failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
