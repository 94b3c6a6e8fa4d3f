#pragma once
// A safe save that writes the given bytes, for the tests of the platform
// layer on each system.

#include "Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bytecarve::test {

inline platform::SaveResult Save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return platform::SafeReplace(path, [&](const platform::File& file, platform::WriteTarget) {
        return platform::WriteAll(file, bytes.data(), bytes.size());
    });
}

} // namespace bytecarve::test
