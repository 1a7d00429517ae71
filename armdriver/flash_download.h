#pragma once
// Flash download through the configured flash algorithms: the download-range
// check at initialise, and erase / program / verify / reset-and-run for the
// IDE's download request. Run control uses the same algorithm calls to write
// software breakpoints into flash.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "armdriver/flm_loader.h"
#include "armdriver/services.h"

namespace quillon::arm {

class Session;

// One halfword to be written into flash by re-programming its sector.
struct FlashPatch {
    std::uint32_t address;
    std::uint16_t value;
    bool done = false;
};

class FlmDownload : public FlashDownload {
public:
    explicit FlmDownload(Session& session) : s_(session) {}

    bool CheckRanges(const DriverOptions& options) override;
    std::int32_t Download() override;
    void ReleaseBuffers() override;

    // The slot whose device range holds `address`, -1 when none.
    int SlotOf(std::uint32_t address) const;

    // Writes every patch that lies in a flash range by re-programming the
    // sectors that hold it with the range's algorithm; the user's RAM and
    // registers are kept. Entries written are marked done. 0 good, 1 when a
    // range could not be handled (its box has been shown).
    std::int32_t PatchFlash(std::vector<FlashPatch>& patches);

    // Result of the last range check: 0 good, 1 overlap, 2 a byte in no
    // slot, with the address it names.
    int lastCheck() const { return lastCheck_; }
    std::uint32_t lastCheckAddress() const { return lastCheckAddress_; }

    // The pause between status polls of an algorithm call (1 ms on a real
    // instrument); tests of the poll count may shorten it.
    void SetPollWait(std::chrono::microseconds wait) { pollWait_ = wait; }

    // ---- the pieces ----
    // Loads the slot's algorithm, builds its sector list and checks its type;
    // shows the box and returns false on failure.
    bool LoadSlot(int slot);
    // Puts the loaded algorithm with its stop word into the target's RAM.
    bool PlaceInRam();
    // Calls a function of the loaded algorithm; 0 when it returned 0 in time.
    int Call(FlmName function, std::uint32_t r0, std::uint32_t r1, std::uint32_t r2, std::uint32_t timeoutMs);
    const FlashAlgorithm& algorithm() const { return algo_; }
    const std::vector<Sector>& sectors() const { return sectors_; }

private:
    struct Block {
        std::array<std::uint8_t, 4096> data;
        std::array<bool, 4096> has{};
    };
    struct SlotData {
        std::map<std::uint32_t, Block> blocks;  // by address / 4096
        std::uint64_t bytes = 0;
    };
    struct Range {
        std::uint64_t lo, hi;  // inclusive
    };
    Range RangeOf(int slot) const;
    bool HasData(int slot, std::uint32_t lo, std::uint32_t hi) const;
    bool WriteRam(std::uint32_t address, const std::uint8_t* data, std::size_t n);
    bool ReadTarget(std::uint32_t address, std::uint8_t* out, std::size_t n);
    bool ProgramBuffer(std::uint32_t page, const std::vector<std::uint8_t>& buffer);
    // Walks the host's download ranges (HostCallback 15) until a length of 0.
    template <typename F>
    void ForEachHostRange(F&& f);
    void Output(const std::string& text);
    void ErrorBox(const std::string& text);
    void ProgressOpen(const std::string& text);
    void ProgressSet(std::uint64_t done, std::uint64_t total);
    void ProgressClose();
    bool Erase(int slot);
    bool Program(int slot, std::uint64_t& counter, std::uint64_t total, std::uint32_t& failedAt);
    bool ReprogramSectors(std::vector<FlashPatch>& patches, int slot);

    Session& s_;
    FlashAlgorithm algo_;
    int loadedSlot_ = -1;
    std::vector<Sector> sectors_;
    std::array<SlotData, 16> data_;
    int lastCheck_ = 0;
    std::uint32_t lastCheckAddress_ = 0;
    std::chrono::microseconds pollWait_{1000};
    std::string progressText_;
};

}  // namespace quillon::arm
