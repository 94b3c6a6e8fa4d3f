#pragma once
// Names that stand for a descriptor this process already has open.

#include <optional>
#include <string>

namespace bytecarve::cli {

// The descriptor a name refers to when it names one of this process's own
// descriptors: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/<our pid>/fd/N, or a symbolic link to one of those.
// Such a name must be used through the descriptor: opened or replaced by
// name, it would reach whatever the descriptor points at (a file the shell
// opened, with content before ours) and lose that content. nullopt for any
// other name ("-" included: its meaning depends on the side).
std::optional<int> ProcessDescriptorNamed(const std::string& name);

} // namespace bytecarve::cli
