// The tests' way to become another user, for scripts (OtherUser.h for the
// C++ tests):
//
//   run_as_other_user [--program PATH]... [--] COMMAND [ARGUMENTS...]
//
// Run by root, COMMAND runs as nobody; each PATH is first made reachable by
// nobody (a copy where nobody cannot reach it, as in a build under /root)
// and the folder it is then in comes first on PATH. Run by anyone else,
// COMMAND runs as that user, the programs' own folders first on PATH.
// Exits with COMMAND's exit code (127 when it cannot be started); the
// copies are removed when it ends.

#include "OtherUser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace bytecarve::test;

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    const bool asRoot = geteuid() == 0;
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    int next = 1;
    for (; next + 1 < argc && std::strcmp(argv[next], "--program") == 0; next += 2) {
        const std::string program = argv[next + 1];
        path = FolderOf(asRoot ? ReachableBy(kNobody, program) : program) + ":" + path;
    }
    if (next < argc && std::strcmp(argv[next], "--") == 0)
        ++next;
    if (next >= argc) {
        std::fputs("usage: run_as_other_user [--program PATH]... [--] COMMAND [ARGUMENTS...]\n",
                   stderr);
        return 2;
    }
    setenv("PATH", path.c_str(), 1);
    if (!asRoot) {
        execvp(argv[next], argv + next);
        return 127;
    }
    return RunAs(kNobody, [&] {
        execvp(argv[next], argv + next);
        return 127;
    });
}
