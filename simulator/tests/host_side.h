#pragma once
// The host's end of the line as the tests see it: whole frames out (with
// their checksum), whole packets back, through the real serial port code.
// Written apart from the host's link code on purpose: the tests check the
// device against the wire format, not against the host's own reading of it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/serial.h"
#include "testing/pty_peer.h"

namespace quillon::sim::test {

using Bytes = std::vector<std::uint8_t>;

// A private ports directory, removed with its contents.
using TempDir = quillon::testing::TempDir;

// [L, body..., checksum] with L counting every byte.
Bytes MakeFrame(const Bytes& body);
void PutLe32(Bytes& b, std::uint32_t w);
std::uint32_t Le32(const Bytes& b, std::size_t at);

// The host's word scrambling of one block (A, B from the shared constants).
Bytes Scramble(Bytes block);

class HostSide {
public:
    bool Open(const std::string& devicePath) { return port_.Open(devicePath); }
    void Close() { port_.Close(); }

    bool Send(const Bytes& body) { return SendRaw(MakeFrame(body)); }
    bool SendRaw(const Bytes& wire);
    // One packet: the length byte and the L-1 bytes behind it; nothing on time-out.
    std::optional<Bytes> ReadPacket(int timeoutMs = 1000);
    // Whatever arrives within timeoutMs, up to `max` bytes.
    Bytes ReadAvailable(std::size_t max, int timeoutMs);
    std::optional<Bytes> Exchange(const Bytes& body, int timeoutMs = 1000);

    // A 1024-byte block as class-0 frames of at most 56 bytes.
    void SendDataBlock(const Bytes& block);
    std::optional<Bytes> FlashBlock(int program, std::uint32_t address, std::uint16_t count);
    std::optional<Bytes> ReadMemory(std::uint32_t address, std::uint8_t count);

private:
    platform::SerialPort port_;
};


std::vector<platform::PortDevice> Ports(const std::filesystem::path& dir);
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

}  // namespace quillon::sim::test
