/*
 * Runs the target for the host (go, step, go-until, stop) and keeps its breakpoints in line with
 * the host's breakpoint list. Wanted addresses collect in pending_; at each run start, addresses
 * inside a flash algorithm's range get hardware comparators first. The rest become software
 * breakpoints through ApplyWanted: flash patching or a checked read-modify-write in RAM, with the
 * original halfwords kept in applied_. RunEngine prepares and starts one run or step under the
 * session's run lock, then polls, taking the lock only per poll, so Stop can get in and halt.
 * GoUntil repeats RunEngine and CheckPc to handle pass counts, commands and stepping off a
 * breakpoint. GoStep wraps these with Epilogue.
 */
#include "armdriver/run_control.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "armdriver/flash_download.h"
#include "armdriver/session.h"

namespace quillon::arm {

namespace {
constexpr std::uint32_t kKindMask = 0x0F;
constexpr std::uint32_t kEnabledFlag = 0x10;
constexpr int kStatusReads = 10;
constexpr auto kPollWait = std::chrono::milliseconds(100);
constexpr auto kTracePollWait = std::chrono::milliseconds(1);
constexpr int kTraceFetchesPerRound = 25;
constexpr int kTraceFetchesAfterHalt = 529;
constexpr auto kStopSettle = std::chrono::milliseconds(200);
// A host list longer than this is taken to be broken (a loop), not walked on.
constexpr std::size_t kMaxNodes = 1u << 16;

std::string Hex8(std::uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
}  // namespace

// Keeps address bits 2-28 and always sets bit 0, so a placed word is never 0, which
// PlaceInComparator reads as a free slot. Address bit 1 picks flag 0x80000000, otherwise
// 0x40000000. Example: 0x08000102 gives 0x88000101.
std::uint32_t ComparatorWord(std::uint32_t address) {
    return (address & 0x1FFFFFFCu) | 1u | ((address & 2u) ? 0x80000000u : 0x40000000u);
}

RunController::RunController(Session& session) : s_(session) {}

// ---- the host's breakpoint nodes ----

std::vector<RunController::Node> RunController::Nodes() const {
    // Fields are read at fixed offsets in each host node. Walking stops at a null link or after
    // kMaxNodes nodes. No list head gives an empty result.
    std::vector<Node> nodes;
    auto* head = static_cast<void**>(s_.HostBreakpointList());
    if (!head) return nodes;
    for (void* p = *head; p && nodes.size() < kMaxNodes; p = LoadField<void*>(p, BreakpointNodeLayout::kNext)) {
        auto flags = LoadField<std::uint32_t>(p, BreakpointNodeLayout::kFlags);
        nodes.push_back({p, flags & kKindMask, (flags & kEnabledFlag) != 0,
                         LoadField<std::uint32_t>(p, BreakpointNodeLayout::kAddress),
                         LoadField<std::uint32_t>(p, BreakpointNodeLayout::kPassCount),
                         LoadField<const char*>(p, BreakpointNodeLayout::kCommandText)});
    }
    return nodes;
}

std::optional<RunController::Node> RunController::EnabledExecutionNodeAt(std::uint32_t address) const {
    // Kind 0 with the enabled flag is the kind that gets counted as an execution breakpoint.
    for (const auto& n : Nodes())
        if (n.kind == 0 && n.enabled && n.address == address) return n;
    return std::nullopt;
}

void RunController::SetPassCount(const Node& node, std::uint32_t count) {
    // Writes straight into the host's own node, so the host sees the decremented count.
    StoreField(node.raw, BreakpointNodeLayout::kPassCount, count);
}

std::uint32_t* RunController::AttrOf(std::uint32_t address, bool create) const {
    auto& cache = s_.cache();
    // With create false, an address whose page is not cached gives null, and no page is allocated.
    MemoryCache::Page* page = create ? cache.Get(address) : cache.Find(address);
    return page ? &cache.Attr(page, address) : nullptr;
}

// ---- bookkeeping ----

void RunController::ResetBookkeeping() {
    std::lock_guard lock(s_.RunLock());
    pending_.clear();
    // The comparator image always has one zeroed word per comparator the session reports.
    comparators_.assign(std::size_t(s_.ComparatorCount()), 0);
    {
        std::lock_guard a(appliedLock_);
        applied_.clear();
    }
    temporary_.reset();
    runLoopActive_ = stopRequested_ = userStop_ = false;
    installed_ = lastCountSpecial_ = false;
    countExecution_ = countKind1_ = countKind2_ = 0;
    lastPc_ = s_.registers()[kR15];
}

void RunController::ClearPendingHardware() {
    std::lock_guard lock(s_.RunLock());
    pending_.clear();
}

void RunController::RemoveSoftwareBreakpoints() {
    std::lock_guard lock(s_.RunLock());
    ApplyWanted({});
}

void RunController::PatchBlock(std::uint32_t start, std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(appliedLock_);
    // Puts the original halfwords back into a block that was read from memory, so the caller sees
    // memory without inserted breakpoints. Example: start 0x100, length 4 and a breakpoint at
    // 0x102 give off 2, and bytes 2 and 3 are restored. A halfword that crosses the block end gets
    // only its first byte.
    for (const auto& a : applied_) {
        std::uint64_t off = std::uint64_t(a.address) - start;
        if (a.address < start || off >= length) continue;
        data[off] = std::uint8_t(a.original);
        if (off + 1 < length) data[off + 1] = std::uint8_t(a.original >> 8);
    }
}

void RunController::AddPending(std::uint32_t address) {
    // Duplicates are ignored, and the list stops growing at kMaxBreakpoints.
    if (std::find(pending_.begin(), pending_.end(), address) == pending_.end() && pending_.size() < kMaxBreakpoints)
        pending_.push_back(address);
}

void RunController::RemovePending(std::uint32_t address) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), address), pending_.end());
}

