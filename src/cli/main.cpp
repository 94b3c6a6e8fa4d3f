// bytecarve-cli: the window's cut, from a script, for sources of any size:
// only the blocks are read, copied in the kernel where they can be.

#include "CliText.h"
#include "CommandLine.h"
#include "Options.h"
#include "Platform.h"
#include "Run.h"
#include "Version.h"

#include <cstdio>
#include <new>

using namespace bytecarve;
using namespace bytecarve::cli;

int main(int argc, char** argv) {
    platform::SetUpProcess();
    const CommandLine line = ParseCommandLine(platform::Arguments(argc, argv));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("bytecarve-cli %s\n", kVersion);
        return 0;
    case CommandLine::Action::UsageError:
        platform::PrintError("bytecarve-cli: " + ShownName(line.error) + "\n" +
                             (line.showUsage ? UsageText() : ""));
        return kUsageMistake;
    case CommandLine::Action::Cut:
        break;
    }
    // The one last resort: every expected outcome is a value.
    try {
        return RunRequest(line.request);
    } catch (const std::bad_alloc&) {
        platform::PrintError("bytecarve-cli: not enough memory for the copy buffer\n");
        return kFailed;
    }
}
