/*
 * Models the instrument controller's flash as a byte vector that starts fully erased. ErasePage
 * and Program enforce the part's rules: they refuse ranges outside the flash or overlapping the
 * boot loader, and Program writes only over erased bytes. Store and StoreWord write regardless of
 * erase state and skip bytes outside the flash. Reads outside the flash give 0xFF, and ReadWord
 * and StoreWord use the same little-endian order. The file also holds a deterministic filler
 * generator and the in-place inverse of a four-way word scrambling.
 */
#include "simulator/flash.h"

#include <algorithm>

namespace quillon::sim {

bool Flash::Contains(std::uint32_t address, std::uint64_t count) {
    // The sum is done in 64 bits so address - kBase + count cannot wrap; an empty range ending
    // exactly at kBase + kSize still counts as contained.
    return address >= kBase && std::uint64_t(address) - kBase + count <= kSize;
}

bool Flash::TouchesBootLoader(std::uint32_t address, std::uint64_t count) {
    // This is an overlap test of [address, address + count) against [kBase, kBootLoaderEnd), and
    // an empty range never overlaps.
    return count > 0 && address < kBootLoaderEnd && std::uint64_t(address) + count > kBase;
}

bool Flash::ErasePage(std::uint32_t address) {
    if (!Contains(address, 1)) return false;
    // Rounds down to the page start as an offset into bytes_; with 2048-byte pages, kBase + 5000
    // gives 5000 / 2048 * 2048 = 4096.
    std::uint32_t page = (address - kBase) / kPageSize * kPageSize;
    if (TouchesBootLoader(kBase + page, kPageSize)) return false;
    std::fill_n(bytes_.begin() + page, kPageSize, 0xFF);
    return true;
}

bool Flash::Program(std::uint32_t address, std::span<const std::uint8_t> data) {
    if (!Contains(address, data.size()) || TouchesBootLoader(address, data.size())) return false;
    auto target = bytes_.begin() + (address - kBase);
    // The erased check runs before the copy, so a refused Program leaves every byte unchanged.
    if (!std::all_of(target, target + data.size(), [](std::uint8_t b) { return b == 0xFF; })) return false;
    std::copy(data.begin(), data.end(), target);
    return true;
}

std::uint8_t Flash::Read(std::uint32_t address) const { return Contains(address, 1) ? bytes_[address - kBase] : 0xFF; }

std::uint32_t Flash::ReadWord(std::uint32_t address) const {
    std::uint32_t w = 0;
    // Bytes are taken from the highest address down, so the byte at `address` ends up in bits 0 to
    // 7; any byte outside the flash contributes 0xFF.
    for (int i = 3; i >= 0; --i) w = (w << 8) | Read(address + i);
    return w;
}

void Flash::Store(std::uint32_t address, std::span<const std::uint8_t> data) {
    // A store running past the top of the address space does not wrap round to 0.
    const std::size_t n = std::min<std::uint64_t>(data.size(), 0x100000000ull - address);
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::uint32_t>(address + i);
        if (Contains(at, 1)) bytes_[at - kBase] = data[i];
    }
}

void Flash::StoreWord(std::uint32_t address, std::uint32_t value) {
    // Splits the word low byte first, matching ReadWord.
    std::uint8_t b[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                         std::uint8_t(value >> 24)};
    Store(address, b);
}

bool Flash::FirmwareValid() const {
    // Fully erased flash reads 0xFFFFFFFF for both words, and its complement is 0, so blank flash
    // is never valid.
    return ReadWord(instrument::kFirmwareVersionAddress) == ~ReadWord(instrument::kFirmwareVersionComplementAddress);
}

std::uint8_t FillerByte(std::uint32_t address) {
    std::uint32_t x = address * 2654435761u;
    std::uint8_t b = std::uint8_t(x >> 24);
    // 0xFF is replaced so that no filler byte can pass for an erased byte.
    return b == 0xFF ? 0x5A : b;
}

void DescrambleWords(std::span<std::uint8_t> block, std::uint32_t a, std::uint32_t b) {
    // Only whole words are processed; trailing bytes after the last multiple of four stay as they
    // are.
    for (std::size_t k = 0; k + 4 <= block.size(); k += 4) {
        std::uint8_t* p = block.data() + k;
        std::uint32_t n =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        std::uint32_t w = 0;
        // The pairing of keys and operations repeats every four words, chosen by the word's index
        // within the block.
        switch ((k / 4) % 4) {
            case 0: w = a ^ (n - b); break;  // n = B + (A ^ w)
            case 1: w = a ^ (n + b); break;  // n = (A ^ w) - B
            case 2: w = b ^ (n - a); break;  // n = A + (B ^ w)
            case 3: w = b ^ (n + a); break;  // n = (B ^ w) - A
        }
        p[0] = std::uint8_t(w);
        p[1] = std::uint8_t(w >> 8);
        p[2] = std::uint8_t(w >> 16);
        p[3] = std::uint8_t(w >> 24);
    }
}

}  // namespace quillon::sim
