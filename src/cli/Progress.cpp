#include "Progress.h"

#include "Platform.h"

#include <cstdio>

namespace bytecarve::cli {

namespace {

constexpr auto kTerminalInterval = std::chrono::milliseconds(100);
constexpr auto kLogInterval = std::chrono::seconds(1);

} // namespace

std::string HumanSize(double bytes) {
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

ProgressLine::ProgressLine(bool shown, std::string label)
    : shown_(shown), label_(label.empty() ? "" : std::move(label) + ": "), terminal_(shown && platform::StandardErrorIsTerminal()) {}

ProgressLine::~ProgressLine() {
    if (lineOpen_)
        platform::PrintError("\n");
}

void ProgressLine::Begin(std::string what, std::uint64_t total) {
    what_ = std::move(what);
    total_ = total;
    begun_ = lastShown_ = Clock::now();
}

void ProgressLine::Update(std::uint64_t done) {
    if (!shown_)
        return;
    const auto now = Clock::now();
    const Clock::duration interval = terminal_ ? Clock::duration(kTerminalInterval)
                                               : Clock::duration(kLogInterval);
    if (now - lastShown_ < interval)
        return;
    lastShown_ = now;
    Show(done, terminal_ ? "" : "\n");
}

void ProgressLine::Finish(std::uint64_t done) {
    if (!shown_)
        return;
    Show(done, "\n");
}

void ProgressLine::Show(std::uint64_t done, const char* ending) {
    const double seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
    const double percent =
        total_ == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total_);
    const std::string rate =
        seconds > 0 ? HumanSize(static_cast<double>(done) / seconds) + "/s" : "-";
    // On a terminal the trailing blanks cover a longer line shown before.
    // Written as bytes, so that a log on Windows gets no carriage returns.
    char figures[160];
    std::snprintf(figures, sizeof figures, "%s of %s (%.0f%%), %s%s%s",
                  HumanSize(static_cast<double>(done)).c_str(),
                  HumanSize(static_cast<double>(total_)).c_str(), percent, rate.c_str(),
                  terminal_ ? "    " : "", ending);
    platform::PrintError(std::string(terminal_ ? "\r" : "") + "bytecarve-cli: " + label_ + what_ +
                         " " + figures);
    lineOpen_ = *ending != '\n';
}

} // namespace bytecarve::cli
