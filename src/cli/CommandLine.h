#pragma once
// The command line of bytecarve-cli (the options are listed in Options.h).

#include "BlockHash.h"

#include <optional>
#include <string>
#include <vector>

namespace bytecarve::cli {

struct CutRequest {
    std::string source;
    // The window's three address fields: nullopt for an option left out.
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> size;
    std::string output; // "-" for standard output
    std::optional<std::string> ranges; // a ranges file instead of the four above
    std::vector<HashAlgorithm> hashes; // in the order given, each once
    bool verify = false;
    bool dryRun = false;
    bool progress = false;
};

struct CommandLine {
    enum class Action { Cut, Help, Version, UsageError } action = Action::UsageError;
    CutRequest request;
    std::string error; // what was wrong, for a usage error
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

} // namespace bytecarve::cli