void RunController::CountNodes() {
    countExecution_ = countKind1_ = countKind2_ = 0;
    for (const auto& n : Nodes()) {
        if (!n.enabled) continue;
        if (n.kind == 0) ++countExecution_;
        else if (n.kind == 1) ++countKind1_;
        else if (n.kind == 2) ++countKind2_;
    }
    // When any kind 1 or 2 node is enabled, GoUntil works by single steps only, and Install and
    // Uninstall leave pending_ alone.
    lastCountSpecial_ = countKind1_ || countKind2_;
}

void RunController::Install() {
    CountNodes();
    // Counts are refreshed on every call, but addresses are added only once per Install/Uninstall
    // pair.
    if (installed_) return;
    installed_ = true;
    if (lastCountSpecial_) return;
    for (const auto& n : Nodes())
        if (n.kind == 0 && n.enabled) AddPending(n.address);
}

void RunController::Uninstall() {
    CountNodes();
    if (!installed_) return;
    installed_ = false;
    if (lastCountSpecial_) return;
    for (const auto& n : Nodes())
        if (n.kind == 0 && n.enabled) RemovePending(n.address);
}

// ---- comparators ----

bool RunController::InFlashRange(std::uint32_t address, int* slot) const {
    const auto& algorithms = s_.options().algorithms;
    for (std::size_t i = 0; i < algorithms.size(); ++i) {
        const auto& a = algorithms[i];
        if (!a.InUse() || !a.size) continue;
        // The range is start + offset up to size bytes on. Adding in 64 bits means a range near
        // the top of the address space does not wrap. The first matching slot wins.
        std::uint64_t lo = std::uint64_t(a.start) + a.offset;
        if (address >= lo && address - lo < a.size) {
            if (slot) *slot = int(i);
            return true;
        }
    }
    return false;
}

bool RunController::PlaceInComparator(std::uint32_t address) {
    // Only flash addresses get comparators; the caller turns the others into software breakpoints.
    if (!InFlashRange(address)) return false;
    std::uint32_t word = ComparatorWord(address);
    for (auto& c : comparators_) {
        // Two breakpoints in one word share one comparator by merging their halfword flags.
        // Example: 0x08000100 gives 0x48000101, and then 0x08000102 makes it 0xC8000101.
        if (c && (c & 0x1FFFFFFCu) == (word & 0x1FFFFFFCu)) {
            c |= word & 0xC0000000u;
            return true;
        }
    }
    for (auto& c : comparators_) {
        if (!c) {
            c = word;
            return true;
        }
    }
    // Returns false when every comparator is already taken by another word.
    return false;
}

