#pragma once
// A block's destination as the command line names it: "-" for standard
// output, any other name found and judged by the platform's one walk
// (platform::FindDestination), once per block, in the plan.

#include "Platform.h"

#include <cstdint>
#include <string>
#include <tuple>

namespace bytecarve::cli {

// What output leads to, found and judged.
platform::Destination FindOutput(const std::string& output);

// The destination as messages name it: "standard output" for "-".
std::string ShownOutput(const std::string& output);

// True when the destination is this process's standard output.
bool WritesToStandardOutput(const platform::Destination& destination);

// What tells two destinations saved by name apart: the entry the name leads
// to, else the folder and the new name in it, else the name as given.
using DestinationKey = std::tuple<int, platform::FileIdentity, std::string>;
DestinationKey KeyOf(const platform::Destination& destination);

} // namespace bytecarve::cli
