/*
 * Builds the traffic a host would send in the tests and reads the device's replies. MakeFrame
 * wraps a body in a length byte and a checksum. HostSide sends such frames through its serial port
 * and reads replies length byte first, and Exchange pairs one send with one read. FlashBlock and
 * ReadMemory build fixed command bodies with little-endian fields, while SendDataBlock splits a
 * payload into offset-tagged frames and reads no replies.
 */
#include "simulator/tests/host_side.h"

#include <cstdlib>
#include <stdexcept>

#include "link/instrument_constants.h"
#include "platform/clock.h"

namespace quillon::sim::test {

Bytes MakeFrame(const Bytes& body) {
    // The length counts itself, the body and the checksum, and the checksum makes all frame bytes
    // sum to 0 mod 256: body {1, 8} gives L = 4, sum 13 and checksum 243.
    Bytes f{std::uint8_t(body.size() + 2)};
    f.insert(f.end(), body.begin(), body.end());
    std::uint8_t sum = 0;
    for (auto b : f) sum = std::uint8_t(sum + b);
    f.push_back(std::uint8_t(0x100 - sum));
    return f;
}

void PutLe32(Bytes& b, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(w >> (8 * i)));
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
        std::uint32_t(b.at(at + 3)) << 24;
}

Bytes Scramble(Bytes block) {
    const std::uint32_t a = instrument::kScrambleKeyA, b = instrument::kScrambleKeyB;
    // Each whole 4-byte word takes the formula picked by its index mod 4; a trailing one to three
    // bytes stay unchanged.
    for (std::size_t k = 0; k < block.size() / 4; ++k) {
        std::uint32_t w = Le32(block, 4 * k), n = 0;
        switch (k % 4) {
            case 0: n = b + (a ^ w); break;
            case 1: n = (a ^ w) - b; break;
            case 2: n = a + (b ^ w); break;
            default: n = (b ^ w) - a; break;
        }
        for (int i = 0; i < 4; ++i) block[4 * k + i] = std::uint8_t(n >> (8 * i));
    }
    return block;
}

bool HostSide::SendRaw(const Bytes& wire) { return port_.Write(wire.data(), wire.size(), 1000) == int(wire.size()); }

std::optional<Bytes> HostSide::ReadPacket(int timeoutMs) {
    std::uint8_t length = 0;
    if (port_.Read(&length, 1, timeoutMs) != 1) return std::nullopt;
    // Lengths 0 and 1 yield only the length byte and nothing more is read; otherwise a single read
    // must deliver all L-1 remaining bytes.
    Bytes p(length < 1 ? 1 : length);
    p[0] = length;
    if (p.size() > 1 && port_.Read(p.data() + 1, p.size() - 1, timeoutMs) != int(p.size() - 1)) return std::nullopt;
    return p;
}

Bytes HostSide::ReadAvailable(std::size_t max, int timeoutMs) {
    Bytes out;
    // One deadline spans every read, so the total wait is bounded by timeoutMs; the loop stops at
    // the first read that yields no byte.
    platform::Deadline deadline(timeoutMs);
    std::uint8_t b;
    while (out.size() < max && port_.Read(&b, 1, deadline.RemainingMs()) == 1) out.push_back(b);
    return out;
}

std::optional<Bytes> HostSide::Exchange(const Bytes& body, int timeoutMs) {
    if (!Send(body)) return std::nullopt;
    return ReadPacket(timeoutMs);
}

void HostSide::SendDataBlock(const Bytes& block) {
    // A 1024-byte block goes as 18 frames of 56 bytes and one of 16, the last tagged with offset
    // 1008 as 0xF0, 0x03; send failures are ignored.
    for (std::size_t offset = 0; offset < block.size(); offset += 56) {
        std::size_t n = std::min<std::size_t>(56, block.size() - offset);
        Bytes body{0, std::uint8_t(offset), std::uint8_t(offset >> 8), std::uint8_t(n)};
        body.insert(body.end(), block.begin() + offset, block.begin() + offset + n);
        Send(body);
    }
}

std::optional<Bytes> HostSide::FlashBlock(int program, std::uint32_t address, std::uint16_t count) {
    Bytes body{1, 7, std::uint8_t(program)};
    PutLe32(body, address);
    body.push_back(std::uint8_t(count));
    body.push_back(std::uint8_t(count >> 8));
    return Exchange(body);
}

std::optional<Bytes> HostSide::ReadMemory(std::uint32_t address, std::uint8_t count) {
    Bytes body{1, 8};
    PutLe32(body, address);
    body.push_back(count);
    return Exchange(body);
}

std::vector<platform::PortDevice> Ports(const std::filesystem::path& dir) {
    return platform::PortDirectory(dir).Enumerate();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    platform::Deadline deadline(timeoutMs);
    // pred is checked before the deadline, so it runs at least once and a true result at expiry
    // still counts.
    while (!pred()) {
        if (deadline.Expired()) return false;
        platform::SleepMs(10);
    }
    return true;
}

}  // namespace quillon::sim::test
