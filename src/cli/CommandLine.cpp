#include "CommandLine.h"

#include <map>
#include <optional>

namespace bytecarve::cli {

const char* const kUsage =
    "usage: bytecarve-cli SOURCE --start HEX (--end HEX | --size HEX) --output DEST";

const char* const kHelp =
    R"(Usage: bytecarve-cli SOURCE --start HEX (--end HEX | --size HEX) --output DEST

Cuts a block of bytes out of SOURCE and saves exactly those bytes as DEST,
with the same rules as the Bytecarve window.

Options:
  --start HEX    offset of the block's first byte
  --end HEX      offset of the block's last byte (inclusive)
  --size HEX     number of bytes in the block
  --output DEST  file to write; "-" writes the block to standard output
  --help         show this help and exit
  --version      show the version and exit

HEX is hexadecimal without a prefix (1F, 00abcdef), at most 32 bits; values
from 80000000 up are negative. An option left out is an empty field. Two of
--start, --end and --size are needed; when --end and --size are both given,
the end decides. A size of 0 writes an empty file. An existing DEST is
replaced only once the whole block is written; on failure it keeps its
content.

Exit status: 0 on success, 1 when the range is refused or the cut fails
(the reason goes to standard error), 2 for a usage mistake.

Examples:
  bytecarve-cli firmware.bin --start 200 --size 1000 --output header.bin
  bytecarve-cli disk.img --start 7E00 --end 7FFF --output - | xxd
)";

namespace {

CommandLine UsageError(std::string message) {
    CommandLine line;
    line.error = std::move(message);
    return line;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    const std::map<std::string, std::string CutRequest::*> valueOptions = {
        {"--start", &CutRequest::start},
        {"--end", &CutRequest::end},
        {"--size", &CutRequest::size},
        {"--output", &CutRequest::output},
    };
    CommandLine line;
    std::map<std::string, bool> seen;
    std::optional<std::string> source;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (source)
                return UsageError("more than one source file: " + arg);
            source = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "--version") {
            line.action =
                arg == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
            return line;
        }
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const auto option = valueOptions.find(arg);
        if (option == valueOptions.end())
            return UsageError("unknown option " + arg);
        if (seen[arg])
            return UsageError(arg + " given twice");
        seen[arg] = true;
        if (!value) {
            if (i + 1 >= args.size())
                return UsageError(arg + " needs a value");
            value = args[++i];
        }
        line.request.*(option->second) = *value;
    }
    if (!source)
        return UsageError("no source file");
    if (!seen["--output"])
        return UsageError("no --output");
    line.request.source = *source;
    line.action = CommandLine::Action::Cut;
    return line;
}

} // namespace bytecarve::cli
