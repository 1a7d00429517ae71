#pragma once
// quillon-cli run as the program it is, for its tests (the simulated
// instrument they run it against is testing::SimRig).
#include <string>
#include <vector>

#include "platform/process.h"

namespace quillon::cli_test {

inline platform::ProcessResult Cli(std::vector<std::string> args, int timeoutMs = 30000) {
    args.insert(args.begin(), QUILLON_CLI_PROGRAM);
    return platform::RunProcess(args, timeoutMs);
}

}  // namespace quillon::cli_test
