#pragma once
// Runs programs from tests, on POSIX systems and on Windows alike: arguments
// in UTF-8 (on Windows turned into a properly quoted UTF-16 command line),
// standard output and error captured through pipes, so that binary output
// and pipe behaviour are what is tested.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bytecarve::test {

struct Outcome {
    int exitCode = -1;
    std::string out; // the bytes the program wrote to standard output
    std::string err;
};

// Runs program (a path in UTF-8) with args until it ends.
Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingFolder = "");

#ifndef _WIN32
// The same, with inChild run in the child just before the program starts
// (to become another user, set a limit or an environment variable).
Outcome RunWithSetUp(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingFolder, const std::function<void()>& inChild);

// Everything left to read on fd, up to its end or an error.
std::string ReadToEnd(int fd);
#endif

// A program that keeps running while the test works: its standard input is
// a pipe the test holds, its standard output one the test reads.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child(); // ends the program if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads standard output up to the next newline; empty when it ended.
    std::string ReadLine();
    // Closes the program's standard input and waits for its exit code.
    int Finish();
    // Ends the program at once, as a crash or the task manager would.
    void Kill();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// This test program's own path, for running it as a helper.
std::string SelfPath();

// A program built into the same folder as this test program.
std::string ProgramBeside(const std::string& name);

} // namespace bytecarve::test
