#include "Numbers.h"

#include "CliText.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace bytecarve::cli {

namespace {

struct Suffix {
    std::string_view text;
    std::uint64_t scale;
};

// Longer spellings first, so that "KiB" is not read as "K" after "Ki".
constexpr Suffix kSizeSuffixes[] = {
    {"KiB", 1ull << 10}, {"MiB", 1ull << 20}, {"GiB", 1ull << 30}, {"TiB", 1ull << 40},
    {"K", 1ull << 10},   {"M", 1ull << 20},   {"G", 1ull << 30},   {"T", 1ull << 40},
};

enum class Read { Ok, Malformed, TooLarge };

Read Digits(std::string_view digits, int base, std::uint64_t& value) {
    if (digits.empty())
        return Read::Malformed;
    // from_chars also takes a sign; digits never hold one here.
    if (digits.front() == '-' || digits.front() == '+')
        return Read::Malformed;
    const char* const last = digits.data() + digits.size();
    const auto [end, ec] = std::from_chars(digits.data(), last, value, base);
    if (ec == std::errc::invalid_argument || end != last)
        return Read::Malformed;
    return ec == std::errc::result_out_of_range ? Read::TooLarge : Read::Ok;
}

bool AllDecimalDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The forms a number may be ambiguous in, and the readings they may have
// (Numbers.h).
enum class Ambiguous {
    Digits,      // "2048"
    DigitsWithB, // "2048B": parted's bytes, or hex
    DigitsWithb, // "2048b": hex, dd's 512-byte blocks, or bytes
};
enum class Reading { Sectors, Hex, Decimal };

// What the other values of a range say about the base their writer had in
// mind.
struct Beside {
    bool hex = false;     // 0x100000, 1F0
    bool decimal = false; // 0n1048576, 1048576B
};

bool DigitsWithSuffix(std::string_view text, char suffix) {
    return text.size() > 1 && text.back() == suffix &&
           AllDecimalDigits(text.substr(0, text.size() - 1));
}

Beside WrittenBeside(const std::vector<std::string>& texts) {
    Beside beside;
    for (std::string_view text : texts) {
        if (text.starts_with('-'))
            text.remove_prefix(1);
        const bool hexDigits = !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") ==
                                                    std::string_view::npos;
        if (text.starts_with("0x") || text.starts_with("0X"))
            beside.hex = true;
        else if (text.starts_with("0n") || text.starts_with("0N") || DigitsWithSuffix(text, 'B'))
            beside.decimal = true;
        else if (hexDigits && !AllDecimalDigits(text) && !DigitsWithSuffix(text, 'b'))
            beside.hex = true;
    }
    return beside;
}

// The rule of Numbers.h: the readings of an ambiguous number, the likeliest
// first, before the readings too large are put last.
std::vector<Reading> LikeliestFirst(Ambiguous form, Base base, std::string_view digits,
                                    bool fromEnd, const Beside& beside) {
    std::vector<Reading> order;
    switch (form) {
    case Ambiguous::Digits:
        order = {Reading::Sectors, Reading::Hex, Reading::Decimal};
        break;
    case Ambiguous::DigitsWithB:
        order = {Reading::Decimal, Reading::Hex};
        break;
    case Ambiguous::DigitsWithb:
        order = base == Base::Decimal
                    ? std::vector<Reading>{Reading::Decimal, Reading::Sectors}
                    : std::vector<Reading>{Reading::Hex, Reading::Sectors, Reading::Decimal};
        break;
    }
    Reading lead = order.front();
    if ((digits.size() > 1 && digits.front() == '0') || beside.hex)
        lead = Reading::Hex;
    else if (beside.decimal || fromEnd)
        lead = Reading::Decimal;
    const auto at = std::find(order.begin(), order.end(), lead);
    if (at != order.end())
        std::rotate(order.begin(), at, at + 1);
    return order;
}

class Reader {
public:
    Reader(const std::string& name, const std::string& text, NumberRole role, Base base,
           const std::vector<std::string>& beside)
        : name_(name), text_(text), role_(role), base_(base), beside_(beside) {}

    NumberRead Run() {
        if (text_.empty())
            return Mistake(name_ + " is empty" + Forms());
        std::string_view rest = text_;
        if (rest.starts_with('-')) {
            if (role_ == NumberRole::Size)
                return Mistake(Quoted() + " is negative; a size counts bytes" + Forms());
            read_.number.fromEnd = true;
            rest.remove_prefix(1);
        }
        Value(rest);
        return read_;
    }

private:
    NumberRead Mistake(std::string message) {
        read_.mistake = std::move(message);
        return read_;
    }
    std::string Forms() const { return "; " + NumberForms(role_); }
    std::string Quoted() const { return name_ + " '" + ShownName(text_) + "'"; }
    std::string Sign() const { return read_.number.fromEnd ? "-" : ""; }

