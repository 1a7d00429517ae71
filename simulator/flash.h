#pragma once
// The instrument controller's flash: 128 KiB from 0x08000000 in 2048-byte
// pages. Erased bytes read 0xFF; a byte can be programmed only while erased,
// as on the real part, so a host that forgets to erase is caught here.
#include <cstdint>
#include <span>
#include <vector>

#include "link/instrument_constants.h"

namespace quillon::sim {

class Flash {
public:
    static constexpr std::uint32_t kBase = instrument::kFlashBase;
    static constexpr std::uint32_t kSize = instrument::kFlashSize;
    static constexpr std::uint32_t kPageSize = instrument::kFlashPageSize;
    // The boot loader lives below the firmware and never rewrites itself.
    static constexpr std::uint32_t kBootLoaderEnd = instrument::kFirmwareStart;

    Flash() : bytes_(kSize, 0xFF) {}

    // True when [address, address + count) lies wholly inside the flash.
    static bool Contains(std::uint32_t address, std::uint64_t count);
    // True when the range touches the boot loader's own pages.
    static bool TouchesBootLoader(std::uint32_t address, std::uint64_t count);

    // Erases the page holding `address`. False outside the flash or inside the boot loader.
    bool ErasePage(std::uint32_t address);
    // Programs `data` at `address`. False (and nothing written) outside the flash,
    // inside the boot loader, or when any target byte is not erased.
    bool Program(std::uint32_t address, std::span<const std::uint8_t> data);

    // Unmapped addresses read 0xFF, like the bus does for an absent region.
    std::uint8_t Read(std::uint32_t address) const;
    std::uint32_t ReadWord(std::uint32_t address) const;  // little-endian
    // Factory programming: writes regardless of the erase state.
    void Store(std::uint32_t address, std::span<const std::uint8_t> data);
    void StoreWord(std::uint32_t address, std::uint32_t value);

    // The firmware area holds an application when its version word and the
    // complement in front of it agree.
    bool FirmwareValid() const;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Filler standing in for the code in a programmed area: deterministic, never all 0xFF.
std::uint8_t FillerByte(std::uint32_t address);

// Undoes the host's word scrambling of a data block in place: 32-bit
// little-endian words, position k from the block start, keys A and B.
void DescrambleWords(std::span<std::uint8_t> block, std::uint32_t keyA, std::uint32_t keyB);

}  // namespace quillon::sim
