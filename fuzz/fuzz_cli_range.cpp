// libFuzzer target over bytecarve-cli's number forms, its range rule and the
// ranges file's lines. Input: a flag byte (bit 0: the source's size is
// known; bits 1-3: --start, --end, --size given), 8 bytes of source size,
// then the three texts separated by NUL bytes; the whole input is also read
// as a ranges file. Checks that a resolved block never reaches past 2^64 or
// past a known source's end, that every accepted number reads back the same
// in hex and in 0n decimal, that only the CLI's own refusals are thrown, and
// that the outcome depends on the inputs alone.

#include "CliText.h"
#include "CutRange.h"
#include "Numbers.h"
#include "RangesFile.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace bytecarve::cli;

namespace {

struct Outcome {
    bool resolved = false;
    CutSpan span;
    std::string refusal;

    bool operator==(const Outcome& o) const {
        return resolved == o.resolved && span.start == o.span.start && span.size == o.span.size &&
               refusal == o.refusal;
    }
};

Outcome Resolve(const std::optional<std::string>& start, const std::optional<std::string>& end,
                const std::optional<std::string>& size, std::optional<std::uint64_t> sourceSize) {
    Outcome outcome;
    try {
        outcome.span = ResolveSpan(ReadSpan(start, end, size), sourceSize, "src");
        outcome.resolved = true;
    } catch (const UsageMistake& e) {
        outcome.refusal = std::string("usage: ") + e.what();
    } catch (const Failure& e) {
        outcome.refusal = e.what();
    }
    return outcome;
}

std::string Hex(std::uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// An accepted number reads back the same in the other forms.
void CheckRoundTrip(const std::optional<std::string>& text, bool mayCountBack) {
    if (!text)
        return;
    Number number;
    try {
        number = ParseNumber("--x", *text, mayCountBack);
    } catch (const UsageMistake&) {
        return;
    }
    const std::string sign = number.fromEnd ? "-" : "";
    for (const std::string& form : {sign + Hex(number.value), sign + "0x" + Hex(number.value),
                                    sign + "0n" + std::to_string(number.value)}) {
        const Number again = ParseNumber("--x", form, mayCountBack);
        if (again.value != number.value || again.fromEnd != number.fromEnd)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> mistakes;
    for (const RangeLine& line : ParseRanges(whole, mistakes))
        if (line.output.empty() || line.number < 1)
            std::abort();

    if (size < 9)
        return 0;
    const std::uint8_t flags = data[0];
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= std::uint64_t{data[1 + i]} << (8 * i);
    const std::optional<std::uint64_t> sourceSize =
        (flags & 1) ? std::optional<std::uint64_t>(length) : std::nullopt;
    std::string texts[3];
    std::size_t field = 0;
    for (std::size_t i = 9; i < size; ++i) {
        if (data[i] == '\0' && field < 2)
            ++field;
        else
            texts[field] += static_cast<char>(data[i]);
    }
    std::optional<std::string> given[3];
    for (int i = 0; i < 3; ++i)
        if (flags & (2 << i))
            given[i] = texts[i];

    const Outcome first = Resolve(given[0], given[1], given[2], sourceSize);
    if (!(first == Resolve(given[0], given[1], given[2], sourceSize)))
        std::abort();
    CheckRoundTrip(given[0], true);
    CheckRoundTrip(given[1], true);
    CheckRoundTrip(given[2], false);
    if (!first.resolved)
        return 0;
    const CutSpan& span = first.span;
    if (span.size > 0 && span.start > UINT64_MAX - (span.size - 1))
        std::abort();
    if (sourceSize && (span.start > *sourceSize || span.size > *sourceSize - span.start))
        std::abort();
    return 0;
}
