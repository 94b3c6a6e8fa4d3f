#pragma once
// The user namespace in which an ordinary user's test programs run the tests
// that need root (OtherUser.h): root there is the user's own id, the other
// users are the user's subordinate ids (/etc/subuid, /etc/subgid, mapped by
// newuidmap and newgidmap), and the root folder is a folder of its own in
// memory holding the system's folders, bound in at their own paths, and an
// empty /tmp. So every folder a test makes, and the path to it, belongs to
// that root, as it belongs to root in a run by root; and whatever a test
// leaves in /tmp goes with the namespace. POSIX (Linux) only.

#include <string>
#include <vector>

namespace bytecarve::test {

// Set to "1" in the namespace's processes.
inline constexpr const char* kTestNamespaceVariable = "BYTECARVE_TEST_NAMESPACE";

// Empty where this process can run programs in the namespace; else why
// not, in a few words ("no subordinate ids for dev in /etc/subuid"). Tried
// once per process.
std::string TestNamespaceUnavailable();

// Runs args (args[0] the program's path) in the namespace, as its root,
// with the same working folder; the program's exit code, or 128 + the
// signal that ended it. Standard streams are shared.
int RunInTestNamespace(const std::vector<std::string>& args);

} // namespace bytecarve::test
