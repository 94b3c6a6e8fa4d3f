// Process setup, arguments and messages on Windows.

#include "Platform.h"
#include "Win32.h"

#include <shellapi.h>

namespace bytecarve::platform {


void SetUpProcess() {
    // A drive without a medium (an empty card reader) fails like any missing
    // file instead of asking the user to insert a disk.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) { // out of memory: the runtime's ANSI copy is all there is
        for (int i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 1; i < count; ++i)
        arguments.push_back(ToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void PrintError(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    std::wstring wide;
    if (GetConsoleMode(error, &mode) && ToWide(text, wide)) {
        // A console shows UTF-16 whatever its code page.
        DWORD written = 0;
        WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // Redirected: the same UTF-8 bytes as on other systems.
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool PrintOutput(const std::string& text) {
    const File output = StandardOutput(); // binary from now on: LF stays LF
    DWORD mode = 0;
    std::wstring wide;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(output.Native()), &mode) && ToWide(text, wide)) {
        DWORD written = 0;
        return WriteConsoleW(reinterpret_cast<HANDLE>(output.Native()), wide.data(),
                             static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    return WriteAll(output, text.data(), text.size());
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace bytecarve::platform