    void Take(Read read, std::string_view rest) {
        if (read == Read::TooLarge)
            Mistake(Quoted() + " is more than 0xFFFFFFFFFFFFFFFF, the largest 64-bit value");
        else if (read == Read::Malformed)
            NotANumber(rest);
    }

    void NotANumber(std::string_view rest) {
        if (rest.find('.') != std::string_view::npos || rest.find(',') != std::string_view::npos)
            Mistake(Quoted() + " is not a whole number" + Forms());
        else
            Mistake(Quoted() + " is not a number" + Forms());
    }

    // A decimal count of a unit, scaled.
    void Scaled(std::string_view count, std::uint64_t scale) {
        std::uint64_t n = 0;
        const Read read = Digits(count, 10, n);
        if (read == Read::Ok && n > UINT64_MAX / scale)
            return Take(Read::TooLarge, count);
        if (read != Read::Ok)
            return Take(read, count);
        read_.number.value = n * scale;
    }

    void Value(std::string_view rest) {
        if (rest.starts_with("0x") || rest.starts_with("0X"))
            return Take(Digits(rest.substr(2), 16, read_.number.value), rest);
        if (rest.starts_with("0n") || rest.starts_with("0N"))
            return Take(Digits(rest.substr(2), 10, read_.number.value), rest);
        if (rest.ends_with('s') && AllDecimalDigits(rest.substr(0, rest.size() - 1))) {
            read_.number.wholeSector = role_ == NumberRole::End;
            return Scaled(rest.substr(0, rest.size() - 1), kSectorSize);
        }
        for (const Suffix& suffix : kSizeSuffixes) {
            const std::string_view count = rest.substr(0, rest.size() - suffix.text.size());
            if (!rest.ends_with(suffix.text) || !AllDecimalDigits(count))
                continue;
            if (role_ == NumberRole::End)
                return EndInUnits();
            return Scaled(count, suffix.scale);
        }
        if (AllDecimalDigits(rest))
            return BareDigits(rest);
        const bool bytes = DigitsWithSuffix(rest, 'B') || DigitsWithSuffix(rest, 'b');
        if (bytes && base_ != Base::Hex)
            return DigitsAndB(rest);
        if (base_ == Base::Decimal)
            return NotDecimal(rest);
        Take(Digits(rest, 16, read_.number.value), rest);
    }

    void BareDigits(std::string_view digits) {
        if (base_ != Base::Unstated)
            return Take(Digits(digits, base_ == Base::Hex ? 16 : 10, read_.number.value), digits);
        std::uint64_t hex = 0;
        std::uint64_t decimal = 0;
        const Read asHex = Digits(digits, 16, hex);
        const Read asDecimal = Digits(digits, 10, decimal);
        if (asHex == Read::Ok && asDecimal == Read::Ok && hex == decimal) {
            read_.number.value = hex;
            return;
        }
        AmbiguousNumber(Ambiguous::Digits, digits);
    }

    // "1048576B": parted's bytes, or the hex number 0x1048576B; "2b" may
    // also be dd's 512-byte blocks.
    void DigitsAndB(std::string_view rest) {
        const std::string_view count = rest.substr(0, rest.size() - 1);
        if (base_ == Base::Decimal && rest.back() == 'B')
            return Take(Digits(count, 10, read_.number.value), rest);
        AmbiguousNumber(rest.back() == 'B' ? Ambiguous::DigitsWithB : Ambiguous::DigitsWithb,
                        count);
    }

    // The bytes a reading of digits stands for; nullopt above 2^64 - 1.
    std::optional<std::uint64_t> ValueOf(Reading reading, Ambiguous form,
                                         std::string_view digits) const {
        std::uint64_t value = 0;
        if (reading == Reading::Hex) {
            const std::string spelled = std::string(digits) + Letter(form);
            return Digits(spelled, 16, value) == Read::Ok ? std::optional(value) : std::nullopt;
        }
        if (Digits(digits, 10, value) != Read::Ok)
            return std::nullopt;
        if (reading == Reading::Decimal)
            return value;
        return value <= UINT64_MAX / kSectorSize ? std::optional(value * kSectorSize) : std::nullopt;
    }

    static std::string Letter(Ambiguous form) {
        return form == Ambiguous::DigitsWithB ? "B" : form == Ambiguous::DigitsWithb ? "b" : "";
    }

