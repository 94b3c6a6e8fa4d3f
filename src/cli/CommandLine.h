#pragma once
// Parse: the command line of bytecarve-cli (the options are listed in
// Options.h) becomes a typed request, numbers read, or a usage mistake.

#include "BlockHash.h"
#include "Numbers.h"
#include "RangeRule.h"

#include <optional>
#include <string>
#include <vector>

namespace bytecarve::cli {

struct CutRequest {
    std::string source;
    Base base = Base::Unstated; // how bare numbers are read, here and in a ranges file
    // One block: the window's three address fields, read, and where it goes.
    RangeRequest asked;
    std::string output; // "-" for standard output
    // Or every block of a ranges file instead ("-": standard input).
    std::optional<std::string> ranges;
    std::vector<HashAlgorithm> hashes; // in the order given, each once
    bool verify = false;
    bool dryRun = false;
    bool progress = false;
    bool json = false;
};

// The hashes a cut computes: those asked for, and SHA-256 for --verify when
// none was, since the read-back is checked against a hash.
inline std::vector<HashAlgorithm> HashesComputed(const std::vector<HashAlgorithm>& asked,
                                                 bool verify) {
    std::vector<HashAlgorithm> computed = asked;
    if (verify && computed.empty())
        computed.push_back(HashAlgorithm::Sha256);
    return computed;
}

struct CommandLine {
    enum class Action { Cut, Help, Version, UsageError } action = Action::UsageError;
    CutRequest request;
    std::string error;      // what was wrong, for a usage error
    bool showUsage = false; // the usage lines follow the error (not for a number's mistake)
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

} // namespace bytecarve::cli
