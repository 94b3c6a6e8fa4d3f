// libFuzzer target over bytecarve-cli's number forms, its range rule, the
// ranges file's lines and its command line.
//
// The input read as it comes: a flag byte (bit 0: the source's size is
// known; bits 1-3: --start, --end, --size given; bits 4-5: the stated base,
// none, --hex or --decimal), 8 bytes of source size, then the three texts
// separated by NUL bytes; the whole input is also read as a ranges file.
// Checks that a resolved block never reaches past 2^64 or past a known
// source's end, that every accepted number reads back the same in 0x hex and
// in 0n decimal whatever the base, that a bare number of digits alone is
// accepted without a stated base only when both readings agree, that
// nothing throws, and that the outcome depends on the inputs alone.
//
// The input as a generator's choices: a command line of numbers in every
// form (bare, with B or b, 0x, 0n, sectors, units, hex letters, counted
// back, and junk), --output, --hex, --decimal, --help, --version and
// --dry-run, with or without "=", now and then a value on a switch or an
// option given twice, in any order. The parser is judged by the documented
// rules (CliRules.h): the action and the three values of the command line,
// and for each number under each base the value of an accepted form, the
// refusal of any other, and for an ambiguous one the reading its message
// offers first: that spelling, pasted back, reads as the bytes the message
// says.

#include "CliRules.h"
#include "CliText.h"
#include "CommandLine.h"
#include "Numbers.h"
#include "RangeRule.h"
#include "RangesFile.h"

#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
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

// ---- Generated command lines, judged by the documented rules ------------------

std::string GeneratedDigits(FuzzedDataProvider& in, const char* alphabet) {
    const std::string from = alphabet;
    const int length =
        in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 6) : in.ConsumeIntegralInRange(1, 22);
    std::string digits;
    for (int i = 0; i < length; ++i)
        digits += from[in.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)];
    return digits;
}

std::string GeneratedNumber(FuzzedDataProvider& in) {
    static const char* const kUnits[] = {"K", "KiB", "M", "MiB", "G", "GiB", "T", "TiB"};
    const std::string sign = in.ConsumeIntegralInRange(0, 3) == 0 ? "-" : "";
    const std::string digits = GeneratedDigits(in, "0123456789");
    switch (in.ConsumeIntegralInRange(0, 10)) {
    case 0:
    case 1:
    case 2:
        return sign + digits;
    case 3:
        return sign + digits + "B";
    case 4:
        return sign + digits + "b";
    case 5:
        return sign + (in.ConsumeBool() ? "0x" : "0X") +
               GeneratedDigits(in, "0123456789abcdefABCDEF");
    case 6:
        return sign + (in.ConsumeBool() ? "0n" : "0N") + digits;
    case 7:
        return sign + digits + "s";
    case 8:
        return sign + digits + in.PickValueInArray(kUnits);
    case 9:
        return sign + GeneratedDigits(in, "0123456789abcdefABCDEF");
    default:
        return in.ConsumeRandomLengthString(8);
    }
}

std::vector<rules::Argument> GeneratedArguments(FuzzedDataProvider& in) {
    std::vector<rules::Argument> arguments{{"", "src"}};
    for (const char* name : {"--start", "--end", "--size"})
        if (in.ConsumeIntegralInRange(0, 3) != 0)
            arguments.push_back({name, GeneratedNumber(in), in.ConsumeBool()});
    if (in.ConsumeIntegralInRange(0, 7) != 0)
        arguments.push_back(
            {"--output", in.ConsumeIntegralInRange(0, 15) ? "out" : "", in.ConsumeBool()});
    const int base = in.ConsumeIntegralInRange(0, 6);
    if (base == 1 || base == 3)
        arguments.push_back({"--hex", std::nullopt});
    if (base == 2 || base == 3)
        arguments.push_back({"--decimal", std::nullopt});
    for (const char* name : {"--dry-run", "--help", "--version"})
        if (in.ConsumeIntegralInRange(0, name[2] == 'd' ? 1 : 15) == 0)
            arguments.push_back({name, std::nullopt});
    if (in.ConsumeIntegralInRange(0, 7) == 0) { // a value on a switch: --help=x
        rules::Argument& any =
            arguments[in.ConsumeIntegralInRange<std::size_t>(0, arguments.size() - 1)];
        if (rules::IsSwitch(any.option)) {
            any.value = in.ConsumeBool() ? "x" : "";
            any.joined = true;
        }
    }
    if (in.ConsumeIntegralInRange(0, 15) == 0 && arguments.size() > 1) // an option twice
        arguments.push_back(
            arguments[in.ConsumeIntegralInRange<std::size_t>(1, arguments.size() - 1)]);
    for (std::size_t i = arguments.size(); i > 1; --i)
        std::swap(arguments[i - 1], arguments[in.ConsumeIntegralInRange<std::size_t>(0, i - 1)]);
    return arguments;
}

