// bytecarve-cli: the window's cut, from a script, for sources of any size:
// only the blocks are read, copied in the kernel where they can be.

#include "CliText.h"
#include "CommandLine.h"
#include "Options.h"
#include "Platform.h"
#include "Run.h"
#include "Version.h"

#include <string>
#include <new>

using namespace bytecarve;
using namespace bytecarve::cli;

namespace {

// Prints text through the one writer of standard output; a text that cannot
// be written fails the run, with one line saying so.
int Printed(const std::string& text, const std::string& what) {
    if (platform::PrintOutput(text))
        return kSucceeded;
    platform::PrintError("bytecarve-cli: cannot write the " + what + " to standard output: " +
                         Reason(platform::SystemError::Last().code) + "\n");
    return kFailed;
}

} // namespace

int main(int argc, char** argv) {
    platform::SetUpProcess();
    const CommandLine line = ParseCommandLine(platform::Arguments(argc, argv));
    switch (line.action) {
    case CommandLine::Action::Help:
        return Printed(HelpText(), "help");
    case CommandLine::Action::Version:
        return Printed("bytecarve-cli " + std::string(kVersion) + "\n", "version");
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
