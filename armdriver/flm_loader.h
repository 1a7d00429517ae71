#pragma once
// Flash programming algorithms: ARM ELF files in the CMSIS flash algorithm
// layout (.FLM, .FLX) loaded into a RAM image that the target runs. Every
// offset and size the file claims is checked against the file before it is
// used, and the device record against the image.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "armdriver/options.h"

namespace quillon::arm {

constexpr std::size_t kAlgorithmImageSize = 37024;
constexpr std::size_t kDeviceRecordSize = 4256;
constexpr std::size_t kMaxSectorEntries = 512;
constexpr std::size_t kMaxSectors = 1024;
constexpr std::uint32_t kCallTimeoutCapMs = 20000;

// The names looked up in the symbol table, in this order.
enum class FlmName : int {
    Blk1Exist,
    Polling,
    Init,
    UnInit,
    LockSector,
    UnlockSector,
    EraseChip,
    EraseSectorBlk1,
    EraseSectorBlk0,
    EraseSector,
    ProgramPageBlk1,
    ProgramPageBlk0,
    ProgramPage,
    CheckPattern,
    BreakPoint,
    FlashCfg,
    FlashDevice,
    fsr,
    base_adr,
};
constexpr int kFlmNameCount = 19;
const char* FlmNameText(FlmName n);

// Result codes of LoadFile.
enum FlmResult : int {
    kFlmGood = 0,
    kFlmCannotOpen = 1,
    kFlmCannotRead = 2,
    kFlmBadHeader = 4,  // not a 32-bit ELF, or something lies outside the file
    kFlmTooSmall = 5,
    kFlmNotArm = 6,
    kFlmNotExecutable = 7,
    kFlmTooLarge = 8,  // too many headers, or the RAM cannot hold it
    kFlmNoNames = 9,
    kFlmNoCode = 10,  // nothing to load, or a section/device record outside the image
};

struct FlashSectorEntry {
    std::uint32_t size;
    std::uint32_t offset;
};

// The CMSIS flash device record.
struct FlashDeviceRecord {
    std::uint16_t version = 0;
    std::string name;
    std::uint16_t type = 0;  // 1 on-chip, 2-4 external parallel, 5 SPI
    std::uint32_t address = 0, size = 0, pageSize = 0, reserved = 0;
    std::uint8_t erasedValue = 0xFF;
    std::uint32_t programTimeoutMs = 0, eraseTimeoutMs = 0;
    std::vector<FlashSectorEntry> sectors;  // up to the end marker, at most 512
};

struct Sector {
    bool inUse = true;
    bool hasData = false;
    std::uint32_t start = 0, end = 0;  // end inclusive
};

class FlashAlgorithm {
public:
    // Loads `path` for a RAM area of `ramSize` bytes; a FlmResult.
    int LoadFile(const std::string& path, std::uint32_t ramSize);
    int LoadBytes(const std::vector<std::uint8_t>& file, std::uint32_t ramSize);

    // Offset of a name's symbol in the image (its value), -1 when absent.
    std::int64_t Offset(FlmName n) const { return offsets_[std::size_t(n)]; }
    bool Has(FlmName n) const { return Offset(n) >= 0; }
    bool HasDevice() const { return Has(FlmName::FlashDevice); }
    const FlashDeviceRecord& device() const { return device_; }

    std::uint32_t codeEnd() const { return codeEnd_; }
    // Offset of the stop word (a BKPT halfword and a branch to itself).
    std::uint32_t stopOffset() const { return stop_; }
    std::uint32_t StaticBase(std::uint32_t ramBase) const { return ramBase + stop_ + 4; }
    std::uint32_t PageBuffer(std::uint32_t ramBase) const { return ramBase + stop_ + 68; }
    // The bytes placed in RAM from its base: the image up to and including the stop word.
    std::vector<std::uint8_t> RamImage() const;

    // The sectors of the device, each moved by `slotOffset`; false with more than 1024
    // sectors or a sector table that never advances.
    bool BuildSectors(std::uint32_t slotOffset, std::vector<Sector>& out) const;

private:
    std::array<std::uint8_t, kAlgorithmImageSize> image_{};
    std::array<std::int64_t, kFlmNameCount> offsets_{};
    std::array<std::uint32_t, kFlmNameCount> sizes_{};
    FlashDeviceRecord device_;
    std::uint32_t codeEnd_ = 0, stop_ = 0;
};

// Where a slot's algorithm file is, in the system's own (backslash) form for
// messages, and as a path this machine opens.
std::string AlgorithmFileName(const AlgorithmSlot& slot);
std::string AlgorithmDisplayPath(const AlgorithmSlot& slot, const DriverOptions& options);
std::string AlgorithmNativePath(const AlgorithmSlot& slot, const DriverOptions& options);
// A backslash (or slash) separated path as a native one; the last component
// found case-insensitively when the exact name is not there.
std::string NativePath(const std::string& path);

}  // namespace quillon::arm
