#include "Options.h"

#include "BlockHash.h"
#include "Numbers.h"

#include <iterator>

namespace bytecarve::cli {

namespace {

// clang-format off
constexpr OptionSpec kOptions[] = {
    {"--start", "OFFSET", ValueKind::Number, UsagePart::Block,
     "offset of the block's first byte (left out: 0)"},
    {"--end", "OFFSET", ValueKind::Number, UsagePart::Block,
     "offset of the block's last byte (inclusive)"},
    {"--size", "SIZE", ValueKind::Number, UsagePart::Block,
     "number of bytes in the block"},
    {"--output", "DEST", ValueKind::File, UsagePart::Block,
     "file to write; \"-\" is standard output"},
    {"--ranges", "FILE", ValueKind::File, UsagePart::Ranges,
     "many blocks in one pass, one a line:\n"
     "START END|+SIZE OUTPUT (instead of --start, --end,\n"
     "--size and --output; \"-\" is standard input)"},
    {"--hash", "ALG[,ALG...]", ValueKind::Algorithms, UsagePart::Extra,
     "hash each block as it is copied and print a\n"
     "checksum line (sha256, sha512, sha1, md5, crc32)"},
    {"--hex", "", ValueKind::None, UsagePart::Extra,
     "read bare numbers (2048) as hex, as the window does"},
    {"--decimal", "", ValueKind::None, UsagePart::Extra,
     "read bare numbers (2048) as decimal"},
    {"--verify", "", ValueKind::None, UsagePart::Extra,
     "read each written file back and compare its hash"},
    {"--dry-run", "", ValueKind::None, UsagePart::Extra,
     "check the source, the range and the destination\n"
     "folder and print the block; write nothing"},
    {"--json", "", ValueKind::None, UsagePart::Extra,
     "print one JSON object a block instead of the\n"
     "checksum and dry-run lines"},
    {"--progress", "", ValueKind::None, UsagePart::Extra,
     "show the block, the bytes done and the rate on\n"
     "standard error"},
    {"--help", "", ValueKind::None, UsagePart::Info, "show this help and exit"},
    {"--version", "", ValueKind::None, UsagePart::Info, "show the version and exit"},
};
// clang-format on

const char* const kProgram = "bytecarve-cli";

// "--start OFFSET", or "--verify" for a switch.
std::string Synopsis(const char* name) {
    const OptionSpec& option = *FindOption(name);
    return std::string(option.name) + (option.kind == ValueKind::None ? "" : " ") +
           option.placeholder;
}

std::string Extras() {
    std::string extras;
    for (const OptionSpec& option : kOptions)
        if (option.part == UsagePart::Extra)
            extras += " [" + Synopsis(option.name) + "]";
    return extras;
}

std::string OptionList() {
    std::string list;
    for (const OptionSpec& option : kOptions) {
        const std::string synopsis = Synopsis(option.name);
        std::string line = "  " + synopsis;
        const std::size_t column = 26;
        line += line.size() + 2 <= column ? std::string(column - line.size(), ' ')
                                          : "\n" + std::string(column, ' ');
        for (const char* c = option.help; *c != '\0'; ++c)
            line += *c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, *c);
        list += line + "\n";
    }
    return list;
}

const char* const kIntro = R"TEXT(
Cuts a block of bytes out of SOURCE and saves exactly those bytes as DEST.
Only the block is read, so SOURCE may be of any size.
)TEXT";

