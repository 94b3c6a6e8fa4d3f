#include "CommandLine.h"

#include <map>
#include <optional>

namespace bytecarve::cli {

const char* const kUsage = "usage: bytecarve-cli SOURCE --start HEX (--end HEX | --size HEX) "
                           "--output DEST [--progress]";

const char* const kHelp =
    R"(Usage: bytecarve-cli SOURCE --start HEX (--end HEX | --size HEX) --output DEST
                    [--progress]

Cuts a block of bytes out of SOURCE and saves exactly those bytes as DEST.
Only the block is read, so SOURCE may be of any size.

Options:
  --start HEX    offset of the block's first byte
  --end HEX      offset of the block's last byte (inclusive)
  --size HEX     number of bytes in the block
  --output DEST  file to write; "-" writes the block to standard output
  --progress     show the bytes done and the rate on standard error
  --help         show this help and exit
  --version      show the version and exit

HEX is hexadecimal with or without a 0x prefix (1F, 0x00abcdef): an
unsigned 64-bit value of up to 16 digits. Two of --start, --end and --size
are needed; a start left out is 0, and when --end and --size are both given
the end decides. A size of 0 writes an empty file; its start may be anywhere
up to the end of SOURCE. A block reaching past the end of SOURCE, or past
the largest 64-bit offset, is refused.

SOURCE "-" is standard input. Pipes, FIFOs, character devices and files of
/proc are read in order up to the block; if one ends before the block does,
nothing is written.

An existing DEST is replaced only once the whole block is written and
flushed to disk; on failure it keeps its content, and a new DEST is not
created. "-", /dev/stdout, /dev/stderr and /dev/fd/N write through the
descriptor already open, after what it already holds; devices and FIFOs are
written in place. A reader that quits early is a write error.

Unlike the Bytecarve window, which reads at most 8 digits without a prefix
as signed 32-bit numbers (80000000 to FFFFFFFF are negative there and
refused) and opens files of up to 2 GiB - 1 bytes, values here are offsets
and sizes of any file: 80000000 is the offset 2 GiB. Messages name the
numbers and the system's reason instead of the window's fixed texts.

Exit status: 0 on success, 1 when the range is refused or the cut fails
(one line on standard error says why), 2 for a usage mistake.

Examples:
  bytecarve-cli firmware.bin --start 200 --size 1000 --output header.bin
  bytecarve-cli disk.img --start 0x7E00 --end 0x7FFF --output - | xxd
  bytecarve-cli /dev/sdb --start 0x140000000 --size 0x40000000 --output part.img --progress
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
        if (arg == "--progress") {
            line.request.progress = true;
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
        if (arg == "--progress")
            return UsageError("--progress takes no value");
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
    if (line.request.output.empty())
        return UsageError("--output needs a file name");
    line.request.source = *source;
    line.action = CommandLine::Action::Cut;
    return line;
}

} // namespace bytecarve::cli
