#pragma once
// A path split into its folder and its last name, by this system's folder
// separators ('/', and on Windows '\\' too), for narrow and wide text alike.
// Header only: the platform layer includes it too.

#include <string>

namespace bytecarve {

template <typename Char> constexpr bool IsPathSeparator(Char c) {
#ifdef _WIN32
    return c == Char('/') || c == Char('\\');
#else
    return c == Char('/');
#endif
}

// The position of path's last separator, or npos when it has none.
template <typename Char> std::size_t LastSeparatorOf(const std::basic_string<Char>& path) {
    for (std::size_t at = path.size(); at-- > 0;)
        if (IsPathSeparator(path[at]))
            return at;
    return std::basic_string<Char>::npos;
}

// The folder a path names its last part in: "." for a bare name, the root
// ("/") for a name right under it.
template <typename Char> std::basic_string<Char> FolderOf(const std::basic_string<Char>& path) {
    const std::size_t cut = LastSeparatorOf(path);
    if (cut == std::basic_string<Char>::npos)
        return {Char('.')};
    return path.substr(0, cut == 0 ? 1 : cut);
}

// The last part of a path, after its last separator.
template <typename Char> std::basic_string<Char> NameOf(const std::basic_string<Char>& path) {
    const std::size_t cut = LastSeparatorOf(path);
    return cut == std::basic_string<Char>::npos ? path : path.substr(cut + 1);
}

// Everything up to and including the last separator (on Windows, a bare
// drive "C:" when there is none): the folder as written, ready for a name to
// be appended; empty for a bare name.
template <typename Char>
std::basic_string<Char> FolderPrefixOf(const std::basic_string<Char>& path) {
    const std::size_t cut = LastSeparatorOf(path);
    if (cut != std::basic_string<Char>::npos)
        return path.substr(0, cut + 1);
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == Char(':'))
        return path.substr(0, 2);
#endif
    return {};
}

} // namespace bytecarve
