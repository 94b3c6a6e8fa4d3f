#pragma once
// Runs bytecarve-cli, built beside the test program, the same way on every
// system: standard output and error captured through pipes.

#include "Process.h"
#include "TempDir.h"

#include <string>
#include <vector>

namespace bytecarve {

inline test::Outcome RunCli(const std::vector<std::string>& args, const test::TempDir&) {
    return test::Run(test::ProgramBeside("bytecarve-cli"), args);
}

} // namespace bytecarve
