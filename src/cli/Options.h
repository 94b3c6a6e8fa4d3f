#pragma once
// bytecarve-cli's options, listed once: the usage line, --help and the
// parser are made from this table, and a test holds the bash completion and
// the manual page's option list to it.

#include <span>
#include <string>

namespace bytecarve::cli {

// What an option's value is, which also tells the completion what to offer.
enum class ValueKind {
    None,       // a switch: --verify
    Number,     // an offset or a size: nothing to complete
    File,       // a file name: complete file names (and "-")
    Algorithms, // --hash: complete the algorithm names
};

// Where the option stands in the usage line.
enum class UsagePart {
    Block,  // --start, --end, --size, --output: one block
    Ranges, // --ranges: many blocks, instead of the block's options
    Extra,  // optional, shown in [brackets]
    Info,   // --help, --version: on a line of their own
};

struct OptionSpec {
    const char* name;        // "--start"
    const char* placeholder; // "OFFSET"; "" for a switch
    ValueKind kind;
    UsagePart part;
    const char* help; // --help's text, lines separated by \n
};

// Every option, in the order --help lists them.
std::span<const OptionSpec> Options();

// The option called name (with its dashes); nullptr when there is none.
const OptionSpec* FindOption(const std::string& name);

// "usage: bytecarve-cli SOURCE ...", two lines, ending in a newline.
std::string UsageText();

// The whole --help text.
std::string HelpText();

} // namespace bytecarve::cli