void RunController::ClearComparatorImage() { comparators_.assign(std::size_t(s_.ComparatorCount()), 0); }

void RunController::SendComparators(bool live) { s_.emulator().SetComparators(live, comparators_); }

std::string RunController::OverflowWarning(const std::vector<std::uint32_t>& addresses, std::size_t from) const {
    std::string text = s_.Text(191) + std::to_string(s_.ComparatorCount()) + " " + s_.Text(193) + "\r\n" + s_.Text(192);
    std::size_t listed = 0;
    // Lists at most three addresses from `from` on; any more are shown as ", ...".
    for (std::size_t i = from; i < addresses.size(); ++i) {
        if (listed == 3) {
            text += ", ...";
            break;
        }
        if (listed) text += ",";
        text += " 0x" + Hex8(addresses[i]);
        ++listed;
    }
    return text;
}

// ---- software breakpoints ----

void RunController::ApplyWanted(const std::vector<std::uint32_t>& wanted) {
    // Compares wanted against applied: applied addresses that are no longer wanted get their
    // original restored, and wanted ones not yet applied get inserted.
    std::vector<Work> work;
    std::vector<Applied> applied;
    {
        std::lock_guard lock(appliedLock_);
        // Works on a copy, so appliedLock_ is not held while memory is read and written.
        applied = applied_;
    }
    for (const auto& a : applied)
        if (std::find(wanted.begin(), wanted.end(), a.address) == wanted.end())
            work.push_back({a.address, a.original, false, false, false});
    for (std::uint32_t w : wanted) {
        bool already = std::any_of(applied.begin(), applied.end(), [w](const Applied& a) { return a.address == w; });
        if (!already) work.push_back({w, 0, true, false, false});
    }
    if (work.empty()) return;
    ApplyWorkList(work);

    // What memory holds now: restored entries leave the list, inserted ones join it.
    std::lock_guard lock(appliedLock_);
    // Only entries marked done change the list. Skipped or failed ones stay as they were, so the
    // next call tries them again.
    for (const auto& w : work) {
        if (!w.done) continue;
        if (w.insert) applied_.push_back({w.address, w.original});
        else
            applied_.erase(std::remove_if(applied_.begin(), applied_.end(),
                                          [&w](const Applied& a) { return a.address == w.address; }),
                           applied_.end());
    }
}

