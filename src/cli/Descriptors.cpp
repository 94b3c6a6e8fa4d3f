#include "Descriptors.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::cli {

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<int> StandardStreamNamed(const std::string& path) {
    const std::array<std::string, 3> names = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (path == names[static_cast<std::size_t>(fd)])
            return fd;
    return std::nullopt;
}

// N when path is an entry of this process's descriptor folder, however the
// folder is spelled (/dev/fd, /proc/self/fd, /proc/thread-self/fd, ...).
std::optional<int> DescriptorFolderEntry(const std::string& path) {
    const std::string name = BaseNameOf(path);
    int fd = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd, 10);
    if (name.empty() || ec != std::errc() || end != name.data() + name.size() || fd < 0)
        return std::nullopt;
    char folder[PATH_MAX];
    if (realpath(DirectoryOf(path).c_str(), folder) == nullptr)
        return std::nullopt;
    const std::string pid = std::to_string(getpid());
    const std::string ours = "/proc/" + pid + "/fd";
    const std::string ourThread = "/proc/" + pid + "/task/" + pid + "/fd";
    if (folder == ours || folder == ourThread)
        return fd;
    return std::nullopt;
}

} // namespace

std::optional<int> ProcessDescriptorNamed(const std::string& name) {
    // Follows ordinary symbolic links one hop at a time, but never the
    // descriptor folder's own links, which lead to the open file itself.
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        if (const auto fd = StandardStreamNamed(path))
            return fd;
        if (const auto fd = DescriptorFolderEntry(path))
            return fd;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return std::nullopt;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return std::nullopt;
        const std::string next(target, static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    return std::nullopt;
}

} // namespace bytecarve::cli