    // What a reading in sectors stands for, in bytes, as the role takes it.
    std::string SectorsShown(std::uint64_t bytes) const {
        const std::string shown = std::to_string(bytes);
        const bool back = read_.number.fromEnd;
        switch (role_) {
        case NumberRole::Offset:
            return back ? shown + " bytes back" : "byte " + shown;
        case NumberRole::Size:
            return shown + " bytes";
        case NumberRole::End:
            break;
        }
        return back ? "the sector " + shown + " bytes back, to its last byte"
                    : "to byte " + std::to_string(bytes + (kSectorSize - 1));
    }

    // One reading as the message shows it, spelled as it may be written
    // back: "0x2048 (8264)", "in sectors as partition tools print it, 2048s
    // (byte 1048576)".
    std::string Shown(Reading reading, Ambiguous form, std::string_view digits, bool first) const {
        const std::optional<std::uint64_t> value = ValueOf(reading, form, digits);
        const std::string sign = Sign();
        const std::string d(digits);
        const std::string tooLarge = "more than 64 bits";
        switch (reading) {
        case Reading::Hex:
            return sign + "0x" + d + Letter(form) + " (" +
                   (value ? std::to_string(*value) : tooLarge) + ")";
        case Reading::Decimal: {
            const std::string lead = form == Ambiguous::DigitsWithB
                                         ? "in bytes as parted prints them, "
                                     : form == Ambiguous::DigitsWithb ? "in bytes, "
                                                                      : "";
            return lead + sign + "0n" + d + " (" + (value ? std::to_string(*value) : tooLarge) +
                   ")";
        }
        case Reading::Sectors:
            break;
        }
        const std::string lead = form == Ambiguous::DigitsWithb
                                     ? "in dd's " + std::to_string(kSectorSize) + "-byte blocks, "
                                 : first && !read_.number.fromEnd
                                     ? "in sectors as partition tools print it, "
                                     : "in sectors, ";
        return lead + sign + d + "s (" + (value ? SectorsShown(*value) : tooLarge) + ")";
    }

    // Refuses digits that read differently in their possible readings, with
    // each of them, the likeliest first (Numbers.h).
    void AmbiguousNumber(Ambiguous form, std::string_view digits) {
        if (!ValueOf(Reading::Decimal, form, digits))
            return Take(Read::TooLarge, text_); // every other reading is larger still
        std::vector<Reading> order =
            LikeliestFirst(form, base_, digits, read_.number.fromEnd, WrittenBeside(beside_));
        std::stable_partition(order.begin(), order.end(), [&](Reading reading) {
            return ValueOf(reading, form, digits).has_value();
        });
        std::string readings;
        for (const Reading reading : order)
            readings +=
                (readings.empty() ? "" : "; or ") + Shown(reading, form, digits, readings.empty());
        Mistake(name_ + " " + text_ + " is ambiguous: " + readings + WhatElse(form));
    }

    // The other fixes: --decimal does not settle digits with b.
    std::string WhatElse(Ambiguous form) const {
        if (base_ != Base::Unstated)
            return "; write one of these";
        if (form == Ambiguous::DigitsWithb)
            return "; write one of these, or read every bare number as hex with --hex";
        return "; write one of these, or state the base of every bare number with --hex or "
               "--decimal";
    }

    void NotDecimal(std::string_view rest) {
        std::uint64_t ignored = 0;
        if (Digits(rest, 16, ignored) == Read::Malformed)
            return NotANumber(rest);
        Mistake(Quoted() + " is not decimal, which --decimal asks of bare numbers; write " + Sign() +
                "0x" + std::string(rest) + " for hex");
    }

    void EndInUnits() {
        const std::string size = read_.number.fromEnd ? text_.substr(1) : text_;
        const std::string hint = name_.starts_with("--") ? "--size " + size : "+" + size;
        Mistake(Quoted() + " is refused: K, M, G and T measure sizes, and an end is one byte; "
                           "give the size instead (" +
                hint + ")");
    }

    const std::string& name_;
    const std::string& text_;
    NumberRole role_;
    Base base_;
    const std::vector<std::string>& beside_;
    NumberRead read_;
};

} // namespace

std::string NumberForms(NumberRole role) {
    std::string forms = "use hex (0x1F0, or 1F0 with a letter a-f), 0n and decimal (0n496), or "
                        "a whole decimal number with K, KiB, M, MiB, G, GiB, T, TiB or s for " +
                        std::to_string(kSectorSize) + "-byte sectors (4K, 2048s)";
    if (role != NumberRole::Size)
        forms += "; a leading - counts back from the end of the source (-0x200)";
    return forms;
}

NumberRead ReadNumber(const std::string& name, const std::string& text, NumberRole role, Base base,
                      const std::vector<std::string>& beside) {
    return Reader(name, text, role, base, beside).Run();
}

} // namespace bytecarve::cli