void RunController::ApplyWorkList(std::vector<Work>& work) {
    // Entries in flash go through the flash algorithm, slot by slot.
    std::vector<int> slots;
    for (auto& w : work) {
        int slot = -1;
        // Flash entries are grouped by algorithm slot, so each slot gets a single PatchFlash call.
        if (InFlashRange(w.address, &slot) && std::find(slots.begin(), slots.end(), slot) == slots.end())
            slots.push_back(slot);
    }
    for (int slot : slots) {
        std::vector<Work*> entries;
        for (auto& w : work) {
            int s = -1;
            if (InFlashRange(w.address, &s) && s == slot) entries.push_back(&w);
        }
        if (s_.options().O & DriverOptions::kSoftwareBreakpoints) {
            // The originals of new entries are what the flash holds now.
            for (Work* w : entries) {
                if (!w->insert) continue;
                std::uint8_t word[4];
                // A failed read ends the whole work list at once. Entries not reached stay not
                // done.
                if (!s_.emulator().ReadMemory(w->address & ~3u, 1, word)) return;
                // Picks byte 0 or 2 of the word. The halfword is read as little-endian.
                std::size_t at = w->address & 2u;
                w->original = std::uint16_t(word[at] | word[at + 1] << 8);
            }
            std::vector<FlashPatch> patches;
            for (Work* w : entries) patches.push_back({w->address, w->insert ? kBkptHalfword : w->original, false});
            // A failed re-programming leaves its entries undone; the next run start tries them again.
            s_.flashDownload().PatchFlash(patches);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // The patches were built in the same order as the entries, so index i matches in
                // both.
                entries[i]->done = patches[i].done;
                entries[i]->skipped = !patches[i].done;
            }
        } else {
            std::vector<std::uint32_t> listed;
            for (Work* w : entries) {
                listed.push_back(w->address);
                // Ignored for this run: memory is not touched, so nothing is applied.
                w->skipped = true;
            }
            s_.ShowText(platform::BoxKind::Warning, OverflowWarning(listed, 0));
        }
    }

    // The rest lies in RAM: the word is read, the halfword replaced, the word written.
    std::vector<std::uint32_t> refused;
    for (auto& w : work) {
        if (w.done || w.skipped) continue;
        std::uint8_t word[4];
        std::uint32_t base = w.address & ~3u;
        std::size_t at = w.address & 2u;
        if (!s_.emulator().ReadMemory(base, 1, word)) return;
        std::uint16_t now = std::uint16_t(word[at] | word[at + 1] << 8);
        std::uint16_t put = w.insert ? kBkptHalfword : w.original;
        // For an insert, the original is taken from the word just read, right before it is
        // overwritten.
        if (w.insert) w.original = now;
        word[at] = std::uint8_t(put);
        word[at + 1] = std::uint8_t(put >> 8);
        s_.emulator().WriteMemory(base, word, 1);
        // Memory that does not take the write (ROM, flash outside every algorithm) holds no breakpoint.
        std::uint8_t back[4];
        if (!s_.emulator().ReadMemory(base, 1, back)) return;
        // Reading back shows whether the halfword really holds what was written. An insert that
        // did not take is reported; a restore that did not take is only skipped.
        if (std::uint16_t(back[at] | back[at + 1] << 8) != put) {
            if (w.insert) refused.push_back(w.address);
            w.skipped = true;
            continue;
        }
        w.done = true;
    }
    if (!refused.empty()) s_.ShowText(platform::BoxKind::Warning, OverflowWarning(refused, 0));
}

void RunController::LiveUpdate() {
    // Called while the target runs. Only comparators are updated, and software breakpoints are not
    // touched.
    std::lock_guard lock(s_.RunLock());
    pending_.clear();
    for (const auto& n : Nodes()) {
        if (n.kind != 0 || !n.enabled) continue;
        const std::uint32_t* attr = AttrOf(n.address, false);
        // The cache attribute decides here: an address needs the enabled mark and must not have
        // the disabled mark.
        if (attr && (*attr & kAttrBreakEnabled) && !(*attr & kAttrBreakDisabled)) AddPending(n.address);
    }
    ClearComparatorImage();
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        // The first address that cannot be placed (outside flash, or no comparator free) stops
        // placement. The warning lists it and up to two of those after it.
        if (!PlaceInComparator(pending_[i])) {
            s_.ShowText(platform::BoxKind::Warning, OverflowWarning(pending_, i));
            break;
        }
    }
    SendComparators(true);
}

// ---- breakpoint exports ----