const char* const kDescription = R"TEXT(
Numbers (OFFSET, SIZE, and the ranges file's START, END and +SIZE):
  1F0, 0x1F0   hexadecimal, with or without 0x (bare digits are hex)
  0n496        decimal after 0n
  4K, 2048s    a whole decimal number of K or KiB (1024), M or MiB, G or GiB,
               T or TiB, or s (512-byte sectors); 1.5M is refused, and 1B
               is hex since no suffix uses a letter from a to f
  -200         (offsets only) counted back from the end of SOURCE, which
               needs a source of known size: --start -200 --end -1 is the
               last 0x200 bytes
Each is an unsigned 64-bit value. Two of --start, --end and --size are
needed; a start left out is 0, and when --end and --size are both given the
end decides. A size of 0 writes an empty file; its start may be anywhere up
to the end of SOURCE. A block reaching past the end of SOURCE, or past the
largest 64-bit offset, is refused.

SOURCE "-" is standard input. Pipes, FIFOs, character devices and files of
/proc are read in order up to the block; if one ends before the block does,
nothing is written.

An existing DEST is replaced only once the whole block is written and
flushed to disk; on failure it keeps its content, and a new DEST is not
created. "-", /dev/stdout, /dev/stderr and /dev/fd/N write through the
descriptor already open, after what it already holds; devices and FIFOs are
written in place. A reader that quits early is a write error.

--hash prints one line per block and algorithm, "SHA256 (DEST) = <hex>",
on standard output (on standard error when a block goes to standard
output): "sha256sum -c" checks such lines. --verify compares the file read
back with the block by hash (the first --hash algorithm, else SHA-256); a
mismatch fails and leaves the file as written.

--ranges FILE: one block a line, "START END OUTPUT" (END inclusive) or
"START +SIZE OUTPUT"; the output is the rest of the line; blank lines and
lines starting with # are skipped. SOURCE is read once, in the order of the
offsets, so it may be a pipe; blocks may overlap on a source of known size
but not on a stream. A line that fails is reported with its number and the
others are still written. A malformed line writes nothing (exit status 2).

--dry-run prints each block as "DEST: start 0x1F0 (496), end 0x1FF (511),
size 0x10 (16)" and writes nothing; a stream source is not read.

--progress rewrites one line on a terminal; into a file or a pipe it writes
plain lines, at most one a second.

Unlike the Bytecarve window, which reads at most 8 digits without a prefix
as signed 32-bit numbers (80000000 to FFFFFFFF are negative there and
refused) and opens files of up to 2 GiB - 1 bytes, values here are offsets
and sizes of any file: 80000000 is the offset 2 GiB. Messages name the
numbers and the system's reason instead of the window's fixed texts.

Exit status: 0 on success, 1 when a range is refused, a cut fails or a
verification finds a difference (one line on standard error says why), 2 for
a usage mistake (a malformed number, a missing option).

Examples:
  bytecarve-cli firmware.bin --start 200 --size 1000 --output header.bin
  bytecarve-cli disk.img --start 0x7E00 --end 0x7FFF --output - | xxd
  # a partition from "fdisk -l disk.img": Start 2048, Sectors 409600
  bytecarve-cli disk.img --start 2048s --size 409600s --output boot.img
  # the last 512 bytes
  bytecarve-cli image.bin --start -0n512 --end -1 --output tail.bin
  # a manifest of a firmware image, read once from a pipe
  xz -dc fw.img.xz | bytecarve-cli - --ranges parts.txt --hash sha256 > SHA256SUMS
  bytecarve-cli /dev/sdb --start 5G --size 1G --output part.img --progress
)TEXT";

} // namespace

std::span<const OptionSpec> Options() {
    return kOptions;
}

const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

std::string UsageText() {
    const std::string indent(std::string("usage: ").size() + std::string(kProgram).size() + 1,
                             ' ');
    return std::string("usage: ") + kProgram + " SOURCE (" + Synopsis("--start") + " (" +
           Synopsis("--end") + " | " + Synopsis("--size") + ") " + Synopsis("--output") + " | " +
           Synopsis("--ranges") + ")\n" + indent + Extras().substr(1) + "\n";
}

std::string HelpText() {
    std::string info;
    for (const OptionSpec& option : kOptions)
        if (option.part == UsagePart::Info)
            info += std::string(info.empty() ? "" : " | ") + option.name;
    std::string help = UsageText();
    help[0] = 'U';
    return help + "       " + kProgram + " " + info + "\n" + kIntro +
           "\nOptions:\n" + OptionList() + kDescription;
}

} // namespace bytecarve::cli
