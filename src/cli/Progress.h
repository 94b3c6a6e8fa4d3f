#pragma once
// The --progress line on standard error: bytes done of the total and the
// rate. On a terminal one line rewritten in place at most ten times a
// second, ended with a newline when the cut ends (or fails, before its
// message); into a file or a pipe plain lines, at most one a second, with
// no carriage returns, and the final count on a line of its own.

#include <chrono>
#include <cstdint>
#include <string>

namespace bytecarve::cli {

class ProgressLine {
public:
    // label names the block on every line ("parts.txt line 3"); empty
    // for a single cut.
    explicit ProgressLine(bool shown, std::string label = "");
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Starts a phase of total bytes ("copied", "skipped", "read back").
    void Begin(std::string what, std::uint64_t total);
    // Shows done when a tenth of a second (on a terminal, else a second)
    // has passed since the last update.
    void Update(std::uint64_t done);
    // Shows the phase's final count and ends the line.
    void Finish(std::uint64_t done);

private:
    using Clock = std::chrono::steady_clock;
    void Show(std::uint64_t done, const char* ending);

    bool shown_;
    std::string label_;
    bool terminal_ = false;
    bool lineOpen_ = false;
    std::string what_;
    std::uint64_t total_ = 0;
    Clock::time_point begun_{};
    Clock::time_point lastShown_{};
};

// 1536 -> "1.5 KiB"; below 1 KiB in bytes.
std::string HumanSize(double bytes);

} // namespace bytecarve::cli