std::uint32_t RunController::BpInfo(std::uint16_t code, void* address) {
    // Codes 5 and 6 act on every node and need no attribute. Other codes return 0x80000000 when
    // the address has no cached page.
    std::uint32_t a = address ? *static_cast<const std::uint32_t*>(address) : 0;
    std::uint32_t* attr = nullptr;
    if (code != 5 && code != 6) {
        attr = AttrOf(a, false);
        if (!attr) return 0x80000000u;
    }
    std::uint32_t result = 0;
    switch (code) {
        case 1:
        // Returns before the live update, since nothing was changed.
        case 7: return *attr & 0xD00u;
        case 5:
            for (const auto& n : Nodes()) {
                if (n.kind != 0 || !n.enabled) continue;
                ++result;
                if (std::uint32_t* at = AttrOf(n.address, false); at && (*at & kAttrBreakEnabled))
                    *at = (*at & ~kAttrBreakEnabled) | kAttrBreakDisabled;
            }
            break;
        case 6:
            for (const auto& n : Nodes()) {
                if (n.kind != 0) continue;
                ++result;
                // Clears both marks, so these addresses are neither enabled nor disabled
                // breakpoints.
                if (std::uint32_t* at = AttrOf(n.address, false)) *at &= ~(kAttrBreakEnabled | kAttrBreakDisabled);
            }
            break;
        case 8:
            if (*attr & kAttrBreakDisabled) *attr = (*attr & ~kAttrBreakDisabled) | kAttrBreakEnabled;
            break;
        case 9:
            if (*attr & kAttrBreakEnabled) *attr = (*attr & ~kAttrBreakEnabled) | kAttrBreakDisabled;
            break;
        case 10: *attr &= ~(kAttrBreakEnabled | kAttrBreakDisabled); break;
        case 11: *attr = (*attr | kAttrBreakEnabled) & ~kAttrBreakDisabled; break;
        default: return 0;
    }
    // Any change made while the target runs goes to the comparators at once.
    if (s_.TargetRunning()) LiveUpdate();
    return result;
}

void* RunController::BreakFunc(std::uint16_t code, void* record, void* node) {
    // Returns the node to accept the call, or null to refuse it. Code 5 refuses kind 2 nodes.
    if (record) static_cast<AddressRecord*>(record)->errorAddress = 0;
    if (!node) return nullptr;
    auto flags = LoadField<std::uint32_t>(node, BreakpointNodeLayout::kFlags);
    auto address = LoadField<std::uint32_t>(node, BreakpointNodeLayout::kAddress);
    std::uint32_t* attr = nullptr;
    if (code != 5) {
        attr = AttrOf(address, false);
        if (!attr) return nullptr;
    }
    switch (code) {
        case 1:
        case 4:
            // One mark at a time: a breakpoint enabled again must not keep its disabled mark.
            *attr &= ~(kAttrBreakEnabled | kAttrBreakDisabled);
            *attr |= (flags & kEnabledFlag) ? kAttrBreakEnabled : kAttrBreakDisabled;
            break;
        case 2: *attr &= ~(kAttrBreakEnabled | kAttrBreakDisabled); break;
        case 5:
            if ((flags & kKindMask) == 2) return nullptr;
            break;
        default: break;
    }
    return node;
}

// ---- go, step, stop ----

bool RunController::Dead() const { return s_.SessionClosed() || s_.link().LinkFailed(); }

void RunController::LoadRegistersAfterHalt() { s_.LoadRegisters(); }

