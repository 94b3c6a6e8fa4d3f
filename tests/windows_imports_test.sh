#!/bin/sh
# The DLLs each shipped Windows program imports, read from its import table:
#   windows_imports_test.sh OBJDUMP PROGRAM.exe...
# Fails on any DLL that is not part of Windows itself. Under Wine every such
# DLL may still be found (Wine has built-in zlib1.dll, libstdc++ and others),
# so no test that runs a program would notice one a real Windows lacks.
set -u
objdump=$1
shift

# Windows' own DLLs, in System32 of every Windows the programs run on (all
# of them since Vista): the Win32 API proper (kernel32, user32, gdi32,
# advapi32, shell32), the common controls and dialogs (comctl32, comdlg32),
# the input method API the address fields use (imm32), CNG for
# bytecarve-cli's hashes (bcrypt), and the C runtime mingw-w64 builds against
# (msvcrt, which Windows keeps for its own programs). A new entry must be
# such a DLL, never one that comes with a program or a toolchain.
allowed='kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll comctl32.dll
comdlg32.dll imm32.dll bcrypt.dll msvcrt.dll'

failures=0
for program in "$@"; do
    imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
    if [ -z "$imports" ]; then
        echo "FAIL: $(basename "$program"): no import table read"
        failures=$((failures + 1))
        continue
    fi
    for dll in $imports; do
        lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
        case " $(echo $allowed) " in
        *" $lower "*) echo "ok: $(basename "$program") imports $dll" ;;
        *) echo "FAIL: $(basename "$program") imports $dll, which Windows does not have"
           failures=$((failures + 1)) ;;
        esac
    done
done
[ "$failures" -eq 0 ]
