// bytecarve-cli: the window's cut, from a script, for sources of any size:
// only the block is read, copied in the kernel where it can be.

#include "CliText.h"
#include "CommandLine.h"
#include "Cut.h"
#include "FileSystem.h"
#include "ProcessSetup.h"
#include "Version.h"

#include <csignal>
#include <cstdio>
#include <new>

using namespace bytecarve;
using namespace bytecarve::cli;

namespace {

constexpr int kFailed = 1;
constexpr int kUsageMistake = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "bytecarve-cli: %s\n", message.c_str());
    return kFailed;
}

} // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    // A reader that quits (a closed pipe) is a write error with a message,
    // not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("bytecarve-cli %s\n", kVersion);
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "bytecarve-cli: %s\n%s\n", ShownName(line.error).c_str(), kUsage);
        return kUsageMistake;
    case CommandLine::Action::Cut:
        break;
    }
    try {
        Cut(line.request);
        return 0;
    } catch (const Failure& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory for the copy buffer");
    }
}
