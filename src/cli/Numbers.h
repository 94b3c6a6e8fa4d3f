#pragma once
// The forms of an offset or a size on bytecarve-cli's command line and in
// its ranges file:
//   1F0, 0x1F0, 0X1F0   hexadecimal, as in the window (bare digits are hex)
//   0n496               decimal after 0n ("n" is no hex digit)
//   4K, 4KiB, 2M, 2MiB, 1G, 1GiB, 1T, 1TiB, 2048s
//                       whole decimal numbers of KiB, MiB, GiB, TiB or
//                       512-byte sectors (no suffix uses a letter a-f, so
//                       1B stays hex)
//   -200                (offsets only) counted back from the source's end
// Each value is an unsigned 64-bit number.

#include <cstdint>
#include <optional>
#include <string>

namespace bytecarve::cli {

struct Number {
    std::uint64_t value = 0;
    bool fromEnd = false; // "-N": N bytes before the source's end
};

// The accepted forms in a few words, for messages and --help.
std::string NumberForms(bool mayCountBack);

// Reads text as one of the forms above; name ("--start", "START") is what
// messages call it. Throws UsageMistake, naming it and the accepted forms,
// for an empty or malformed text, a leading "-" where it may not count back,
// and a value above 2^64 - 1.
Number ParseNumber(const std::string& name, const std::string& text, bool mayCountBack);

} // namespace bytecarve::cli