// Prepares and starts one run or step under the run lock, then polls with the lock taken only per
// poll.
void RunController::RunEngine(bool step) {
    Emulator& emu = s_.emulator();
    {
        std::lock_guard lock(s_.RunLock());
        userStop_ = false;
        // A stop that came first (it found no run to halt) keeps the target where it is.
        if (Dead() || stopRequested_) return;
        auto& image = s_.registers();
        lastPc_ = image[kR15];
        runLoopActive_ = true;

        ClearComparatorImage();
        std::vector<std::uint32_t> wanted;
        for (std::uint32_t p : pending_) {
            // A step leaves out the breakpoint at the current PC, so it can move off that
            // instruction.
            if (step && p == lastPc_) continue;
            if (!PlaceInComparator(p)) wanted.push_back(p);
        }
        ApplyWanted(wanted);
        SendComparators(false);

        // The register image reaches the target here.
        emu.WriteRegisters(1, 0, image.data());
        // Entries 13-20 (R13 through the special-register word) are sent again as a second block.
        // Bit 0 of the PC copy is set there, while the image keeps its PC as it was.
        std::uint32_t part1[8];
        std::copy(image.begin() + 13, image.begin() + 21, part1);
        part1[kR15 - 13] |= 1u;
        emu.WriteRegisters(1, 1, part1);
        emu.RunMode(true);
        if (step) {
            emu.Step();
            // Waits for the halt for at most ten status reads. A failed read ends the wait.
            for (int i = 0; i < kStatusReads; ++i) {
                std::uint32_t dhcsr = 0;
                if (!emu.ReadStatus(dhcsr) || (dhcsr & kDhcsrHalt)) break;
            }
        } else {
            emu.Run(0);
        }
    }

    while (runLoopActive_ && !Dead()) {
        // Stop has taken over. The loop only yields until Stop clears runLoopActive_.
        if (userStop_) {
            std::this_thread::yield();
            continue;
        }
        {
            std::lock_guard lock(s_.RunLock());
            if (userStop_ || !runLoopActive_) continue;
            std::uint32_t dhcsr = 0;
            bool read = emu.ReadStatus(dhcsr);
            emu.RunPoll();
            // A halt seen in the status ends the loop. A failed status read does not.
            if (read && (dhcsr & kDhcsrHalt)) runLoopActive_ = false;
        }
        if (!runLoopActive_ || Dead()) break;
        // Trace bytes are fetched while they keep coming (25 fetches at most)
        // and decoded; a full round goes on at once, since more are waiting.
        Trace& trace = *s_.services().trace;
        const bool tracing = trace.Capturing();
        if (tracing) {
            int fetches = 0;
            for (bool got = true; got && fetches < kTraceFetchesPerRound; ++fetches) got = trace.Fetch();
            trace.Decode();
            if (fetches == kTraceFetchesPerRound) continue;
        }
        // The host's poll function runs once per round that did not end on a full trace round.
        if (HostPollFn poll = s_.HostPollFunction()) poll(55, 483);
        std::this_thread::sleep_for(tracing ? kTracePollWait : kPollWait);
    }

    std::lock_guard lock(s_.RunLock());
    // What the instrument still holds of the trace is decoded after the halt.
    if (s_.options().functionSelect == 1) {
        Trace& trace = *s_.services().trace;
        for (int i = 0; i < kTraceFetchesAfterHalt && trace.Fetch(); ++i) {}
        trace.Decode();
    }
    // After a Stop, the registers were already loaded and the run state reset there, so this is
    // not done twice.
    if (!userStop_) {
        LoadRegistersAfterHalt();
        lastPc_ = s_.registers()[kR15];
        runLoopActive_ = false;
    }
    // The comparators on the target are cleared however the run ended.
    ClearComparatorImage();
    SendComparators(false);
    emu.RunMode(false);
    emu.RunPoll();
}

int RunController::CheckPc() {
    // Returns 2 when the PC is on no enabled execution breakpoint, and 1 to stop there. It returns
    // 0 to go on, after either decrementing a pass count (3 becomes 2) or passing the node's
    // command to the host.
    auto node = EnabledExecutionNodeAt(s_.registers()[kR15]);
    if (!node) return 2;
    if (node->passCount <= 1) {
        if (node->command && *node->command) {
            if (HostCallbackFn cb = s_.HostCallback()) cb(kCbBreakCommand, const_cast<char*>(node->command));
            return 0;
        }
        return 1;
    }
    SetPassCount(*node, node->passCount - 1);
    return 0;
}

