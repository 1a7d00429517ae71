#pragma once
// The simulated instrument served from a thread on a pseudo-terminal,
// registered in a private ports directory: the rig of the tests that drive it
// through the host's own link code, and the file checks those tests make.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"

namespace quillon::testing {

class SimRig {
public:
    // The instrument of `options` (its ports directory is the rig's own);
    // started() says whether it came up.
    explicit SimRig(sim::Options options = {});
    ~SimRig();
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    bool started() const { return started_; }
    sim::Simulator& sim() { return *sim_; }
    const std::filesystem::path& portsDir() const { return ports_.path(); }
    platform::PortDirectory ports() const { return platform::PortDirectory(ports_.path()); }
    // A scratch folder for the files a test reads and writes, removed with the rig.
    const std::filesystem::path& files() const { return files_.path(); }

    // Waits until the instrument is registered again (after a restart, an
    // unplug or a hang-up); false when it is not back within `timeoutMs`.
    bool WaitPresent(int timeoutMs);

private:
    TempDir ports_;
    TempDir files_;
    std::unique_ptr<sim::Simulator> sim_;
    bool started_ = false;
};

// The bytes of every regular file under `folder`, by path relative to it.
using FolderBytes = std::map<std::string, std::vector<std::uint8_t>>;
FolderBytes ReadFolder(const std::filesystem::path& folder);
// The bytes of one file; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& file);
bool WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace quillon::testing
