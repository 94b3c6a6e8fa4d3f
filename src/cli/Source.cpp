#include "Source.h"

#include "CliText.h"

namespace bytecarve::cli {

CutSource::CutSource(const std::string& name) {
    if (name == "-") {
        source_ = platform::ExamineSource(platform::StandardInput());
        shown_ = "standard input";
    } else if (platform::File stream = platform::ProcessStreamNamed(name); stream.IsOpen()) {
        source_ = platform::ExamineSource(std::move(stream));
        shown_ = ShownName(name);
    } else {
        shown_ = ShownName(name);
        source_ = platform::OpenSource(name, platform::SourceUse::ReadThrough);
    }
    if (source_.failure == platform::SourceFailure::Open)
        failure_ = "cannot open " + shown_ + ": " + Reason(source_.error.code);
    else if (source_.failure != platform::SourceFailure::None)
        failure_ = "cannot read " + shown_ + ": " + Reason(source_.error.code);
    else if (!source_.shape.sized)
        platform::WidenPipe(source_.file);
    if (source_.shape.sized)
        identity_ = platform::IdentityOf(source_.file);
}

std::optional<std::uint64_t> CutSource::Size() const {
    return source_.shape.sized ? std::optional<std::uint64_t>(source_.shape.size) : std::nullopt;
}

} // namespace bytecarve::cli
