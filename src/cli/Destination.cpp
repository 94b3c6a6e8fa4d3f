#include "Destination.h"

#include "CliText.h"

namespace bytecarve::cli {

platform::Destination FindOutput(const std::string& output) {
    return output == "-" ? platform::StandardOutputDestination()
                         : platform::FindDestination(output);
}

std::string ShownOutput(const std::string& output) {
    return output == "-" ? "standard output" : ShownName(output);
}

bool WritesToStandardOutput(const platform::Destination& destination) {
    return destination.route == platform::SaveRoute::OwnStream &&
           destination.stream == platform::StandardOutput().Native();
}

DestinationKey KeyOf(const platform::Destination& destination) {
    if (destination.entry)
        return {0, *destination.entry, ""};
    if (destination.folder)
        return {1, *destination.folder, destination.name};
    return {2, {}, destination.path};
}

} // namespace bytecarve::cli
