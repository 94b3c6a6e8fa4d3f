#include "CommandLine.h"

#include "Options.h"

#include <algorithm>
#include <set>

namespace bytecarve::cli {

namespace {

CommandLine UsageError(std::string message, bool showUsage = true) {
    CommandLine line;
    line.error = std::move(message);
    line.showUsage = showUsage;
    return line;
}

// The texts of --start, --end and --size, read once the base is known.
struct NumberTexts {
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> size;
};

// "sha256,md5" -> the algorithms; an error message for an unknown name.
std::optional<std::string> ReadHashes(const std::string& list, std::vector<HashAlgorithm>& into) {
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = list.find(',', from);
        const std::string name = list.substr(from, comma - from);
        const auto algorithm = HashAlgorithmNamed(name);
        if (!algorithm)
            return "--hash: unknown algorithm '" + name + "'; use " + HashAlgorithmNames();
        if (std::find(into.begin(), into.end(), *algorithm) == into.end())
            into.push_back(*algorithm);
        if (comma == std::string::npos)
            return std::nullopt;
        from = comma + 1;
    }
}

// Stores an option's value in the request; an error message when it is
// not one the option takes.
std::optional<std::string> Store(const std::string& name, const std::string& value,
                                 CutRequest& request, NumberTexts& numbers) {
    if (name == "--start")
        numbers.start = value;
    else if (name == "--end")
        numbers.end = value;
    else if (name == "--size")
        numbers.size = value;
    else if (name == "--output")
        request.output = value;
    else if (name == "--ranges")
        request.ranges = value;
    else if (name == "--hash")
        return ReadHashes(value, request.hashes);
    return std::nullopt;
}

void StoreSwitch(const std::string& name, CutRequest& request) {
    if (name == "--verify")
        request.verify = true;
    else if (name == "--dry-run")
        request.dryRun = true;
    else if (name == "--progress")
        request.progress = true;
    else if (name == "--json")
        request.json = true;
    else if (name == "--hex")
        request.base = Base::Hex;
    else if (name == "--decimal")
        request.base = Base::Decimal;
}

// What the options given together cannot do; nullopt when they fit.
std::optional<std::string> Conflict(const CutRequest& request, const std::set<std::string>& seen) {
    if (seen.count("--hex") && seen.count("--decimal"))
        return "--hex and --decimal each state the base of every bare number; give one";
    if (request.ranges) {
        for (const char* name : {"--start", "--end", "--size", "--output"})
            if (seen.count(name))
                return std::string("--ranges replaces --start, --end, --size and --output; ") +
                       name + " was given too";
        if (*request.ranges == "-" && request.source == "-")
            return "--ranges - reads standard input, which is already the source";
        return std::nullopt;
    }
    if (!seen.count("--output"))
        return "no --output";
    if (request.output.empty())
        return "--output needs a file name";
    return std::nullopt;
}

// The request once every argument is read: its source, no conflicting
// options, and the single cut's range read.
CommandLine Completed(CutRequest request, const std::optional<std::string>& source,
                      const std::set<std::string>& seen, const NumberTexts& numbers) {
    if (!source)
        return UsageError("no source file");
    request.source = *source;
    if (const auto error = Conflict(request, seen))
        return UsageError(*error);
    if (!request.ranges) {
        const RangeRead read = ReadRange(numbers.start, numbers.end, numbers.size, request.base);
        if (!read.mistake.empty())
            return UsageError(read.mistake, false);
        request.asked = read.request;
    }
    CommandLine line;
    line.action = CommandLine::Action::Cut;
    line.request = std::move(request);
    return line;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    NumberTexts numbers;
    std::set<std::string> seen;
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
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const OptionSpec* const option = FindOption(arg);
        if (option == nullptr)
            return UsageError("unknown option " + arg);
        if (option->kind == ValueKind::None && value)
            return UsageError(arg + " takes no value");
        if (option->part == UsagePart::Info) {
            line.action =
                arg == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
            return line;
        }
        if (!seen.insert(arg).second)
            return UsageError(arg + " given twice");
        if (option->kind == ValueKind::None) {
            StoreSwitch(arg, line.request);
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                return UsageError(arg + " needs a value");
            value = args[++i];
        }
        if (const auto error = Store(arg, *value, line.request, numbers))
            return UsageError(*error);
    }
    return Completed(std::move(line.request), source, seen, numbers);
}

} // namespace bytecarve::cli
