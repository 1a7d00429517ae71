#pragma once
// The instrument's emulator commands: class-3 frames, each exchanged under
// the link lock, replies read from the shifted reply buffer.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/link.h"

namespace quillon::arm {

constexpr std::uint32_t kDhcsrHalt = 1u << 17;
constexpr int kMaxBlockBytes = 52;

class Emulator {
public:
    explicit Emulator(link::Link& link) : link_(link) {}

    // Power-on delay in ms, from the power option; lengthens attach and identity time-outs.
    void SetPowerOnDelay(int ms) { powerOnDelayMs_ = ms; }

    void SetOption(std::uint8_t index, std::uint8_t value);
    bool Attach();
    // Words 0 IDCODE, 5 CPUID, 6 DHCSR. False when the link failed.
    bool ReadIdentity(std::array<std::uint32_t, 8>& words);
    bool ReadDebugInfo(std::array<std::uint32_t, 8>& words);
    bool RunMode(bool on);
    bool ReadR0(std::uint32_t& r0);
    void WriteCallRegisters(const std::array<std::uint32_t, 11>& words);
    // The status byte (0 good); -1 when the link failed.
    int ResetHalt(std::uint32_t address);
    void ResetRun();
    void PostReset();
    // Reads `words` (1..13) words; false (and `out` untouched) when the link failed.
    bool ReadMemory(std::uint32_t address, int words, std::uint8_t* out);
    void WriteMemory(std::uint32_t address, const std::uint8_t* data, int words);
    // Part 0: 13 words R0-R12; part 1: R13-R20 then DHCSR (9 words).
    bool ReadRegisters(std::uint8_t flag, std::uint8_t part, std::uint32_t* out);
    void WriteRegisters(std::uint8_t flag, std::uint8_t part, const std::uint32_t* words);
    void Run(std::uint8_t mode);
    void Step();
    bool ReadStatus(std::uint32_t& dhcsr);
    void Halt();
    void SetComparators(bool live, const std::vector<std::uint32_t>& comparators);
    void ClearComparators(int count);
    void SaveRam(std::uint32_t address, std::uint16_t size);
    void RestoreRam(std::uint32_t address, std::uint16_t size);
    // Batch 0 and 1: 10 words, batch 2: 13 words.
    bool ReadFpuRegisters(std::uint8_t flag, std::uint8_t batch, std::uint32_t* out);
    void WriteFpuRegister(std::uint8_t index, std::uint32_t value);
    void RunPoll();

    link::Link& link() { return link_; }

private:
    // Exchanges one emulator command over the link, holding the link lock
    // while `copyOut` reads the reply payload. False when the link failed.
    bool Exchange(link::Command command, const link::Parameters& parameters = {},
                  std::uint16_t timeoutMs = link::Link::kDefaultTimeoutMs,
                  const std::function<void(const std::uint8_t*)>& copyOut = {});

    link::Link& link_;
    int powerOnDelayMs_ = 0;
};

std::uint32_t GetLe32(const std::uint8_t* p);

}  // namespace quillon::arm
