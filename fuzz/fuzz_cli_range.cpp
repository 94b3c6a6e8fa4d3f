// libFuzzer target over bytecarve-cli's number forms, its range rule and the
// ranges file's lines. Input: a flag byte (bit 0: the source's size is
// known; bits 1-3: --start, --end, --size given; bits 4-5: the stated base,
// none, --hex or --decimal), 8 bytes of source size, then the three texts
// separated by NUL bytes; the whole input is also read as a ranges file.
// Checks that a resolved block never reaches past 2^64 or past a known
// source's end, that every accepted number reads back the same in 0x hex and
// in 0n decimal whatever the base, that a bare number of digits alone is
// accepted without a stated base only when both readings agree, that
// nothing throws, and that the outcome depends on the inputs alone.

#include "CliText.h"
#include "Numbers.h"
#include "RangeRule.h"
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
    BlockSpan span;
    std::string refusal;

    bool operator==(const Outcome& o) const {
        return resolved == o.resolved && span.start == o.span.start && span.size == o.span.size &&
               refusal == o.refusal;
    }
};

Outcome Resolve(const std::optional<std::string>& start, const std::optional<std::string>& end,
                const std::optional<std::string>& size, std::optional<std::uint64_t> sourceSize,
                Base base) {
    Outcome outcome;
    const RangeRead read = ReadRange(start, end, size, base);
    if (!read.mistake.empty()) {
        outcome.refusal = "usage: " + read.mistake;
        return outcome;
    }
    const ResolvedRange resolved = ResolveRange(read.request, sourceSize, "src");
    outcome.resolved = resolved.Ok();
    outcome.span = resolved.span;
    outcome.refusal = resolved.refusal;
    return outcome;
}

bool OnlyDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// An accepted number reads back the same in the prefixed forms, and bare
// digits are accepted without a stated base only when they mean one value.
void CheckRoundTrip(const std::optional<std::string>& text, NumberRole role, Base base) {
    if (!text)
        return;
    const NumberRead read = ReadNumber("--x", *text, role, base);
    if (!read.Ok())
        return;
    const Number& number = read.number;
    const std::string digits = number.fromEnd ? text->substr(1) : *text;
    if (base == Base::Unstated && OnlyDigits(digits) && digits.size() > 1) {
        const NumberRead asHex = ReadNumber("--x", *text, role, Base::Hex);
        const NumberRead asDecimal = ReadNumber("--x", *text, role, Base::Decimal);
        if (!asHex.Ok() || !asDecimal.Ok() || asHex.number.value != asDecimal.number.value)
            std::abort();
    }
    const std::string sign = number.fromEnd ? "-" : "";
    const std::string unit = number.wholeSector ? "s" : "";
    const std::uint64_t shown = number.wholeSector ? number.value / kSectorSize : number.value;
    for (const std::string& form :
         {sign + Hex(number.value), sign + "0n" + std::to_string(number.value)}) {
        if (number.wholeSector)
            break; // an end in sectors is checked in its own form below
        const NumberRead again = ReadNumber("--x", form, role, base);
        if (!again.Ok() || again.number.value != number.value || again.number.fromEnd != number.fromEnd)
            std::abort();
    }
    if (number.wholeSector) {
        const NumberRead again = ReadNumber("--x", sign + std::to_string(shown) + unit, role, base);
        if (!again.Ok() || again.number.value != number.value || !again.number.wholeSector)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const Base base = (data == nullptr || size == 0) ? Base::Unstated
                      : ((data[0] >> 4) & 3) == 1    ? Base::Hex
                      : ((data[0] >> 4) & 3) == 2    ? Base::Decimal
                                                     : Base::Unstated;
    std::vector<std::string> mistakes;
    for (const RangeLine& line : ParseRanges(whole, base, mistakes))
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

    const Outcome first = Resolve(given[0], given[1], given[2], sourceSize, base);
    if (!(first == Resolve(given[0], given[1], given[2], sourceSize, base)))
        std::abort();
    CheckRoundTrip(given[0], NumberRole::Offset, base);
    CheckRoundTrip(given[1], NumberRole::End, base);
    CheckRoundTrip(given[2], NumberRole::Size, base);
    if (!first.resolved)
        return 0;
    const BlockSpan& span = first.span;
    if (span.size > 0 && span.start > UINT64_MAX - (span.size - 1))
        std::abort();
    if (sourceSize && (span.start > *sourceSize || span.size > *sourceSize - span.start))
        std::abort();
    return 0;
}
