// Splitting a POSIX path into its folder and its last name.

#pragma once

#include <string>

namespace bytecarve::platform {

// The folder a path names its last part in: "." for a bare name, "/" for a
// name right under the root.
std::string DirectoryOf(const std::string& path);

// The last part of a path, after its last slash.
std::string BaseNameOf(const std::string& path);

} // namespace bytecarve::platform
