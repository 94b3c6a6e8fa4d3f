#pragma once
// The forms of an offset or a size on bytecarve-cli's command line and in
// its ranges file:
//   0x1F0, 0X1F0        hexadecimal
//   0n496               decimal after 0n ("n" is no hex digit)
//   1F0                 hexadecimal: a bare number with a letter a-f
//   7, 0-9              a single digit reads the same in either base
//   2048, 1048576B      bare digits (and digits followed by B or b, which
//                       could be a byte count or a hex number): ambiguous,
//                       refused unless --hex or --decimal states the base
//   4K, 4KiB, 2M, 2MiB, 1G, 1GiB, 1T, 1TiB, 2048s
//                       whole decimal numbers of KiB, MiB, GiB, TiB or
//                       512-byte sectors; an end in sectors is the sector's
//                       last byte, and K..T on an end is refused (a size)
//   -200                (offsets only) counted back from the source's end
// Each value is an unsigned 64-bit number. Reading never throws: a text
// that is not a number gives the message that says why.

#include <cstdint>
#include <string>

namespace bytecarve::cli {

// The unit s: a disk's sector, as partition tables and fdisk count them.
inline constexpr std::uint64_t kSectorSize = 512;

// How bare numbers (digits alone) are read for the whole run.
enum class Base {
    Unstated, // refused where the hex and decimal readings differ
    Hex,      // --hex: as in the window
    Decimal,  // --decimal
};

// What a number stands for, which decides the forms it may take.
enum class NumberRole {
    Offset, // --start, START: may count back from the end
    End,    // --end, END: may count back; "s" covers its whole sector
    Size,   // --size, +SIZE
};

struct Number {
    std::uint64_t value = 0;
    bool fromEnd = false; // "-N": N bytes before the source's end
    // An end given in sectors: the offset read is the sector's first byte,
    // and the block ends kSectorSize - 1 bytes further, at its last.
    bool wholeSector = false;
};

// A number read, or why the text is not one (an empty mistake: read).
struct NumberRead {
    Number number;
    std::string mistake;
    bool Ok() const { return mistake.empty(); }
};

// The accepted forms in a few words, for messages and --help.
std::string NumberForms(NumberRole role);

// Reads text as one of the forms above; name ("--start", "START") is what
// messages call it. A mistake names it and the accepted forms: an empty or
// malformed text, a leading "-" on a size, an ambiguous bare number (both
// readings and both spellings), a unit of K..T on an end, and a value above
// 2^64 - 1.
NumberRead ReadNumber(const std::string& name, const std::string& text, NumberRole role,
                      Base base);

} // namespace bytecarve::cli
