#include "Options.h"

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
     "make every check a real run makes before it\n"
     "writes, print the block; write nothing"},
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
  0x1F0, 1F0   hexadecimal: with 0x (or 0X), or without it when a letter a-f
               shows it
  0n496        decimal after 0n (or 0N)
  0 to 9       a single digit, the same in either base
  2048, 16B    ambiguous, refused: bare digits (also followed by B or b, as
               parted's bytes and dd's blocks) read differently in sectors,
               as hex and as decimal. The message spells each reading, the
               likeliest first: sectors for bare digits, as partition tools
               print them (2048s), decimal bytes for digits with B, as parted
               prints them (0n16); but hex first beside a value written in
               hex and for digits padded with zeros (a dump's offsets), and
               decimal bytes first beside a value in 0n or B and for a count
               back (-16). --hex reads every bare number of the run as hex
               (as the window does), --decimal as decimal (16B: 16 bytes;
               2b stays refused: 2 bytes or dd's 2 blocks of 512 bytes)
  4K, 2048s    a whole decimal number of K or KiB (1024), M or MiB, G or GiB,
               T or TiB, or s (512-byte sectors); 1.5M is refused. An --end
               in sectors covers its whole sector, as fdisk's End column
               means it (--end 63487s is byte 63487 * 512 + 511); an --end in
               K, M, G or T is refused: give --size instead
  -0x200       (offsets only) counted back from the end of SOURCE, which
               needs a source of known size: --start -0x200 --end -1 is the
               last 0x200 bytes; --end -2s is the sector that starts 2 * 512
               bytes before the end, to its last byte. Counting back from the
               end of a stream is a usage mistake (exit status 2), counting
               back past the start a refused range (exit status 1)
Each is an unsigned 64-bit value. Two of --start, --end and --size are
needed; a start left out is 0, and when --end and --size are both given the
end decides. A size of 0 writes an empty file; its start may be anywhere up
to the end of SOURCE. A block reaching past the end of SOURCE, or past the
largest 64-bit offset, is refused.

SOURCE "-" is standard input. Pipes, FIFOs, character devices and files of
/proc and /sys are read in order up to the block; if one ends before the
block does, nothing is written. An empty file is a file of 0 bytes.

DEST is never SOURCE itself, by any name or link ("DEST is the source;
nothing was written"). An existing DEST is replaced only once the whole
block is written and flushed to disk; on failure it keeps its content, and a
new DEST is not created. "-", /dev/stdout, /dev/stderr and /dev/fd/N write
through the descriptor already open, after what it already holds; devices
and FIFOs are written in place. A reader that quits early is a write error.

--hash prints one line per block and algorithm, "SHA256 (DEST) = <hex>",
on standard output (on standard error when a block goes to standard
output): "sha256sum -c" checks such lines. --verify compares the file read
back with the block by hash (the first --hash algorithm, else SHA-256); a
mismatch or a failed read-back fails and says that DEST was already
replaced (or created) and is left as written.

--ranges FILE: one block a line, "START END OUTPUT" (END inclusive) or
"START +SIZE OUTPUT"; the output is the rest of the line; blank lines and
lines starting with # are skipped. SOURCE is read once, in the order of the
offsets, so it may be a pipe; blocks may overlap on a source of known size
but not on a stream. A line that fails is reported with its number and the
others are still written. A malformed line, or a file named by two lines,
writes nothing (exit status 2).

--dry-run makes every check a real run makes before it writes (the range,
DEST not SOURCE, one DEST per ranges file, a folder that takes the file, a
DEST that may be written or replaced, the shared-folder rule), prints each
block as "DEST: start 0x1F0 (496), end 0x1FF (511), size 0x10 (16)", writes
nothing and exits as the real run would; a stream source is not read.

--json prints one JSON object a line per block instead: source, line,
output, start, end (null for an empty block), size, hashes {"sha256":
"<hex>"}, outcome (written, replaced, dry-run, refused or failed) and
message (or null); control characters in names are escaped and bytes that
are not UTF-8 become U+FFFD.

--progress rewrites one line on a terminal; into a file or a pipe it writes
plain lines, at most one a second. It names the ranges file's line and file
and shows the read-back of --verify.

A checksum, dry-run or JSON line that cannot be written (a full disk) fails
the run, with one line saying which lines and why.

Unlike the Bytecarve window, which reads at most 8 digits without a prefix
as signed 32-bit numbers (80000000 to FFFFFFFF are negative there and
refused) and opens files of up to 2 GiB - 1 bytes, values here are offsets
and sizes of any file: 0x80000000 is the offset 2 GiB. Messages name the
numbers and the system's reason instead of the window's fixed texts.

Exit status: 0 on success, 1 when a block is refused (counted back past the
start of SOURCE too), a cut fails, a verification finds a difference or a
line cannot be written (one line on standard error says why), 2 for a usage
mistake (a malformed or ambiguous number, an offset counted back from the
end of a stream, a missing option, a value given to an option that takes
none, such as --help=all, a ranges file naming one file twice).

Examples:
  bytecarve-cli firmware.bin --start 0x200 --size 0x1000 --output header.bin
  bytecarve-cli disk.img --start 0x7E00 --end 0x7FFF --output - | xxd
  # a partition from "fdisk -l disk.img": Start 2048, End 411647
  bytecarve-cli disk.img --start 2048s --end 411647s --output boot.img
  # the same from "parted -m disk.img unit B print"
  bytecarve-cli disk.img --decimal --start 1048576B --size 209715200B --output boot.img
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
