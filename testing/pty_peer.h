#pragma once
// The far end of a pseudo-terminal, registered as a port in a private ports
// directory: tests read what the host sent byte for byte and answer by hand.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/pseudo_terminal.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

// A fresh ports directory, removed with its contents on destruction.
using TempDir = platform::TempDir;

class PtyPeer {
public:
    // Registers "<description> (COMn)" in `portsDir`.
    PtyPeer(const std::filesystem::path& portsDir, const std::string& description = "USB Serial Device",
            int firstNumber = 3);
    ~PtyPeer();

    int number() const { return registration_.number(); }
    const std::string& devicePath() const { return devicePath_; }

    // Reads exactly n bytes the host sent, waiting at most timeoutMs; fewer on time-out.
    std::vector<std::uint8_t> Read(std::size_t n, int timeoutMs = 2000);
    // Reads one frame: the length byte, then the rest.
    std::vector<std::uint8_t> ReadFrame(int timeoutMs = 2000);
    // Everything that arrives within timeoutMs.
    std::vector<std::uint8_t> Drain(int timeoutMs = 50);
    void Write(const std::vector<std::uint8_t>& bytes);
    // A packet [L, type, body...]; L counts itself.
    void Reply(std::uint8_t type, const std::vector<std::uint8_t>& body);
    // Unregisters and hangs up, as an unplugged device does.
    void Unplug();

private:
    platform::PseudoTerminal line_;
    std::string devicePath_;
    platform::PortRegistration registration_;
};

}  // namespace quillon::testing
