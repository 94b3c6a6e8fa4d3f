#pragma once
// The command line of bytecarve-cli.

#include <string>
#include <vector>

namespace bytecarve::cli {

struct CutRequest {
    std::string source;
    // The window's three address fields: an option left out is empty.
    std::string start;
    std::string end;
    std::string size;
    std::string output; // "-" for standard output
    bool progress = false;
};

struct CommandLine {
    enum class Action { Cut, Help, Version, UsageError } action = Action::UsageError;
    CutRequest request;
    std::string error; // what was wrong, for a usage error
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kUsage;
extern const char* const kHelp;

} // namespace bytecarve::cli
