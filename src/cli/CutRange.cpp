#include "CutRange.h"

#include "CliText.h"

#include <limits>

namespace bytecarve::cli {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

std::optional<Number> Read(const std::string& name, const std::optional<std::string>& text,
                           bool mayCountBack) {
    if (!text)
        return std::nullopt;
    return ParseNumber(name, *text, mayCountBack);
}

std::string GivenOptions(const SpanRequest& r) {
    std::string names;
    for (const auto& [given, name] : {std::pair{r.start.has_value(), &r.names.start},
                                      {r.end.has_value(), &r.names.end},
                                      {r.size.has_value(), &r.names.size}})
        if (given)
            names += names.empty() ? *name : " and " + *name;
    return names.empty() ? "none was given" : "only " + names + " was given";
}

// The offset a value stands for: counted from the start, or back from the
// end of a source of sourceSize bytes.
std::uint64_t Offset(const std::string& name, const Number& number,
                     std::optional<std::uint64_t> sourceSize, const std::string& shownSource) {
    if (!number.fromEnd)
        return number.value;
    if (!sourceSize)
        throw UsageMistake(name + " -" + Hex(number.value) +
                           " counts back from the end of " + shownSource +
                           ", whose size is not known before it is read; give the offset from "
                           "its start");
    if (number.value > *sourceSize)
        throw Failure(name + " -" + Hex(number.value) + " counts back past the start of " +
                      shownSource + " (" + Hex(*sourceSize) + " bytes)");
    return *sourceSize - number.value;
}

void CheckWithinSource(const CutSpan& span, std::uint64_t sourceSize,
                       const std::string& shownSource) {
    const bool within = span.size == 0 ? span.start <= sourceSize : span.Last() < sourceSize;
    if (within)
        return;
    const bool startsPast = span.size == 0 ? span.start > sourceSize : span.start >= sourceSize;
    throw Failure(Describe(span) + (startsPast ? " starts" : " ends") + " past the end of " +
                  shownSource + " (" + Hex(sourceSize) + " bytes)");
}

} // namespace

bool SpanRequest::CountsBack() const {
    return (start && start->fromEnd) || (end && end->fromEnd);
}

SpanRequest ReadSpan(const std::optional<std::string>& startText,
                     const std::optional<std::string>& endText,
                     const std::optional<std::string>& sizeText, const SpanNames& names) {
    SpanRequest request;
    request.names = names;
    request.start = Read(names.start, startText, true);
    request.end = Read(names.end, endText, true);
    request.size = Read(names.size, sizeText, false);
    if (int(request.start.has_value()) + int(request.end.has_value()) +
            int(request.size.has_value()) <
        2)
        throw UsageMistake("two of " + names.start + ", " + names.end + " and " + names.size +
                           " are needed; " + GivenOptions(request));
    return request;
}

CutSpan ResolveSpan(const SpanRequest& request, std::optional<std::uint64_t> sourceSize,
                    const std::string& shownSource) {
    CutSpan span;
    if (request.start)
        span.start = Offset(request.names.start, *request.start, sourceSize, shownSource);
    if (request.end) {
        const std::uint64_t end = Offset(request.names.end, *request.end, sourceSize, shownSource);
        if (end < span.start)
            throw Failure("the end " + Hex(end) + " is before the start " + Hex(span.start));
        if (span.start == 0 && end == kLargest)
            throw Failure("the block 0x0.." + Hex(kLargest) + " holds 2^64 bytes, one more than " +
                          Hex(kLargest) + ", the largest size");
        span.size = end - span.start + 1;
    } else {
        span.size = request.size->value;
        if (span.size > 0 && span.start > kLargest - (span.size - 1))
            throw Failure("the block of " + Hex(span.size) + " bytes at " + Hex(span.start) +
                          " ends past " + Hex(kLargest) + ", the largest offset");
    }
    if (sourceSize)
        CheckWithinSource(span, *sourceSize, shownSource);
    return span;
}

std::string Describe(const CutSpan& span) {
    if (span.size == 0)
        return "the empty block at " + Hex(span.start);
    return "the block " + Hex(span.start) + ".." + Hex(span.Last());
}

} // namespace bytecarve::cli
