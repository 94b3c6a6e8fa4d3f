#pragma once
// The forms of an offset or a size on bytecarve-cli's command line and in
// its ranges file:
//   0x1F0, 0X1F0        hexadecimal
//   0n496, 0N496        decimal after 0n ("n" is no hex digit)
//   1F0                 hexadecimal: a bare number with a letter a-f
//   7, 0-9              a single digit reads the same in either base
//   2048, 1048576B, 2b  bare digits (and digits followed by B or b, which
//                       could be a byte count or a hex number): ambiguous,
//                       refused unless --hex or --decimal states the base.
//                       --hex reads them all as hex; --decimal reads bare
//                       digits and digits with B as decimal bytes, and
//                       still refuses digits with a lower-case b (dd's
//                       512-byte blocks, or bytes)
//   4K, 4KiB, 2M, 2MiB, 1G, 1GiB, 1T, 1TiB, 2048s
//                       whole decimal numbers of KiB, MiB, GiB, TiB or
//                       512-byte sectors; an end in sectors is the sector's
//                       last byte, and K..T on an end is refused (a size)
//   -200                (offsets only) counted back from the source's end;
//                       an end of -Ns is the sector that starts N * 512
//                       bytes before the end, to its last byte
// Each value is an unsigned 64-bit number. Reading never throws: a text
// that is not a number gives the message that says why.
//
// An ambiguous number is refused with every reading it may have, each
// spelled so that it can be pasted back and followed by the bytes it
// stands for, and the likeliest first, so that the first fix a user tries
// is the right one. The readings of each form, in their own order:
//   2048    in sectors (2048s), as partition tools print a partition's
//           start, end and size (fdisk, gdisk, sfdisk); hex (0x2048);
//           decimal bytes (0n2048)
//   2048B   decimal bytes (0n2048), as parted prints bytes; hex (0x2048B)
//   2048b   hex (0x2048b); dd's 512-byte blocks (2048s); decimal bytes
//           (0n2048); under --decimal: decimal bytes, then dd's blocks
// The first reading is, in this order of precedence:
//   1. hex, when the digits start with 0 (hex dumps pad their offsets with
//      zeros, partition tools never do) or another value of the same range
//      is written in hex (0x100000, 1F0);
//   2. decimal bytes, when another value of the range is written in
//      decimal bytes (0n1048576, 1048576B), or the number counts back from
//      the end (no partition tool prints one; counts back are in bytes, as
//      tail -c counts);
//   3. otherwise the form's own first reading above: sectors for bare
//      digits, beside other bare digits, sectors or a size in units (fdisk's
//      Size column prints 2M), or alone.
// The others follow in the form's own order. A reading that does not fit
// in 64 bits is never first: it is shown last, as "more than 64 bits".
// The same rule holds for a ranges file's line, whose range is the line.

#include <cstdint>
#include <string>
#include <vector>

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
// messages call it, and beside holds the texts of the other values of the
// same range (they decide which reading of an ambiguous number comes
// first). A mistake names it and the accepted forms: an empty or malformed
// text, a leading "-" on a size, an ambiguous bare number (its readings, in
// the order above), a unit of K..T on an end, and a value above 2^64 - 1.
NumberRead ReadNumber(const std::string& name, const std::string& text, NumberRole role, Base base,
                      const std::vector<std::string>& beside = {});

} // namespace bytecarve::cli