void RunController::GoUntil(std::optional<std::uint32_t> until) {
    // A stop that came before the go is used up here, and the target stays where it is.
    if (stopRequested_) {
        stopRequested_ = false;
        return;
    }
    // The target resumes where the register image says, which the host may have moved.
    lastPc_ = s_.registers()[kR15];
    if (!lastCountSpecial_) {
        // Starting on a breakpoint steps off it first. The cache is cleared because the step may
        // have changed target memory.
        if (EnabledExecutionNodeAt(lastPc_)) {
            RunEngine(true);
            s_.cache().InvalidateAll();
        }
        Install();
    }
    // When the until address is itself a breakpoint, no temporary breakpoint is added. Each round
    // steps once and then runs until a breakpoint halts it.
    bool untilIsBreakpoint = until && EnabledExecutionNodeAt(*until);
    // Set once a breakpoint has let the run go on (pass count, command): the
    // next run steps off it first, or its comparator or BKPT would stop it at once.
    bool stepOff = false;
    while (!stopRequested_ && !Dead()) {
        bool onBreakpoint = stepOff && EnabledExecutionNodeAt(s_.registers()[kR15]).has_value();
        if (untilIsBreakpoint || countKind1_ || countKind2_ || onBreakpoint) {
            RunEngine(true);
            s_.cache().InvalidateAll();
            if (Dead()) break;
            if (CheckPc() == 1) break;
            if (until && s_.registers()[kR15] == *until) break;
            if (EnabledExecutionNodeAt(s_.registers()[kR15])) continue;
        }
        // With kind 1 or 2 nodes enabled, only single steps are made, each checked by CheckPc.
        if (countKind1_ || countKind2_) continue;
        if (until && !untilIsBreakpoint) {
            // The until address is pending only for this one run, and removed right after it, so
            // it never stays as a breakpoint.
            temporary_ = *until;
            AddPending(*until);
        }
        RunEngine(false);
        if (temporary_) {
            RemovePending(*temporary_);
            temporary_.reset();
        }
        if (Dead()) return;
        lastPc_ = s_.registers()[kR15];
        // Ends on 1 (stop here) or 2 (halted off any breakpoint, for example by Stop or at the
        // until address).
        if (CheckPc() != 0) break;
        stepOff = true;
    }
    Uninstall();
}

void RunController::Epilogue() {
    // Ends every go or step: stop request cleared, cache emptied, registers marked not loaded,
    // target marked not running.
    stopRequested_ = false;
    s_.cache().InvalidateAll();
    s_.SetRegistersLoaded(false);
    s_.SetTargetRunning(false);
    s_.emulator().RunPoll();
}

std::int32_t RunController::Stop() {
    // Returns 0 when nothing runs. Otherwise it returns 1.
    if (!s_.TargetRunning()) return 0;
    std::unique_lock lock(s_.RunLock());
    if (!runLoopActive_) {
        // Between runs, or before the first: the go returns instead of running on.
        stopRequested_ = true;
        return 1;
    }
    Emulator& emu = s_.emulator();
    userStop_ = true;
    emu.Halt();
    for (int i = 0; i < kStatusReads; ++i) {
        std::uint32_t dhcsr = 0;
        if (!emu.ReadStatus(dhcsr) || (dhcsr & kDhcsrHalt)) break;
    }
    // The registers are loaded here because RunEngine skips that when userStop_ is set.
    runLoopActive_ = false;
    LoadRegistersAfterHalt();
    ClearComparatorImage();
    SendComparators(false);
    lastPc_ = s_.registers()[kR15];
    emu.RunMode(false);
    // Set while the go is still inside its loop, so that it ends there instead of running on;
    // its epilogue clears it again, and the next go starts clean.
    stopRequested_ = true;
    // The lock is released before the wait, so the run loop can take it, see that the run has
    // ended and finish.
    lock.unlock();
    std::this_thread::sleep_for(kStopSettle);
    return 1;
}

// Code 1 stops, code 2 steps `count` times (0 counts as 1), code 3 goes until r->address, code 4
// goes on. Every code except a stop ends with Epilogue.
std::int32_t RunController::GoStep(std::uint16_t code, std::uint32_t count, void* record) {
    auto* r = static_cast<AddressRecord*>(record);
    switch (code) {
        case 1: {
            std::int32_t result = Stop();
            if (result == 1) s_.SetTargetRunning(false);
            if (s_.TargetRunning()) {
                s_.cache().InvalidateAll();
                s_.SetRegistersLoaded(false);
            }
            return result;
        }
        case 2:
            s_.SetTargetRunning(true);
            stopRequested_ = false;
            for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
                // Each step after the first clears the cache, since the step before it may have
                // changed target memory.
                if (i) s_.cache().InvalidateAll();
                RunEngine(true);
                if (stopRequested_ || Dead()) break;
            }
            Epilogue();
            return 0;
        case 3:
        case 4:
            if (r) r->errorAddress = 0;
            s_.SetTargetRunning(true);
            stopRequested_ = false;
            GoUntil(code == 3 && r ? std::optional<std::uint32_t>(r->address) : std::nullopt);
            Epilogue();
            return 0;
        default: return 0;
    }
}

}  // namespace quillon::arm
