/*
 * Every emulator command goes out as one link exchange. Each public method builds its parameters,
 * calls Exchange with a time-out, and copies what it needs from the reply buffer while the link
 * lock is still held. Words go out and come back little-endian, and GetLe32 decodes them. Once the
 * link has failed, every method returns without sending: the bool methods report false or their
 * default, and the void methods do nothing, so callers that need to know check LinkFailed
 * afterwards.
 */
#include "armdriver/emulator.h"

#include <cstring>
#include <mutex>

namespace quillon::arm {

namespace cmd = link::commands;
using link::Parameters;

// Assembles a word with p[0] as the lowest byte: the bytes 78 56 34 12 give 0x12345678.
std::uint32_t GetLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool Emulator::Exchange(link::Command command, const Parameters& parameters, std::uint16_t timeoutMs,
                        const std::function<void(const std::uint8_t*)>& copyOut) {
    // The check before the lock spares the wait when the link is already down. The check after it
    // repeats the test, because another thread may have failed the link while this one waited.
    if (link_.LinkFailed()) return false;
    std::lock_guard lock(link_.LinkLock());
    if (link_.LinkFailed()) return false;
    link_.Exchange(command, parameters, timeoutMs);
    if (link_.LinkFailed()) return false;
    // The reply is copied out inside the lock, so no other exchange can overwrite the reply buffer
    // before copyOut has taken its bytes.
    if (copyOut) copyOut(link_.RxReply().data());
    return true;
}

void Emulator::SetOption(std::uint8_t index, std::uint8_t value) { Exchange(cmd::EmuSetOption, {index, value}); }

bool Emulator::Attach() {
    bool z = false;
    // The time-out grows with the power-on delay: a delay of 250 ms gives 1000 + 500 = 1500 ms.
    // Attach is true only when the first reply byte is 'Z', and a failed link leaves z false.
    Exchange(cmd::EmuAttach, {}, std::uint16_t(1000 + 2 * powerOnDelayMs_),
             [&](const std::uint8_t* r) { z = r[0] == 'Z'; });
    return z;
}

bool Emulator::ReadIdentity(std::array<std::uint32_t, 8>& words) {
    return Exchange(cmd::EmuReadIdentity, {}, std::uint16_t(2000 + 2 * powerOnDelayMs_), [&](const std::uint8_t* r) {
        // Eight words from consecutive 4-byte groups, so 32 reply bytes in all.
        for (int i = 0; i < 8; ++i) words[std::size_t(i)] = GetLe32(r + 4 * i);
    });
}

bool Emulator::ReadDebugInfo(std::array<std::uint32_t, 8>& words) {
    return Exchange(cmd::EmuReadDebugInfo, {}, link::Link::kDefaultTimeoutMs, [&](const std::uint8_t* r) {
        for (int i = 0; i < 8; ++i) words[std::size_t(i)] = GetLe32(r + 4 * i);
    });
}

bool Emulator::RunMode(bool on) {
    bool z = false;
    Exchange(cmd::EmuRunMode, {std::uint8_t(on ? 1 : 0)}, link::Link::kDefaultTimeoutMs,
             [&](const std::uint8_t* r) { z = r[0] == 'Z'; });
    return z;
}

bool Emulator::ReadR0(std::uint32_t& r0) {
    return Exchange(cmd::EmuReadR0, {}, link::Link::kDefaultTimeoutMs, [&](const std::uint8_t* r) { r0 = GetLe32(r); });
}

void Emulator::WriteCallRegisters(const std::array<std::uint32_t, 11>& words) {
    Parameters p;
    // Word 7 is the return address: bit 0 set, as Thumb code needs it.
    for (std::size_t i = 0; i < words.size(); ++i) p.Le32(i == 7 ? (words[i] | 1u) : words[i]);
    Exchange(cmd::EmuWriteCallRegisters, p);
}

int Emulator::ResetHalt(std::uint32_t address) {
    int status = -1;
    // The status is the fifth reply byte, and the first four are ignored. It stays -1 when the
    // callback never runs.
    Exchange(cmd::EmuResetHalt, Parameters().Le32(address), link::Link::kDefaultTimeoutMs,
             [&](const std::uint8_t* r) { status = r[4]; });
    return status;
}

void Emulator::ResetRun() { Exchange(cmd::EmuResetRun); }
void Emulator::PostReset() { Exchange(cmd::EmuPostReset); }

bool Emulator::ReadMemory(std::uint32_t address, int words, std::uint8_t* out) {
    // The word count goes out as a single byte before the address, and out must have room for
    // words * 4 bytes.
    return Exchange(cmd::EmuReadMemory, Parameters().Byte(std::uint8_t(words)).Le32(address),
                    link::Link::kDefaultTimeoutMs,
                    [&](const std::uint8_t* r) { std::memcpy(out, r, std::size_t(words) * 4); });
}

// The data is sent as words * 4 bytes, so callers must supply whole words. WriteRam pads a short
// tail with zeros for this.
void Emulator::WriteMemory(std::uint32_t address, const std::uint8_t* data, int words) {
    // Length byte = data length + 9.
    Exchange(cmd::EmuWriteMemory,
             Parameters().Byte(std::uint8_t(words)).Le32(address).Bytes({data, std::size_t(words) * 4}));
}

bool Emulator::ReadRegisters(std::uint8_t flag, std::uint8_t part, std::uint32_t* out) {
    // Part 0 returns 13 words and every other part returns 9, so out must hold that many.
    int n = part == 0 ? 13 : 9;
    return Exchange(cmd::EmuReadRegisters, {flag, part}, link::Link::kDefaultTimeoutMs, [&](const std::uint8_t* r) {
        for (int i = 0; i < n; ++i) out[i] = GetLe32(r + 4 * i);
    });
}

void Emulator::WriteRegisters(std::uint8_t flag, std::uint8_t part, const std::uint32_t* words) {
    // For part 1 this writes one word fewer than ReadRegisters returns: the DHCSR word that the
    // read appends is not written back.
    int n = part == 0 ? 13 : 8;  // frame lengths 58 and 38
    Parameters p{flag, part};
    for (int i = 0; i < n; ++i) p.Le32(words[i]);
    Exchange(cmd::EmuWriteRegisters, p);
}

void Emulator::Run(std::uint8_t mode) { Exchange(cmd::EmuRun, {mode}); }
void Emulator::Step() { Exchange(cmd::EmuStep); }

bool Emulator::ReadStatus(std::uint32_t& dhcsr) {
    return Exchange(cmd::EmuReadStatus, {}, link::Link::kDefaultTimeoutMs,
                    [&](const std::uint8_t* r) { dhcsr = GetLe32(r); });
}

void Emulator::Halt() { Exchange(cmd::EmuHalt); }

void Emulator::SetComparators(bool live, const std::vector<std::uint32_t>& comparators) {
    // The live flag and the comparator count go out as single bytes, followed by one word per
    // comparator. The count is narrowed to a byte.
    Parameters p{std::uint8_t(live ? 1 : 0), std::uint8_t(comparators.size())};
    for (auto c : comparators) p.Le32(c);
    Exchange(cmd::EmuSetComparators, p);
}

void Emulator::ClearComparators(int count) {
    // Sends a count byte followed by count zero words on the same command that SetComparators
    // uses.
    Parameters p{std::uint8_t(count)};
    for (int i = 0; i < count; ++i) p.Le32(0);
    Exchange(cmd::EmuSetComparators, p);
}

void Emulator::SaveRam(std::uint32_t address, std::uint16_t size) {
    Exchange(cmd::EmuSaveRam, Parameters().Le32(address).Le16(size));
}

void Emulator::RestoreRam(std::uint32_t address, std::uint16_t size) {
    Exchange(cmd::EmuRestoreRam, Parameters().Le32(address).Le16(size));
}

bool Emulator::ReadFpuRegisters(std::uint8_t flag, std::uint8_t batch, std::uint32_t* out) {
    // Batch 2 returns 13 words and every other batch returns 10.
    int n = batch == 2 ? 13 : 10;
    return Exchange(cmd::EmuReadFpuRegisters, {flag, batch}, link::Link::kDefaultTimeoutMs, [&](const std::uint8_t* r) {
        for (int i = 0; i < n; ++i) out[i] = GetLe32(r + 4 * i);
    });
}

void Emulator::WriteFpuRegister(std::uint8_t index, std::uint32_t value) {
    Exchange(cmd::EmuWriteFpuRegister, Parameters().Byte(index).Le32(value));
}

void Emulator::RunPoll() { Exchange(cmd::EmuRunPoll); }

}  // namespace quillon::arm
