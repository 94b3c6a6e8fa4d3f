#include "Progress.h"

#include <cstdio>

namespace bytecarve::cli {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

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

ProgressLine::~ProgressLine() {
    if (lineOpen_)
        std::fputc('\n', stderr);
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
    if (now - lastShown_ < kInterval)
        return;
    lastShown_ = now;
    Show(done, "");
}

void ProgressLine::Finish(std::uint64_t done) {
    if (!shown_)
        return;
    Show(done, "\n");
    lineOpen_ = false;
}

void ProgressLine::Show(std::uint64_t done, const char* ending) {
    const double seconds = std::chrono::duration<double>(Clock::now() - begun_).count();
    const double percent =
        total_ == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total_);
    const std::string rate =
        seconds > 0 ? HumanSize(static_cast<double>(done) / seconds) + "/s" : "-";
    // The trailing blanks cover a longer line shown before.
    std::fprintf(stderr, "\rbytecarve-cli: %s %s of %s (%.0f%%), %s    %s", what_.c_str(),
                 HumanSize(static_cast<double>(done)).c_str(),
                 HumanSize(static_cast<double>(total_)).c_str(), percent, rate.c_str(), ending);
    lineOpen_ = true;
}

} // namespace bytecarve::cli
