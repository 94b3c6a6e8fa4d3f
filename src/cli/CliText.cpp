#include "CliText.h"

#include "NumberText.h"
#include "Platform.h"

#include <cstdio>

namespace bytecarve::cli {

std::string Hex(std::uint64_t value) {
    return "0x" + FormatHex(static_cast<std::int64_t>(value), 1);
}

std::string ShownName(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                shown += escaped;
            } else {
                shown += c;
            }
        }
    }
    return shown;
}

std::string Reason(int error) {
    return platform::SystemError{error}.Text();
}

} // namespace bytecarve::cli
