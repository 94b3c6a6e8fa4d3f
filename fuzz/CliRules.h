#pragma once
// bytecarve-cli's number and option rules as its documentation states them
// (--help, the manual page, docs/cli.md), written apart from the parser so
// that fuzz_cli_range can judge the parser by them: the value each accepted
// form gives, which forms are refused, which reading of an ambiguous number
// its message must offer first, and what a command line of --start, --end,
// --size, --output, the base and the information options comes to.

#include "Numbers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bytecarve::cli::rules {

constexpr std::uint64_t kLargest = UINT64_MAX;

// The value of digits in base, or nullopt above 2^64 - 1 (or no digits).
inline std::optional<std::uint64_t> ValueIn(const std::string& digits, unsigned base) {
    if (digits.empty())
        return std::nullopt;
    unsigned __int128 value = 0;
    for (const char c : digits) {
        const unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                               : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                      : 99;
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > kLargest)
            return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

inline std::optional<std::uint64_t> Times(std::optional<std::uint64_t> count, std::uint64_t unit) {
    if (!count || *count > kLargest / unit)
        return std::nullopt;
    return *count * unit;
}

inline bool IsDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline bool IsHexDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// A reading an ambiguous number may have.
enum class Reading { Sectors, Hex, Decimal };

// What the documentation says a text is.
struct Verdict {
    enum Kind { Value, Ambiguous, Refused } kind = Refused;
    Number number;       // Value: what it reads as; Ambiguous: the first reading, pasted back
    Reading first{};     // Ambiguous: the reading its message offers first
    std::string spelled; // Ambiguous: that reading as the message spells it
};

inline Verdict Valued(std::optional<std::uint64_t> value, bool fromEnd, bool wholeSector = false) {
    Verdict verdict;
    if (!value)
        return verdict; // above 2^64 - 1: refused
    verdict.kind = Verdict::Value;
    verdict.number = {*value, fromEnd, wholeSector};
    return verdict;
}

// The other values of a range: written in hex (0x..., a bare number with a
// letter a-f) or in decimal bytes (0n..., digits with B)?
struct Beside {
    bool hex = false;
    bool decimal = false;
};

inline Beside WrittenBeside(const std::vector<std::string>& others) {
    Beside beside;
    for (std::string text : others) {
        if (!text.empty() && text[0] == '-')
            text.erase(0, 1);
        const std::string head = text.substr(0, 2);
        const std::string body = text.empty() ? "" : text.substr(0, text.size() - 1);
        if (head == "0x" || head == "0X")
            beside.hex = true;
        else if (head == "0n" || head == "0N" || (IsDigits(body) && text.back() == 'B'))
            beside.decimal = true;
        else if (IsHexDigits(text) && !IsDigits(text) && !(IsDigits(body) && text.back() == 'b'))
            beside.hex = true;
    }
    return beside;
}

// An ambiguous number: digits alone ("2048"), or followed by B or b. The
// readings each form may have, in its own order; the first is the one the
// documentation names, unless the digits are padded with zeros or a hex
// value stands beside (hex), or a decimal value stands beside or the number
// counts back (decimal bytes). A reading above 2^64 - 1 is never first.
inline Verdict AmbiguousReading(const std::string& digits, char letter, bool fromEnd,
                                NumberRole role, Base base, const Beside& beside) {
    std::vector<Reading> own;
    if (letter == 0)
        own = {Reading::Sectors, Reading::Hex, Reading::Decimal};
    else if (letter == 'B')
        own = {Reading::Decimal, Reading::Hex};
    else if (base == Base::Decimal)
        own = {Reading::Decimal, Reading::Sectors};
    else
        own = {Reading::Hex, Reading::Sectors, Reading::Decimal};
    const auto value = [&](Reading r) {
        switch (r) {
        case Reading::Hex:
            return ValueIn(letter ? digits + letter : digits, 16);
        case Reading::Decimal:
            return ValueIn(digits, 10);
        case Reading::Sectors:
            break;
        }
        return Times(ValueIn(digits, 10), 512);
    };
    if (!value(Reading::Decimal))
        return {}; // every reading is above 2^64 - 1
    std::optional<Reading> wanted;
    if ((digits.size() > 1 && digits[0] == '0') || beside.hex)
        wanted = Reading::Hex;
    else if (beside.decimal || fromEnd)
        wanted = Reading::Decimal;
    Reading first = own.front();
    const bool wantedFits =
        wanted && value(*wanted) && std::find(own.begin(), own.end(), *wanted) != own.end();
    if (wantedFits)
        first = *wanted;
    else
        first =
            *std::find_if(own.begin(), own.end(), [&](Reading r) { return value(r).has_value(); });
    Verdict verdict;
    verdict.kind = Verdict::Ambiguous;
    verdict.first = first;
    const std::string sign = fromEnd ? "-" : "";
    verdict.spelled = first == Reading::Hex
                          ? sign + "0x" + digits + (letter ? std::string(1, letter) : "")
                      : first == Reading::Decimal ? sign + "0n" + digits
                                                  : sign + digits + "s";
    verdict.number = {*value(first), fromEnd, first == Reading::Sectors && role == NumberRole::End};
    return verdict;
}

// What text is as a value of role, with base stated or not, beside the
// other values of its range.
inline Verdict Judge(std::string text, NumberRole role, Base base,
                     const std::vector<std::string>& others) {
    const bool fromEnd = !text.empty() && text[0] == '-';
    if (fromEnd) {
        if (role == NumberRole::Size)
            return {};
        text.erase(0, 1);
    }
    if (text.empty())
        return {};
    const std::string head = text.substr(0, 2);
    const std::string tail = text.size() > 2 ? text.substr(2) : "";
    if (head == "0x" || head == "0X")
        return Valued(ValueIn(tail, 16), fromEnd);
    if (head == "0n" || head == "0N")
        return Valued(ValueIn(tail, 10), fromEnd);
    if (text.size() > 1 && text.back() == 's' && IsDigits(text.substr(0, text.size() - 1)))
        return Valued(Times(ValueIn(text.substr(0, text.size() - 1), 10), 512), fromEnd,
                      role == NumberRole::End);
    const struct {
        const char* unit;
        unsigned shift;
    } units[] = {{"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"TiB", 40},
                 {"K", 10},   {"M", 20},   {"G", 30},   {"T", 40}};
    for (const auto& u : units) {
        const std::string unit = u.unit;
        if (text.size() <= unit.size() || !text.ends_with(unit) ||
            !IsDigits(text.substr(0, text.size() - unit.size())))
            continue;
        if (role == NumberRole::End)
            return {}; // an end is one byte
        return Valued(Times(ValueIn(text.substr(0, text.size() - unit.size()), 10),
                            std::uint64_t{1} << u.shift),
                      fromEnd);
    }
    const Beside beside = WrittenBeside(others);
    if (IsDigits(text)) {
        if (base != Base::Unstated)
            return Valued(ValueIn(text, base == Base::Hex ? 16 : 10), fromEnd);
        const std::optional<std::uint64_t> decimal = ValueIn(text, 10);
        if (decimal && *decimal < 10) // one digit, maybe after zeros: the same in both
            return Valued(decimal, fromEnd);
        return AmbiguousReading(text, 0, fromEnd, role, base, beside);
    }
    const std::string body = text.substr(0, text.size() - 1);
    if (IsDigits(body) && (text.back() == 'B' || text.back() == 'b')) {
        if (base == Base::Hex)
            return Valued(ValueIn(text, 16), fromEnd);
        if (base == Base::Decimal && text.back() == 'B')
            return Valued(ValueIn(body, 10), fromEnd);
        return AmbiguousReading(body, text.back(), fromEnd, role, base, beside);
    }
    if (IsHexDigits(text) && base != Base::Decimal)
        return Valued(ValueIn(text, 16), fromEnd);
    return {};
}

// What a command line comes to: the parser's action, and for a cut the
// three values.
struct Outcome {
    enum Action { Cut, Help, Version, Mistake } action = Mistake;
    std::optional<Number> start, end, size;
};

// One argument as generated: an option, its value (or none), and whether
// it is written as --option=value.
struct Argument {
    std::string option; // empty: the source
    std::optional<std::string> value;
    bool joined = false;
};

inline bool IsSwitch(const std::string& option) {
    return option == "--hex" || option == "--decimal" || option == "--dry-run" ||
           option == "--help" || option == "--version";
}

// The documented rules, in the order the arguments come: a switch takes no
// value; --help or --version ends the reading with its action; no option
// twice. Then: --hex and --decimal not both, --output given and not empty,
// every value a number in an accepted form, two of --start, --end and --size.
inline Outcome Expected(const std::vector<Argument>& arguments) {
    Outcome outcome;
    std::vector<std::string> seen;
    std::optional<std::string> texts[3];
    Base base = Base::Unstated;
    bool output = false;
    const char* const names[] = {"--start", "--end", "--size"};
    for (const Argument& a : arguments) {
        if (a.option.empty())
            continue;
        if (IsSwitch(a.option) == a.value.has_value())
            return outcome; // a switch with a value, or an option without one
        if (a.option == "--help" || a.option == "--version") {
            outcome.action = a.option == "--help" ? Outcome::Help : Outcome::Version;
            return outcome;
        }
        if (std::find(seen.begin(), seen.end(), a.option) != seen.end())
            return outcome;
        seen.push_back(a.option);
        for (int i = 0; i < 3; ++i)
            if (a.option == names[i])
                texts[i] = a.value;
        if (a.option == "--output")
            output = !a.value->empty();
        if (a.option == "--hex")
            base = Base::Hex;
        if (a.option == "--decimal")
            base = Base::Decimal;
    }
    const bool both = std::count(seen.begin(), seen.end(), "--hex") &&
                      std::count(seen.begin(), seen.end(), "--decimal");
    if (both || !output)
        return outcome;
    const NumberRole roles[] = {NumberRole::Offset, NumberRole::End, NumberRole::Size};
    std::optional<Number>* const into[] = {&outcome.start, &outcome.end, &outcome.size};
    int given = 0;
    for (int i = 0; i < 3; ++i) {
        if (!texts[i])
            continue;
        std::vector<std::string> others;
        for (int j = 0; j < 3; ++j)
            if (j != i && texts[j])
                others.push_back(*texts[j]);
        const Verdict verdict = Judge(*texts[i], roles[i], base, others);
        if (verdict.kind != Verdict::Value)
            return outcome;
        *into[i] = verdict.number;
        ++given;
    }
    if (given >= 2)
        outcome.action = Outcome::Cut;
    return outcome;
}

} // namespace bytecarve::cli::rules
