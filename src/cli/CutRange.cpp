#include "CutRange.h"

#include "CliText.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

namespace bytecarve::cli {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> ParseHex(const std::string& option, const std::string& text) {
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    std::uint64_t value = 0;
    const char* const last = digits.data() + digits.size();
    const auto [end, ec] = std::from_chars(digits.data(), last, value, 16);
    const std::string quoted = option + " '" + ShownName(text) + "'";
    if (digits.empty() || ec == std::errc::invalid_argument || end != last)
        throw Failure(quoted + " is not a hexadecimal number");
    if (ec == std::errc::result_out_of_range)
        throw Failure(quoted + " needs more than 64 bits (16 hex digits)");
    return value;
}

std::string GivenOptions(bool start, bool end, bool size) {
    std::string names;
    for (const auto& [given, name] :
         {std::pair{start, "--start"}, {end, "--end"}, {size, "--size"}})
        if (given)
            names += names.empty() ? name : std::string(" and ") + name;
    return names.empty() ? "none was given" : "only " + names + " was given";
}

} // namespace

CutBlock ResolveCutBlock(const std::string& startText, const std::string& endText,
                         const std::string& sizeText) {
    const auto start = ParseHex("--start", startText);
    const auto end = ParseHex("--end", endText);
    const auto size = ParseHex("--size", sizeText);
    if (int(start.has_value()) + int(end.has_value()) + int(size.has_value()) < 2)
        throw Failure("two of --start, --end and --size are needed; " +
                      GivenOptions(start.has_value(), end.has_value(), size.has_value()));
    CutBlock block;
    block.start = start.value_or(0);
    if (end) {
        if (*end < block.start)
            throw Failure("the end " + Hex(*end) + " is before the start " + Hex(block.start));
        if (block.start == 0 && *end == kLargest)
            throw Failure("the block 0x0.." + Hex(kLargest) + " holds 2^64 bytes, one more than " +
                          Hex(kLargest) + ", the largest size");
        block.size = *end - block.start + 1;
    } else {
        block.size = *size;
        if (block.size > 0 && block.start > kLargest - (block.size - 1))
            throw Failure("the block of " + Hex(block.size) + " bytes at " + Hex(block.start) +
                          " ends past " + Hex(kLargest) + ", the largest offset");
    }
    return block;
}

void CheckWithinSource(const CutBlock& block, std::uint64_t sourceSize,
                       const std::string& shownSource) {
    const bool within = block.size == 0 ? block.start <= sourceSize : block.Last() < sourceSize;
    if (within)
        return;
    const bool startsPast = block.size == 0 ? block.start > sourceSize : block.start >= sourceSize;
    throw Failure(Describe(block) + (startsPast ? " starts" : " ends") + " past the end of " +
                  shownSource + " (" + Hex(sourceSize) + " bytes)");
}

std::string Describe(const CutBlock& block) {
    if (block.size == 0)
        return "the empty block at " + Hex(block.start);
    return "the block " + Hex(block.start) + ".." + Hex(block.Last());
}

} // namespace bytecarve::cli
