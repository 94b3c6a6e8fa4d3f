// bytecarve-cli: the window's cut, from a script. Same range rules, same
// buffer, same safe save, same messages.

#include "BlockRange.h"
#include "CommandLine.h"
#include "ErrorText.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "MemoryStream.h"

#include <cstdio>
#include <unistd.h>

using namespace bytecarve;
using namespace bytecarve::cli;

namespace {

constexpr int kFailed = 1;
constexpr int kUsageMistake = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "bytecarve-cli: %s\n", message.c_str());
    return kFailed;
}

int Cut(const CutRequest& request) {
    TMemoryStream source;
    source.LoadFromFile(request.source);
    const BlockRange range =
        ResolveBlockRange(request.start, request.end, request.size, source.Size());
    if (!range.Accepted)
        return Fail(range.Refusal);
    TMemoryStream block;
    source.SetPosition(range.StartAddr);
    block.CopyFrom(source, range.DataSize);
    source.Clear(); // the source is no longer needed while writing
    if (request.output == "-") {
        if (!WriteAll(STDOUT_FILENO, block.Memory(), static_cast<std::size_t>(block.Size())))
            throw EWriteError();
    } else {
        block.SaveToFile(request.output);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ReportFileSizeLimitAsWriteError();
    RemoveTemporaryOnInterrupt();
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("bytecarve-cli %s\n", BYTECARVE_VERSION);
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "bytecarve-cli: %s\n%s\n", line.error.c_str(), kUsage);
        return kUsageMistake;
    case CommandLine::Action::Cut:
        break;
    }
    try {
        return Cut(line.request);
    } catch (const Exception& e) {
        return Fail(ErrorDisplayText(e.Message));
    }
}
