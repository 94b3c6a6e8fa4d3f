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

// "0x2048 (8264)", or "0x... (more than 64 bits)" for a reading too large.
std::string Reading(const std::string& spelled, std::string_view digits, int base) {
    std::uint64_t value = 0;
    const Read read = Digits(digits, base, value);
    return spelled + " (" +
           (read == Read::Ok ? std::to_string(value) : std::string("more than 64 bits")) +
           ")";
}

class Reader {
public:
    Reader(const std::string& name, const std::string& text, NumberRole role, Base base)
        : name_(name), text_(text), role_(role), base_(base) {}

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
        const bool bytes = rest.size() > 1 && (rest.back() == 'B' || rest.back() == 'b') &&
                           AllDecimalDigits(rest.substr(0, rest.size() - 1));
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
        if (asHex == Read::TooLarge && asDecimal == Read::TooLarge)
            return Take(Read::TooLarge, digits);
        const std::string sign = Sign();
        Mistake(name_ + " " + text_ + " is ambiguous: " +
                Reading(sign + "0x" + std::string(digits), digits, 16) + " or " +
                Reading(sign + "0n" + std::string(digits), digits, 10) + StateTheBase());
    }

    // "1048576B": parted's bytes, or the hex number 0x1048576B.
    void DigitsAndB(std::string_view rest) {
        const std::string_view count = rest.substr(0, rest.size() - 1);
        if (base_ == Base::Decimal && rest.back() == 'B')
            return Take(Digits(count, 10, read_.number.value), rest);
        const std::string sign = Sign();
        if (base_ == Base::Decimal) // "2b": dd's blocks (sectors), or 2 bytes
            return void(Mistake(Quoted() + " is ambiguous: " + std::string(count) +
                                " bytes or " + std::string(count) + " blocks of " +
                                std::to_string(kSectorSize) + " bytes; write " + sign + "0n" +
                                std::string(count) + " or " + sign + std::string(count) + "s"));
        Mistake(name_ + " " + text_ + " is ambiguous: " +
                Reading(sign + "0x" + std::string(rest), rest, 16) + " or " +
                sign + std::string(count) + " bytes (" + sign + "0n" + std::string(count) + ")" +
                StateTheBase());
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

    std::string StateTheBase() const {
        return "; write one of these, or state the base of every bare number with --hex or "
               "--decimal";
    }

    const std::string& name_;
    const std::string& text_;
    NumberRole role_;
    Base base_;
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

NumberRead ReadNumber(const std::string& name, const std::string& text, NumberRole role,
                      Base base) {
    return Reader(name, text, role, base).Run();
}

} // namespace bytecarve::cli
