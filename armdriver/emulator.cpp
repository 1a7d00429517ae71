#include "armdriver/emulator.h"

#include <cstring>
#include <mutex>

namespace quillon::arm {

void PutLe32(std::vector<std::uint8_t>& v, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(w >> (8 * i)));
}
std::uint32_t GetLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool Emulator::Exchange(const std::vector<std::uint8_t>& params, std::uint8_t code, std::uint16_t timeoutMs,
                        const std::function<void(const std::uint8_t*)>& copyOut) {
    if (link_.LinkFailed()) return false;
    std::lock_guard lock(link_.LinkLock());
    if (link_.LinkFailed()) return false;
    auto& tx = link_.TxFrame();
    std::size_t length = params.size() + 4;  // length byte, class, code, checksum
    tx[1] = std::uint8_t(length);
    tx[2] = kEmuClass;
    tx[3] = code;
    if (!params.empty()) std::memcpy(tx.data() + 4, params.data(), params.size());
    link_.LaExchange(timeoutMs);
    if (link_.LinkFailed()) return false;
    if (copyOut) copyOut(link_.RxReply().data());
    return true;
}

void Emulator::SetOption(std::uint8_t index, std::uint8_t value) { Exchange({index, value}, kEmuSetOption); }

bool Emulator::Attach() {
    bool z = false;
    Exchange({}, kEmuAttach, std::uint16_t(1000 + 2 * powerOnDelayMs_),
             [&](const std::uint8_t* r) { z = r[0] == 'Z'; });
    return z;
}

bool Emulator::ReadIdentity(std::array<std::uint32_t, 8>& words) {
    return Exchange({}, kEmuReadIdentity, std::uint16_t(2000 + 2 * powerOnDelayMs_), [&](const std::uint8_t* r) {
        for (int i = 0; i < 8; ++i) words[std::size_t(i)] = GetLe32(r + 4 * i);
    });
}

bool Emulator::ReadDebugInfo(std::array<std::uint32_t, 8>& words) {
    return Exchange({}, kEmuReadDebugInfo, 1000, [&](const std::uint8_t* r) {
        for (int i = 0; i < 8; ++i) words[std::size_t(i)] = GetLe32(r + 4 * i);
    });
}

bool Emulator::RunMode(bool on) {
    bool z = false;
    Exchange({std::uint8_t(on ? 1 : 0)}, kEmuRunMode, 1000, [&](const std::uint8_t* r) { z = r[0] == 'Z'; });
    return z;
}

bool Emulator::ReadR0(std::uint32_t& r0) {
    return Exchange({}, kEmuReadR0, 1000, [&](const std::uint8_t* r) { r0 = GetLe32(r); });
}

void Emulator::WriteCallRegisters(const std::array<std::uint32_t, 11>& words) {
    std::vector<std::uint8_t> p;
    for (std::size_t i = 0; i < words.size(); ++i) PutLe32(p, i == 7 ? (words[i] | 1u) : words[i]);
    Exchange(p, kEmuWriteCallRegisters);
}

int Emulator::ResetHalt(std::uint32_t address) {
    std::vector<std::uint8_t> p;
    PutLe32(p, address);
    int status = -1;
    Exchange(p, kEmuResetHalt, 1000, [&](const std::uint8_t* r) { status = r[4]; });
    return status;
}

void Emulator::ResetRun() { Exchange({}, kEmuResetRun); }
void Emulator::PostReset() { Exchange({}, kEmuPostReset); }

bool Emulator::ReadMemory(std::uint32_t address, int words, std::uint8_t* out) {
    std::vector<std::uint8_t> p{std::uint8_t(words)};
    PutLe32(p, address);
    return Exchange(p, kEmuReadMemory, 1000,
                    [&](const std::uint8_t* r) { std::memcpy(out, r, std::size_t(words) * 4); });
}

void Emulator::WriteMemory(std::uint32_t address, const std::uint8_t* data, int words) {
    // Length byte = data length + 9.
    std::vector<std::uint8_t> p{std::uint8_t(words)};
    PutLe32(p, address);
    p.insert(p.end(), data, data + words * 4);
    Exchange(p, kEmuWriteMemory);
}

bool Emulator::ReadRegisters(std::uint8_t flag, std::uint8_t part, std::uint32_t* out) {
    int n = part == 0 ? 13 : 9;
    return Exchange({flag, part}, kEmuReadRegisters, 1000, [&](const std::uint8_t* r) {
        for (int i = 0; i < n; ++i) out[i] = GetLe32(r + 4 * i);
    });
}

void Emulator::WriteRegisters(std::uint8_t flag, std::uint8_t part, const std::uint32_t* words) {
    int n = part == 0 ? 13 : 8;  // frame lengths 58 and 38
    std::vector<std::uint8_t> p{flag, part};
    for (int i = 0; i < n; ++i) PutLe32(p, words[i]);
    Exchange(p, kEmuWriteRegisters);
}

void Emulator::Run(std::uint8_t mode) { Exchange({mode}, kEmuRun); }
void Emulator::Step() { Exchange({}, kEmuStep); }

bool Emulator::ReadStatus(std::uint32_t& dhcsr) {
    return Exchange({}, kEmuReadStatus, 1000, [&](const std::uint8_t* r) { dhcsr = GetLe32(r); });
}

void Emulator::Halt() { Exchange({}, kEmuHalt); }

void Emulator::SetComparators(bool live, const std::vector<std::uint32_t>& comparators) {
    std::vector<std::uint8_t> p{std::uint8_t(live ? 1 : 0), std::uint8_t(comparators.size())};
    for (auto c : comparators) PutLe32(p, c);
    Exchange(p, kEmuSetComparators);
}

void Emulator::ClearComparators(int count) {
    std::vector<std::uint8_t> p{std::uint8_t(count)};
    for (int i = 0; i < count; ++i) PutLe32(p, 0);
    Exchange(p, kEmuSetComparators);
}

void Emulator::SaveRam(std::uint32_t address, std::uint16_t size) {
    std::vector<std::uint8_t> p;
    PutLe32(p, address);
    p.push_back(std::uint8_t(size));
    p.push_back(std::uint8_t(size >> 8));
    Exchange(p, kEmuSaveRam);
}

void Emulator::RestoreRam(std::uint32_t address, std::uint16_t size) {
    std::vector<std::uint8_t> p;
    PutLe32(p, address);
    p.push_back(std::uint8_t(size));
    p.push_back(std::uint8_t(size >> 8));
    Exchange(p, kEmuRestoreRam);
}

bool Emulator::ReadFpuRegisters(std::uint8_t flag, std::uint8_t batch, std::uint32_t* out) {
    int n = batch == 2 ? 13 : 10;
    return Exchange({flag, batch}, kEmuReadFpuRegisters, 1000, [&](const std::uint8_t* r) {
        for (int i = 0; i < n; ++i) out[i] = GetLe32(r + 4 * i);
    });
}

void Emulator::WriteFpuRegister(std::uint8_t index, std::uint32_t value) {
    std::vector<std::uint8_t> p{index};
    PutLe32(p, value);
    Exchange(p, kEmuWriteFpuRegister);
}

void Emulator::RunPoll() { Exchange({}, kEmuRunPoll); }

}  // namespace quillon::arm
