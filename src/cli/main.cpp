// bytecarve-cli: the window's cut, from a script, for sources of any size:
// only the block is read, copied in the kernel where it can be.

#include "CliText.h"
#include "CommandLine.h"
#include "Cut.h"
#include "Platform.h"
#include "ProcessSetup.h"
#include "Version.h"

#include <cstdio>
#include <new>

using namespace bytecarve;
using namespace bytecarve::cli;

namespace {

constexpr int kFailed = 1;
constexpr int kUsageMistake = 2;

int Fail(const std::string& message) {
    platform::PrintError("bytecarve-cli: " + message + "\n");
    return kFailed;
}

} // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    const CommandLine line = ParseCommandLine(platform::Arguments(argc, argv));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("bytecarve-cli %s\n", kVersion);
        return 0;
    case CommandLine::Action::UsageError:
        platform::PrintError("bytecarve-cli: " + ShownName(line.error) + "\n" + kUsage + "\n");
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
