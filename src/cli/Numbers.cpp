#include "Numbers.h"

#include "CliText.h"

#include <charconv>
#include <string_view>

namespace bytecarve::cli {

namespace {

struct Suffix {
    std::string_view text;
    std::uint64_t scale;
};

// Longer spellings first, so that "KiB" is not read as "K" after "Ki".
constexpr Suffix kSuffixes[] = {
    {"KiB", 1ull << 10}, {"MiB", 1ull << 20}, {"GiB", 1ull << 30}, {"TiB", 1ull << 40},
    {"K", 1ull << 10},   {"M", 1ull << 20},   {"G", 1ull << 30},   {"T", 1ull << 40},
    {"s", 512},
};

enum class Read { Ok, Malformed, TooLarge };

Read Digits(std::string_view digits, int base, std::uint64_t& value) {
    if (digits.empty())
        return Read::Malformed;
    const char* const last = digits.data() + digits.size();
    const auto [end, ec] = std::from_chars(digits.data(), last, value, base);
    if (ec == std::errc::invalid_argument || end != last)
        return Read::Malformed;
    // from_chars also stops at a sign; digits never hold one here.
    if (digits.front() == '-' || digits.front() == '+')
        return Read::Malformed;
    return ec == std::errc::result_out_of_range ? Read::TooLarge : Read::Ok;
}

Read Value(std::string_view text, std::uint64_t& value) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        return Digits(text.substr(2), 16, value);
    if (text.starts_with("0n") || text.starts_with("0N"))
        return Digits(text.substr(2), 10, value);
    for (const Suffix& suffix : kSuffixes) {
        if (!text.ends_with(suffix.text))
            continue;
        std::uint64_t count = 0;
        const Read read = Digits(text.substr(0, text.size() - suffix.text.size()), 10, count);
        if (read != Read::Ok)
            return read;
        if (count > UINT64_MAX / suffix.scale)
            return Read::TooLarge;
        value = count * suffix.scale;
        return Read::Ok;
    }
    return Digits(text, 16, value);
}

} // namespace

std::string NumberForms(bool mayCountBack) {
    return std::string("use hex (1F0, 0x1F0), 0n and decimal (0n496), or a whole decimal "
                       "number with K, KiB, M, MiB, G, GiB, T, TiB or s for 512-byte "
                       "sectors (4K, 2048s)") +
           (mayCountBack ? "; a leading - counts back from the end of the source (-200)" : "");
}

Number ParseNumber(const std::string& name, const std::string& text, bool mayCountBack) {
    const std::string forms = "; " + NumberForms(mayCountBack);
    if (text.empty())
        throw UsageMistake(name + " is empty" + forms);
    const std::string quoted = name + " '" + ShownName(text) + "'";
    Number number;
    std::string_view rest = text;
    if (rest.starts_with('-')) {
        if (!mayCountBack)
            throw UsageMistake(quoted + " is negative; a size counts bytes" + forms);
        number.fromEnd = true;
        rest.remove_prefix(1);
    }
    switch (Value(rest, number.value)) {
    case Read::Ok:
        return number;
    case Read::TooLarge:
        throw UsageMistake(quoted + " is more than 0xFFFFFFFFFFFFFFFF, the largest 64-bit value");
    case Read::Malformed:
        break;
    }
    if (rest.find('.') != std::string_view::npos || rest.find(',') != std::string_view::npos)
        throw UsageMistake(quoted + " is not a whole number" + forms);
    throw UsageMistake(quoted + " is not a number" + forms);
}

} // namespace bytecarve::cli
