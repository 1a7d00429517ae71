#pragma once
// What quillon-cli's tests share: the program run as it is, and a simulated
// instrument on its pseudo-terminal, registered in a ports folder of its own.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"

namespace quillon::cli_test {

inline platform::ProcessResult Cli(std::vector<std::string> args, int timeoutMs = 30000) {
    args.insert(args.begin(), QUILLON_CLI_PROGRAM);
    return platform::RunProcess(args, timeoutMs);
}

// The instrument the tool finds with `--ports-dir ports()` (or `--port
// devicePath()`); ports of the machine's own serial devices are not searched.
class SimulatedInstrument {
public:
    explicit SimulatedInstrument(sim::Options options = {}) : box_(InFolder(std::move(options), dir_)) {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        started_ = box_.Start();
    }
    bool started() const { return started_; }
    std::string ports() const { return dir_.path().string(); }
    const testing::TempDir& dir() const { return dir_; }
    sim::Simulator& box() { return box_; }

private:
    static sim::Options InFolder(sim::Options o, const testing::TempDir& dir) {
        o.portsDir = dir.path();
        return o;
    }
    testing::TempDir dir_;
    sim::Simulator box_;
    bool started_ = false;
};

}  // namespace quillon::cli_test
