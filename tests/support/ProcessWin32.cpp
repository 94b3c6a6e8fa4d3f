#include "Process.h"

#include "platform/win32/Win32.h"

#include <stdexcept>
#include <thread>

namespace bytecarve::test {

using platform::ToUtf8;

namespace {

std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    if (!platform::ToWide(utf8, wide))
        throw std::runtime_error("not UTF-8: " + utf8);
    return wide;
}

// The quoting the C runtime undoes: backslashes are literal except before a
// quote, where each must be doubled.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // The child's end is inherited; ours is not.
    explicit Pipe(bool childReads) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
};

void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

std::string Drain(HANDLE pipe) {
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// The command line CreateProcessW needs for these arguments, each quoted so
// that the program's runtime splits it back exactly.
std::wstring CommandLineFor(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = Quoted(Wide(program));
    for (const auto& arg : args)
        line += L" " + Quoted(Wide(arg));
    return line;
}

constexpr int kStartAttempts = 3;

bool Start(const std::string& program, const std::vector<std::string>& args,
           const std::string& workingFolder, HANDLE in, HANDLE out, HANDLE err,
           PROCESS_INFORMATION& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    const std::wstring folder = Wide(workingFolder);
    // Wine now and then fails to start a process while others start (its
    // loader cannot place a library where it must); a start is tried again,
    // at once, a few times.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        std::wstring line = CommandLineFor(program, args);
        if (CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            CloseHandle(process.hThread);
            return true;
        }
    }
    return false;
}

// Why a program could not be started, for the exception that says so.
std::runtime_error NotStarted(const std::string& program, DWORD error) {
    return std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
}

int ExitCodeOf(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

} // namespace

Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingFolder) {
    Pipe out(false), err(false);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION process{};
    const bool started = Start(program, args, workingFolder, nul, out.write, err.write, process);
    const DWORD startError = started ? NO_ERROR : GetLastError();
    // Only the child holds the writing ends now, so the reads below end with it.
    CloseIfOpen(nul);
    CloseIfOpen(out.write);
    CloseIfOpen(err.write);
    Outcome outcome;
    if (started) {
        std::thread errors([&] { outcome.err = Drain(err.read); });
        outcome.out = Drain(out.read);
        errors.join();
        outcome.exitCode = ExitCodeOf(process.hProcess);
        CloseHandle(process.hProcess);
    }
    CloseIfOpen(out.read);
    CloseIfOpen(err.read);
    if (!started)
        throw NotStarted(program, startError);
    return outcome;
}

struct Child::Handles {
    HANDLE process = nullptr;
    HANDLE input = nullptr;  // our end of its standard input
    HANDLE output = nullptr; // our end of its standard output
};

Child::Child(const std::string& program, const std::vector<std::string>& args)
    : handles_(std::make_unique<Handles>()) {
    Pipe in(true), out(false);
    PROCESS_INFORMATION process{};
    const bool started =
        Start(program, args, "", in.read, out.write, GetStdHandle(STD_ERROR_HANDLE), process);
    const DWORD startError = started ? NO_ERROR : GetLastError();
    CloseHandle(in.read);
    CloseHandle(out.write);
    handles_->input = in.write;
    handles_->output = out.read;
    if (!started)
        throw NotStarted(program, startError);
    handles_->process = process.hProcess;
}

Child::~Child() {
    if (handles_->process != nullptr)
        Kill();
    CloseIfOpen(handles_->input);
    CloseIfOpen(handles_->output);
}

std::string Child::ReadLine() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(handles_->output, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        line.push_back(c);
    return line;
}

int Child::Finish() {
    CloseIfOpen(handles_->input);
    const int code = ExitCodeOf(handles_->process);
    CloseIfOpen(handles_->process);
    return code;
}

void Child::Kill() {
    TerminateProcess(handles_->process, 9);
    WaitForSingleObject(handles_->process, INFINITE);
    CloseIfOpen(handles_->process);
}

std::string SelfPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return ToUtf8(path);
}

std::string ProgramBeside(const std::string& name) {
    const std::string self = SelfPath();
    return self.substr(0, self.find_last_of("\\/") + 1) + name + ".exe";
}

} // namespace bytecarve::test