std::vector<std::string> Argv(const std::vector<rules::Argument>& arguments) {
    std::vector<std::string> argv;
    for (const rules::Argument& a : arguments) {
        if (a.option.empty())
            argv.push_back(*a.value);
        else if (!a.value)
            argv.push_back(a.option);
        else if (a.joined)
            argv.push_back(a.option + "=" + *a.value);
        else
            argv.insert(argv.end(), {a.option, *a.value});
    }
    return argv;
}

bool Same(const std::optional<Number>& a, const std::optional<Number>& b) {
    return a.has_value() == b.has_value() &&
           (!a ||
            (a->value == b->value && a->fromEnd == b->fromEnd && a->wholeSector == b->wholeSector));
}

// What a reading in sectors must say it stands for (the bytes, as the role
// takes them).
std::string SectorsShown(const Number& n, NumberRole role) {
    const std::string v = std::to_string(n.value);
    if (role == NumberRole::Offset)
        return n.fromEnd ? v + " bytes back" : "byte " + v;
    if (role == NumberRole::Size)
        return v + " bytes";
    return n.fromEnd ? "the sector " + v + " bytes back, to its last byte"
                     : "to byte " + std::to_string(n.value + 511);
}

// An ambiguity message's first reading: spelled as the rules say, read
// back as the bytes it states, which are the rules' own.
void CheckFirstReading(const std::string& text, NumberRole role, Base base,
                       const std::vector<std::string>& others, const rules::Verdict& expected,
                       const std::string& mistake) {
    const std::string prefix = "--x " + text + " is ambiguous: ";
    if (!mistake.starts_with(prefix))
        std::abort();
    const std::string rest = mistake.substr(prefix.size());
    const std::size_t open = rest.find(" (");
    const std::size_t close = rest.find(')', open);
    if (open == std::string::npos || close == std::string::npos)
        std::abort();
    const std::string first = rest.substr(0, open);
    const std::string spelled = first.substr(first.rfind(' ') + 1);
    const std::string shown = rest.substr(open + 2, close - open - 2);
    if (spelled != expected.spelled)
        std::abort();
    const NumberRead pasted = ReadNumber("--x", spelled, role, base, others);
    if (!pasted.Ok() || !Same(pasted.number, expected.number))
        std::abort();
    const std::string stated = expected.first == rules::Reading::Sectors
                                   ? SectorsShown(expected.number, role)
                                   : std::to_string(expected.number.value);
    if (shown != stated)
        std::abort();
}

void CheckNumber(const std::string& text, NumberRole role, Base base,
                 const std::vector<std::string>& others) {
    const rules::Verdict expected = rules::Judge(text, role, base, others);
    const NumberRead read = ReadNumber("--x", text, role, base, others);
    switch (expected.kind) {
    case rules::Verdict::Value:
        if (!read.Ok() || !Same(read.number, expected.number))
            std::abort();
        return;
    case rules::Verdict::Refused:
        if (read.Ok() || read.mistake.find(" is ambiguous: ") != std::string::npos)
            std::abort();
        return;
    case rules::Verdict::Ambiguous:
        CheckFirstReading(text, role, base, others, expected, read.mistake);
        return;
    }
}

void CheckCommandLine(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::vector<rules::Argument> arguments = GeneratedArguments(in);
    const rules::Outcome expected = rules::Expected(arguments);
    const CommandLine line = ParseCommandLine(Argv(arguments));
    const CommandLine::Action actions[] = {CommandLine::Action::Cut, CommandLine::Action::Help,
                                           CommandLine::Action::Version,
                                           CommandLine::Action::UsageError};
    if (line.action != actions[expected.action])
        std::abort();
    if (expected.action == rules::Outcome::Cut &&
        (!Same(line.request.asked.start, expected.start) ||
         !Same(line.request.asked.end, expected.end) ||
         !Same(line.request.asked.size, expected.size)))
        std::abort();
    const char* const names[] = {"--start", "--end", "--size"};
    const NumberRole roles[] = {NumberRole::Offset, NumberRole::End, NumberRole::Size};
    for (int i = 0; i < 3; ++i) {
        std::optional<std::string> text;
        std::vector<std::string> others;
        for (const rules::Argument& a : arguments) {
            if (a.option == names[i])
                text = a.value;
            else if (a.value &&
                     (a.option == "--start" || a.option == "--end" || a.option == "--size"))
                others.push_back(*a.value);
        }
        if (text)
            for (const Base base : {Base::Unstated, Base::Hex, Base::Decimal})
                CheckNumber(*text, roles[i], base, others);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const Base base = (data == nullptr || size == 0) ? Base::Unstated
                      : ((data[0] >> 4) & 3) == 1    ? Base::Hex
                      : ((data[0] >> 4) & 3) == 2    ? Base::Decimal
                                                     : Base::Unstated;
    CheckCommandLine(data, size);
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
