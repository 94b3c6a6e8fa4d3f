#include "RangeRule.h"

#include "CliText.h"

#include <limits>
#include <vector>

namespace bytecarve::cli {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSectorTail = kSectorSize - 1; // a sector's last byte after its first

std::string GivenOptions(const RangeRequest& r) {
    std::string names;
    for (const auto& [given, name] : {std::pair{r.start.has_value(), &r.names.start},
                                      {r.end.has_value(), &r.names.end},
                                      {r.size.has_value(), &r.names.size}})
        if (given)
            names += names.empty() ? *name : " and " + *name;
    return names.empty() ? "none was given" : "only " + names + " was given";
}

ResolvedRange Refused(std::string why, bool usageMistake = false) {
    ResolvedRange resolved;
    resolved.refusal = std::move(why);
    resolved.usageMistake = usageMistake;
    return resolved;
}

// The offset a value stands for: counted from the start, or back from the
// end of a source of sourceSize bytes; a refusal when it cannot be had.
ResolvedRange Offset(const std::string& name, const Number& number,
                     std::optional<std::uint64_t> sourceSize, const std::string& shownSource) {
    ResolvedRange offset;
    if (!number.fromEnd) {
        offset.span.start = number.value;
        return offset;
    }
    const std::string given = name + " -" + Hex(number.value);
    if (!sourceSize)
        return Refused(given + " counts back from the end of " + shownSource +
                           ", whose size is not known before it is read; give the offset from "
                           "its start",
                       true);
    if (number.value > *sourceSize)
        return Refused(given + " counts back past the start of " + shownSource + " (" +
                       Hex(*sourceSize) + " bytes)");
    offset.span.start = *sourceSize - number.value;
    return offset;
}

std::string WithinSourceRefusal(const BlockSpan& span, std::uint64_t sourceSize,
                                const std::string& shownSource) {
    const bool within = span.size == 0 ? span.start <= sourceSize : span.Last() < sourceSize;
    if (within)
        return "";
    const bool startsPast = span.size == 0 ? span.start > sourceSize : span.start >= sourceSize;
    return Describe(span) + (startsPast ? " starts" : " ends") + " past the end of " + shownSource +
           " (" + Hex(sourceSize) + " bytes)";
}

} // namespace

bool RangeRequest::CountsBack() const {
    return (start && start->fromEnd) || (end && end->fromEnd);
}

RangeRead ReadRange(const std::optional<std::string>& startText,
                    const std::optional<std::string>& endText,
                    const std::optional<std::string>& sizeText, Base base,
                    const RangeNames& names) {
    RangeRead read;
    read.request.names = names;
    const struct {
        const std::optional<std::string>& text;
        const std::string& name;
        NumberRole role;
        std::optional<Number>& into;
    } values[] = {{startText, names.start, NumberRole::Offset, read.request.start},
                  {endText, names.end, NumberRole::End, read.request.end},
                  {sizeText, names.size, NumberRole::Size, read.request.size}};
    for (const auto& value : values) {
        if (!value.text)
            continue;
        // The other values of the range decide which reading of an
        // ambiguous number its message offers first.
        std::vector<std::string> beside;
        for (const auto& other : values)
            if (&other != &value && other.text)
                beside.push_back(*other.text);
        const NumberRead number = ReadNumber(value.name, *value.text, value.role, base, beside);
        if (!number.Ok()) {
            read.mistake = number.mistake;
            return read;
        }
        value.into = number.number;
    }
    const RangeRequest& r = read.request;
    if (int(r.start.has_value()) + int(r.end.has_value()) + int(r.size.has_value()) < 2)
        read.mistake = "two of " + names.start + ", " + names.end + " and " + names.size +
                       " are needed; " + GivenOptions(r);
    return read;
}

ResolvedRange ResolveRange(const RangeRequest& request, std::optional<std::uint64_t> sourceSize,
                           const std::string& shownSource) {
    ResolvedRange resolved;
    BlockSpan& span = resolved.span;
    if (request.start) {
        const ResolvedRange start =
            Offset(request.names.start, *request.start, sourceSize, shownSource);
        if (!start.Ok())
            return start;
        span.start = start.span.start;
    }
    if (request.end) {
        const ResolvedRange endAt =
            Offset(request.names.end, *request.end, sourceSize, shownSource);
        if (!endAt.Ok())
            return endAt;
        std::uint64_t end = endAt.span.start;
        if (request.end->wholeSector) {
            if (end > kLargest - kSectorTail)
                return Refused("the sector at " + Hex(end) + " ends past " + Hex(kLargest) +
                               ", the largest offset");
            end += kSectorTail;
        }
        if (end < span.start)
            return Refused("the end " + Hex(end) + " is before the start " + Hex(span.start));
        if (span.start == 0 && end == kLargest)
            return Refused("the block 0x0.." + Hex(kLargest) + " holds 2^64 bytes, one more than " +
                           Hex(kLargest) + ", the largest size");
        span.size = end - span.start + 1;
    } else {
        span.size = request.size->value;
        if (span.size > 0 && span.start > kLargest - (span.size - 1))
            return Refused("the block of " + Hex(span.size) + " bytes at " + Hex(span.start) +
                           " ends past " + Hex(kLargest) + ", the largest offset");
    }
    resolved.spanKnown = true;
    if (sourceSize)
        resolved.refusal = WithinSourceRefusal(span, *sourceSize, shownSource);
    return resolved;
}

std::string Describe(const BlockSpan& span) {
    if (span.size == 0)
        return "the empty block at " + Hex(span.start);
    return "the block " + Hex(span.start) + ".." + Hex(span.Last());
}

} // namespace bytecarve::cli
