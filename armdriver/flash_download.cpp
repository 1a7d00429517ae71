/*
 * Programs target flash by running a flash algorithm that is loaded into target RAM. CheckRanges
 * must run first: it gathers the host's download ranges into per-slot maps of 4096-byte blocks,
 * and Download then erases, programs, verifies and optionally resets and runs, slot by slot. For
 * each slot, LoadSlot loads the algorithm file and builds its sectors, and PlaceInRam writes the
 * algorithm image to RAM and checks it by reading it back. Call runs one algorithm function by
 * loading registers and polling the halt bit. PatchFlash reuses this path to rewrite halfwords in
 * flash sectors, saving and restoring the target's RAM and registers around the work.
 */
#include "armdriver/flash_download.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "armdriver/session.h"

namespace quillon::arm {

namespace {
// Passed as Init's third argument and UnInit's first, to select the erase or the program sequence.
constexpr std::uint32_t kFunctionErase = 1, kFunctionProgram = 2;
// A block exists in a slot's map only where the host supplied at least one byte, keyed by address
// / 4096.
constexpr std::uint32_t kBlockBytes = 4096;

// Eight upper-case hex digits, zero-padded: 0x1A2B gives 00001A2B.
std::string Hex8(std::uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
}  // namespace

// ---- host side ----

template <typename F>
void FlmDownload::ForEachHostRange(F&& f) {
    // Each call hands back the previous record, starting from null. A null record or one of length
    // 0 ends the list, a record without data is skipped, and f returning false ends the walk.
    HostCallbackFn callback = s_.HostCallback();
    if (!callback) return;
    void* record = nullptr;
    // A host that never ends its list would hang the driver: stop after a generous number of ranges.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        record = callback(kCbDownloadRange, record);
        if (!record) return;
        auto* r = static_cast<const DownloadRangeRecord*>(record);
        if (r->length == 0) return;
        if (!r->data) continue;
        if (!f(r->start, r->length, r->data)) return;
    }
}

void FlmDownload::Output(const std::string& text) { s_.BuildOutput(text + " "); }
void FlmDownload::ErrorBox(const std::string& text) { s_.ShowText(platform::BoxKind::Error, text); }

// The record's first field selects the action: 1 opens the bar here, 3 sets it, 2 closes it. The
// text lives in a member so its pointer stays valid for the later records.
void FlmDownload::ProgressOpen(const std::string& text) {
    progressText_ = text;
    if (auto cb = s_.HostCallback()) {
        ProgressRecord r{1, 0, 0, 100, progressText_.c_str()};
        cb(kCbProgress, &r);
    }
}
void FlmDownload::ProgressSet(std::uint64_t done, std::uint64_t total) {
    // The percentage is capped at 100, and a total of 0 counts as finished: 50 of 200 gives 25.
    std::uint32_t percent = total ? std::uint32_t(std::min<std::uint64_t>(done * 100 / total, 100)) : 100;
    if (auto cb = s_.HostCallback()) {
        ProgressRecord r{3, percent, 0, 100, progressText_.c_str()};
        cb(kCbProgress, &r);
    }
}
void FlmDownload::ProgressClose() {
    if (auto cb = s_.HostCallback()) {
        ProgressRecord r{2, 0, 0, 100, progressText_.c_str()};
        cb(kCbProgress, &r);
    }
}

// ---- slots and ranges ----

FlmDownload::Range FlmDownload::RangeOf(int slot) const {
    const AlgorithmSlot& a = s_.options().algorithms[std::size_t(slot)];
    // The sum is taken in 64 bits, so the range end cannot wrap at 4 GiB. For example, start
    // 0x08000000, offset 0 and size 0x10000 give 0x08000000..0x0800FFFF.
    std::uint64_t lo = std::uint64_t(a.start) + a.offset;
    return {lo, lo + a.size - 1};  // a size of 0 gives an empty range (hi < lo)
}

int FlmDownload::SlotOf(std::uint32_t address) const {
    // Returns the first in-use slot in index order whose range holds the address, or -1 when none
    // does.
    for (int i = 0; i < 16; ++i) {
        if (!s_.options().algorithms[std::size_t(i)].InUse()) continue;
        Range r = RangeOf(i);
        if (address >= r.lo && address <= r.hi) return i;
    }
    return -1;
}

bool FlmDownload::CheckRanges(const DriverOptions& options) {
    // Starts from empty buffers. On return, lastCheck_ is 0 when all is well, 1 when two slot
    // ranges overlap, and 2 when a host byte lies outside every slot; lastCheckAddress_ holds the
    // address that is shown.
    ReleaseBuffers();
    lastCheck_ = 0;
    lastCheckAddress_ = 0;
    std::vector<int> used;
    for (int i = 0; i < 16; ++i)
        if (options.algorithms[std::size_t(i)].InUse()) used.push_back(i);
    auto range = [&](int i) {
        const AlgorithmSlot& a = options.algorithms[std::size_t(i)];
        std::uint64_t lo = std::uint64_t(a.start) + a.offset;
        return Range{lo, lo + a.size - 1};
    };
    // Only the first overlap is reported, because the outer loop stops once lastCheck_ is set.
    for (std::size_t x = 0; x < used.size() && !lastCheck_; ++x) {
        for (std::size_t y = x + 1; y < used.size(); ++y) {
            Range a = range(used[x]), b = range(used[y]);
            if (a.lo >= b.lo && a.lo <= b.hi) {
                lastCheck_ = 1;
                lastCheckAddress_ = std::uint32_t(a.lo);
                break;
            }
            // The second lying wholly inside the first overlaps as much as the other way round.
            if ((a.hi >= b.lo && a.hi <= b.hi) || (b.lo >= a.lo && b.lo <= a.hi)) {
                lastCheck_ = 1;
                lastCheckAddress_ = std::uint32_t(b.lo);
                break;
            }
        }
    }
    if (!lastCheck_) {
        // Each host range is split at slot boundaries. Bytes go to the slot that holds the current
        // address, up to that slot's end, and then the search repeats for the rest of the range.
        ForEachHostRange([&](std::uint32_t start, std::uint32_t length, const std::uint8_t* data) {
            std::uint64_t a = start, end = std::uint64_t(start) + length;
            while (a < end) {
                int slot = -1;
                for (int i : used) {
                    Range r = range(i);
                    if (a >= r.lo && a <= r.hi) {
                        slot = i;
                        break;
                    }
                }
                if (slot < 0) {
                    lastCheck_ = 2;
                    lastCheckAddress_ = std::uint32_t(a);
                    return false;
                }
                std::uint64_t stop = std::min<std::uint64_t>(end, range(slot).hi + 1);
                SlotData& d = data_[std::size_t(slot)];
                for (; a < stop; ++a) {
                    // The block is created on first touch. A byte supplied twice is counted once
                    // in d.bytes, and the later value wins.
                    Block& b = d.blocks[std::uint32_t(a / kBlockBytes)];
                    std::size_t at = std::size_t(a % kBlockBytes);
                    if (!b.has[at]) ++d.bytes;
                    b.has[at] = true;
                    b.data[at] = data[a - start];
                }
            }
            return true;
        });
    }
    if (lastCheck_ == 1) s_.ShowText(platform::BoxKind::Error, s_.Text(160) + "0x" + Hex8(lastCheckAddress_));
    if (lastCheck_ == 2) s_.ShowText(platform::BoxKind::Error, s_.Text(161) + "0x" + Hex8(lastCheckAddress_));
    // On any error the partial buffers are dropped, so Download then finds no slot with bytes.
    if (lastCheck_) ReleaseBuffers();
    return lastCheck_ == 0;
}

void FlmDownload::ReleaseBuffers() {
    for (auto& d : data_) d = {};
    sectors_.clear();
    loadedSlot_ = -1;
}

bool FlmDownload::HasData(int slot, std::uint32_t lo, std::uint32_t hi) const {
    const SlotData& d = data_[std::size_t(slot)];
    // Only blocks from lo/4096 to hi/4096 that exist are visited, and within each only the bytes
    // inside lo..hi. The first byte present gives true.
    for (auto it = d.blocks.lower_bound(lo / kBlockBytes); it != d.blocks.end() && it->first <= hi / kBlockBytes;
         ++it) {
        std::uint64_t base = std::uint64_t(it->first) * kBlockBytes;
        std::uint64_t from = std::max<std::uint64_t>(lo, base),
                      to = std::min<std::uint64_t>(hi, base + kBlockBytes - 1);
        for (std::uint64_t a = from; a <= to; ++a)
            if (it->second.has[std::size_t(a - base)]) return true;
    }
    return false;
}

// ---- target memory ----

bool FlmDownload::WriteRam(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
    Emulator& emu = s_.emulator();
    std::uint8_t block[kMaxBlockBytes];
    for (std::size_t done = 0; done < n;) {
        std::uint32_t a = address + std::uint32_t(done);
        // A chunk never exceeds kMaxBlockBytes and never crosses a 64 KiB boundary: at 0x2000FFF0
        // it is at most 16 bytes.
        std::size_t chunk = std::min<std::size_t>({n - done, kMaxBlockBytes, 0x10000 - (a & 0xFFFF)});
        std::size_t words = (chunk + 3) / 4;
        // Whole words are written, so a short tail is padded with zeros: 6 bytes go out as 2
        // words, and the last two bytes are zero.
        std::fill_n(block, sizeof block, 0);
        std::copy_n(data + done, chunk, block);
        emu.WriteMemory(a, block, int(words));
        // WriteMemory returns nothing, so the link state is the only sign of failure.
        if (s_.link().LinkFailed()) return false;
        done += chunk;
    }
    return true;
}

bool FlmDownload::ReadTarget(std::uint32_t address, std::uint8_t* out, std::size_t n) {
    Emulator& emu = s_.emulator();
    std::uint8_t block[kMaxBlockBytes];
    for (std::size_t done = 0; done < n;) {
        std::uint32_t a = address + std::uint32_t(done);
        // Reading starts at the word-aligned address below a, and the lead bytes are skipped. For
        // example, 5 bytes from 0x20000002 read 2 words from 0x20000000 and copy bytes 2..6.
        std::uint32_t start = a & ~3u;
        std::size_t want = std::min<std::size_t>({n - done + (a - start), kMaxBlockBytes, 0x10000 - (start & 0xFFFF)});
        int words = int(std::max<std::size_t>((want + 3) / 4, 1));
        if (!emu.ReadMemory(start, words, block)) return false;
        std::size_t got = std::min<std::size_t>(std::size_t(words) * 4 - (a - start), n - done);
        std::copy_n(block + (a - start), got, out + done);
        done += got;
    }
    return true;
}

// ---- the algorithm ----

bool FlmDownload::LoadSlot(int slot) {
    const DriverOptions& o = s_.options();
    const AlgorithmSlot& a = o.algorithms[std::size_t(slot)];
    // Cleared first, so that a failure leaves no slot marked as loaded.
    loadedSlot_ = -1;
    int r = algo_.LoadFile(AlgorithmNativePath(a, o), o.ramSize);
    if (r != kFlmGood) {
        // Text 179 is shown when the file is too large for the RAM area, text 166 for any other
        // load failure, each followed by the path.
        ErrorBox(s_.Text(r == kFlmTooLarge ? 179 : 166) + AlgorithmDisplayPath(a, o));
        return false;
    }
    const FlashDeviceRecord& d = algo_.device();
    // A page size of 0 is rejected because Program divides by it.
    if (d.type < 1 || d.type > 5 || d.pageSize == 0 || !algo_.BuildSectors(a.offset, sectors_)) {
        ErrorBox(s_.Text(167));
        return false;
    }
    // Erase uses these marks to skip sectors that receive no host data.
    for (Sector& sec : sectors_) sec.hasData = HasData(slot, sec.start, sec.end);
    loadedSlot_ = slot;
    return true;
}

bool FlmDownload::PlaceInRam() {
    if (!algo_.Has(FlmName::Init) || !algo_.Has(FlmName::UnInit) || !algo_.Has(FlmName::ProgramPage) ||
        algo_.stopOffset() == 0) {
        ErrorBox(s_.Text(176));
        return false;
    }
    std::vector<std::uint8_t> ram = algo_.RamImage();
    std::uint32_t base = s_.options().ramStart;
    std::vector<std::uint8_t> back(ram.size());
    // The run lock is held across the write and the verifying read. The image must then match byte
    // for byte, or placement fails.
    std::lock_guard lock(s_.RunLock());
    if (!WriteRam(base, ram.data(), ram.size()) || !ReadTarget(base, back.data(), back.size()) || back != ram) {
        ErrorBox(s_.Text(176));
        return false;
    }
    return true;
}

// Returns 0 only when the function halts within the polling rounds and leaves 0 in R0. A missing
// function, a failed link, a time-out or a non-zero R0 all give 1.
int FlmDownload::Call(FlmName function, std::uint32_t r0, std::uint32_t r1, std::uint32_t r2, std::uint32_t timeoutMs) {
    link::Link& link = s_.link();
    Emulator& emu = s_.emulator();
    int result = 1;
    if (algo_.Has(function) && !link.LinkFailed()) {
        const DriverOptions& o = s_.options();
        // The stack pointer starts at the end of the RAM area. LR points at the algorithm's stop
        // offset with bit 0 set, so the function's return goes there.
        std::uint32_t base = o.ramStart, sp = o.ramStart + o.ramSize;
        std::uint32_t pc = base + std::uint32_t(algo_.Offset(function));
        std::uint32_t lr = (base + algo_.stopOffset()) | 1;
        // R0 R1 R2 R3 R9 SP LR PC xPSR MSP PSP
        {
            std::lock_guard lock(s_.RunLock());
            // 0x01000000 sets only the xPSR Thumb bit. MSP and PSP both take the same stack top.
            emu.WriteCallRegisters({r0, r1, r2, 0, algo_.StaticBase(base), sp, lr, pc | 1, 0x01000000, sp, sp});
            emu.RunMode(true);
            emu.Run(1);
        }
        // One status read per round. The round count is timeoutMs clamped to
        // 10..kCallTimeoutCapMs, and each round sleeps pollWait_ when that is positive.
        std::uint32_t rounds = std::max<std::uint32_t>(std::min(timeoutMs, kCallTimeoutCapMs), 10);
        bool halted = false;
        for (std::uint32_t i = 0; i < rounds; ++i) {
            std::uint32_t dhcsr = 0;
            {
                std::lock_guard lock(s_.RunLock());
                emu.ReadStatus(dhcsr);
            }
            if (dhcsr & kDhcsrHalt) {
                halted = true;
                break;
            }
            if (link.LinkFailed() || s_.SessionClosed()) break;
            if (pollWait_.count() > 0) std::this_thread::sleep_for(pollWait_);
        }
        // After a halt, R0 is the function's result. Without a halt, the core is stopped
        // explicitly, with its status read before and after.
        emu.RunMode(false);
        if (halted) {
            std::uint32_t value = 1;
            if (emu.ReadR0(value)) result = value == 0 ? 0 : 1;
        } else {
            std::uint32_t dhcsr = 0;
            emu.ReadStatus(dhcsr);
            emu.Halt();
            emu.ReadStatus(dhcsr);
        }
    }
    // A failed call leaves the target in an unknown state: the session ends.
    if (result != 0) link.SetLinkFailed();
    return result;
}

bool FlmDownload::ProgramBuffer(std::uint32_t page, const std::vector<std::uint8_t>& buffer) {
    // The page goes into the algorithm's page buffer in RAM. ProgramPage then receives the flash
    // address, the page size and that buffer address.
    std::uint32_t address = algo_.PageBuffer(s_.options().ramStart);
    {
        std::lock_guard lock(s_.RunLock());
        if (!WriteRam(address, buffer.data(), buffer.size())) return false;
    }
    return Call(FlmName::ProgramPage, page, algo_.device().pageSize, address, algo_.device().programTimeoutMs) == 0;
}

// ---- the download ----

bool FlmDownload::Erase(int slot) {
    const DriverOptions& o = s_.options();
    if (!LoadSlot(slot) || !PlaceInRam()) return false;
    ProgressOpen(s_.Text(177) + " ");
    const FlashDeviceRecord& d = algo_.device();
    bool ok =
        Call(FlmName::Init, std::uint32_t(RangeOf(slot).lo), o.coreClock, kFunctionErase, d.programTimeoutMs) == 0;
    // Bit 0x10 of F selects a full-chip erase, which erases every sector when EraseChip is absent.
    // Otherwise only sectors with data are erased. With neither erase function present, nothing is
    // erased after Init.
    bool fullChip = (o.F & 0x10) != 0;
    auto eraseSectors = [&](bool onlyWithData) {
        // done also counts skipped sectors, so the bar follows sector position: erasing the 3rd of
        // 8 sectors shows 37.
        std::size_t total = sectors_.size(), done = 0;
        for (const Sector& sec : sectors_) {
            ++done;
            if (onlyWithData && !sec.hasData) continue;
            if (Call(FlmName::EraseSector, sec.start, 0, 0, d.eraseTimeoutMs) != 0) return false;
            ProgressSet(done, total);
        }
        return true;
    };
    if (ok) {
        if (fullChip)
            ok = algo_.Has(FlmName::EraseChip) ? Call(FlmName::EraseChip, 0, 0, 0, d.eraseTimeoutMs) == 0
                                               : eraseSectors(false);
        else if (algo_.Has(FlmName::EraseSector)) ok = eraseSectors(true);
        else if (algo_.Has(FlmName::EraseChip)) ok = Call(FlmName::EraseChip, 0, 0, 0, d.eraseTimeoutMs) == 0;
    }
    // Leave the controller locked between the steps, as the algorithm's own tools do.
    if (ok) ok = Call(FlmName::UnInit, kFunctionErase, 0, 0, d.programTimeoutMs) == 0;
    if (!ok) ErrorBox(s_.Text(159));
    return ok;
}

bool FlmDownload::Program(int slot, std::uint64_t& counter, std::uint64_t total, std::uint32_t& failedAt) {
    const DriverOptions& o = s_.options();
    Range r = RangeOf(slot);
    // A failure before any page reports the slot's start. counter carries on across slots toward
    // the single total.
    failedAt = std::uint32_t(r.lo);
    if (!LoadSlot(slot) || !PlaceInRam()) return false;
    const FlashDeviceRecord& d = algo_.device();
    if (Call(FlmName::Init, std::uint32_t(r.lo), o.coreClock, kFunctionProgram, d.programTimeoutMs) != 0) {
        ErrorBox(s_.Text(159));
        return false;
    }
    const SlotData& data = data_[std::size_t(slot)];
    // The page buffer is rounded up to whole words: a page size of 6 gives 8 bytes.
    std::vector<std::uint8_t> buffer((std::size_t(d.pageSize) + 3) & ~std::size_t(3));
    for (std::uint64_t page = r.lo; page <= r.hi;) {
        std::uint64_t last = std::min<std::uint64_t>(page + d.pageSize - 1, r.hi);
        // Pages without a byte of data cost nothing: jump over whole empty blocks.
        auto it = data.blocks.lower_bound(std::uint32_t(page / kBlockBytes));
        // No block at or after this page means the slot has nothing more to program.
        if (it == data.blocks.end()) break;
        std::uint64_t next = std::uint64_t(it->first) * kBlockBytes;
        if (next > last) {
            // The jump lands on the page boundary, counted from r.lo, at or below the next block.
            // For example, r.lo 0x08000000, page size 256 and a block at 0x08002000 give the page
            // 0x08002000.
            page = r.lo + (next - r.lo) / d.pageSize * d.pageSize;
            continue;
        }
        // Bytes the host did not supply keep the erased value.
        std::fill(buffer.begin(), buffer.end(), d.erasedValue);
        std::uint64_t bytes = 0;
        for (std::uint64_t a = page; a <= last; ++a) {
            auto b = data.blocks.find(std::uint32_t(a / kBlockBytes));
            if (b == data.blocks.end()) {
                // A missing block moves a to that block's last address, so the loop's ++a lands on
                // the next block.
                a = (a / kBlockBytes + 1) * kBlockBytes - 1;
                continue;
            }
            std::size_t at = std::size_t(a % kBlockBytes);
            if (b->second.has[at]) {
                buffer[std::size_t(a - page)] = b->second.data[at];
                ++bytes;
            }
        }
        page += d.pageSize;
        // Pages without a single supplied byte are not programmed.
        if (bytes == 0) continue;
        if (!ProgramBuffer(std::uint32_t(page - d.pageSize), buffer)) {
            ErrorBox(s_.Text(159));
            failedAt = std::uint32_t(page - d.pageSize);
            return false;
        }
        counter += bytes;
        ProgressSet(counter, total);
    }
    if (Call(FlmName::UnInit, kFunctionProgram, 0, 0, d.programTimeoutMs) != 0) {
        ErrorBox(s_.Text(159));
        return false;
    }
    return true;
}

// Only slots holding collected bytes take part, in slot order, and total is their byte count. Bits
// of F: 0x11 erases, 0x02 programs, 0x04 verifies, and 0x08 resets and runs the target.
std::int32_t FlmDownload::Download() {
    const DriverOptions& o = s_.options();
    std::uint64_t total = 0;
    std::vector<int> slots;
    for (int i = 0; i < 16; ++i)
        if (data_[std::size_t(i)].bytes) {
            slots.push_back(i);
            total += data_[std::size_t(i)].bytes;
        }
    std::int32_t result = 0;
    if (o.F & 0x11) {
        bool ok = true;
        for (int slot : slots)
            if (!(ok = Erase(slot))) break;
        ProgressClose();
        if (!ok) {
            Output("*** Error: " + s_.Text(164));
            return 1;
        }
        Output(s_.Text(165));
    }
    if (o.F & 0x02) {
        ProgressOpen(s_.Text(168) + " ");
        if (auto cb = s_.HostCallback()) cb(kCbDownloadRange, nullptr);
        std::uint64_t counter = 0;
        std::uint32_t failedAt = 0;
        bool ok = true;
        for (int slot : slots)
            if (!(ok = Program(slot, counter, total, failedAt))) break;
        if (!ok) {
            Output("*** Error: " + s_.Text(169) + Hex8(failedAt));
            ProgressClose();
            return 1;
        }
        // Forces the bar to 100 once every slot is programmed.
        ProgressSet(1, 1);
        Output(s_.Text(170) + std::to_string(counter) + s_.Text(171));
    }
    if (o.F & 0x04) {
        ProgressOpen(s_.Text(172) + " ");
        std::uint64_t all = 0, compared = 0;
        // The first pass only sums the lengths as the progress total; the second reads back and
        // compares.
        ForEachHostRange([&](std::uint32_t, std::uint32_t length, const std::uint8_t*) {
            all += length;
            return true;
        });
        bool ok = true;
        std::uint32_t failedAt = 0;
        std::uint8_t block[kMaxBlockBytes];
        ForEachHostRange([&](std::uint32_t start, std::uint32_t length, const std::uint8_t* data) {
            for (std::uint32_t done = 0; done < length;) {
                // A chunk plus its lead bytes below the word boundary must fit one block: at an
                // address ending in 3, at most 49 bytes.
                std::uint32_t n = std::min<std::uint32_t>(length - done, kMaxBlockBytes - ((start + done) & 3));
                if (!ReadTarget(start + done, block, n)) {
                    ok = false;
                    failedAt = start + done;
                    return false;
                }
                for (std::uint32_t i = 0; i < n; ++i)
                    if (block[i] != data[done + i]) {
                        ok = false;
                        failedAt = start + done + i;
                        return false;
                    }
                done += n;
                compared += n;
                ProgressSet(compared, all);
            }
            return true;
        });
        if (!ok) {
            Output("*** Error: " + s_.Text(173) + Hex8(failedAt));
            result = 1;
        } else {
            Output(s_.Text(174) + std::to_string(compared) + s_.Text(175));
        }
    }
    // A failed erase or program has already returned, so this test only stops the reset after a
    // failed verify.
    if (result == 0 && (o.F & 0x08)) {
        Output(s_.Text(134) + "...");
        s_.emulator().ResetRun();
    }
    ProgressClose();
    return result;
}

// ---- breakpoints in flash ----

std::int32_t FlmDownload::PatchFlash(std::vector<FlashPatch>& patches) {
    // Slots are handled in index order, and only those with pending patches. The first slot that
    // fails stops the loop with 1.
    for (int slot = 0; slot < 16; ++slot) {
        bool any = false;
        for (const FlashPatch& p : patches) any = any || (!p.done && SlotOf(p.address) == slot);
        if (!any) continue;
        if (!ReprogramSectors(patches, slot)) return 1;
    }
    return 0;
}

// The whole sector is read back before the erase, so the rewrite keeps every other byte. Patches
// it applies are marked done, and those outside the loaded slot's sectors stay pending.
bool FlmDownload::ReprogramSectors(std::vector<FlashPatch>& patches, int slot) {
    const DriverOptions& o = s_.options();
    if (!LoadSlot(slot)) return false;
    std::vector<Sector*> marked;
    for (Sector& sec : sectors_) {
        sec.inUse = false;
        for (const FlashPatch& p : patches)
            if (!p.done && p.address >= sec.start && p.address <= sec.end) sec.inUse = true;
        if (sec.inUse) marked.push_back(&sec);
    }
    if (marked.empty()) return true;
    bool polling;
    {
        std::lock_guard lock(s_.RunLock());
        // Polling is paused under the run lock, and its previous state comes back at the end
        // whatever the outcome.
        polling = s_.services().analysis->PausePolling();
    }
    // The algorithm overwrites the RAM area and the registers, so both are saved here. SaveRam's
    // size is 16 bits, so the RAM size is capped at 0xFFFF.
    RegisterImage kept = s_.registers();
    Emulator& emu = s_.emulator();
    std::uint16_t ramSize = std::uint16_t(std::min<std::uint32_t>(o.ramSize, 0xFFFF));
    emu.SaveRam(o.ramStart, ramSize);
    bool ok = PlaceInRam();
    if (ok) {
        emu.ClearComparators(s_.ComparatorCount());
        ProgressOpen(s_.Text(20) + " ");
        const FlashDeviceRecord& d = algo_.device();
        ok = Call(FlmName::Init, marked.front()->start, o.coreClock, kFunctionErase, d.programTimeoutMs) == 0;
        if (!ok) ErrorBox(s_.Text(159));
        std::vector<std::uint8_t> image, page((std::size_t(d.pageSize) + 3) & ~std::size_t(3));
        for (Sector* sec : marked) {
            if (!ok) break;
            image.assign(std::size_t(sec->end - sec->start) + 1, 0);
            if (!ReadTarget(sec->start, image.data(), image.size())) {
                ok = false;
                break;
            }
            if (algo_.Has(FlmName::EraseSector) &&
                Call(FlmName::EraseSector, sec->start, 0, 0, d.eraseTimeoutMs) != 0) {
                ErrorBox(s_.Text(159));
                ok = false;
                break;
            }
            for (FlashPatch& p : patches) {
                // A patch applies only when both of its bytes lie inside the sector, and it is
                // written low byte first.
                if (p.done || p.address < sec->start || p.address > sec->end || p.address + 1 > sec->end) continue;
                image[p.address - sec->start] = std::uint8_t(p.value);
                image[p.address - sec->start + 1] = std::uint8_t(p.value >> 8);
                p.done = true;
            }
            // Rewrites the sector page by page, and a short last page is padded with the erased
            // value.
            for (std::size_t at = 0; at < image.size() && ok; at += d.pageSize) {
                std::fill(page.begin(), page.end(), d.erasedValue);
                std::copy_n(image.begin() + std::ptrdiff_t(at), std::min<std::size_t>(d.pageSize, image.size() - at),
                            page.begin());
                if (!ProgramBuffer(sec->start + std::uint32_t(at), page)) {
                    ErrorBox(s_.Text(159));
                    ok = false;
                }
                ProgressSet(at + d.pageSize, image.size());
            }
        }
        if (ok && Call(FlmName::UnInit, kFunctionErase, 0, 0, d.programTimeoutMs) != 0) ok = false;
        ProgressSet(1, 1);
        ProgressClose();
    }
    // RAM and registers come back even when placement or programming failed.
    emu.RestoreRam(o.ramStart, ramSize);
    s_.registers() = kept;
    {
        std::lock_guard lock(s_.RunLock());
        s_.services().analysis->RestorePolling(polling);
    }
    return ok;
}

}  // namespace quillon::arm
