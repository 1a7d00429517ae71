#pragma once
// Run control and breakpoints: go, step and stop for the host, and the
// host's execution breakpoints carried into the core's comparators or, when
// those run out or cannot reach an address, written into memory as BKPT
// instructions (0xBE00) that the host never sees.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "armdriver/services.h"

namespace quillon::arm {

class Session;

constexpr std::uint16_t kBkptHalfword = 0xBE00;
constexpr std::size_t kMaxBreakpoints = 1024;

// One comparator word for a breakpoint address: (A & 0x1FFFFFFC) | 1 and the
// halfword bit (0x40000000 lower, 0x80000000 upper).
std::uint32_t ComparatorWord(std::uint32_t address);

class RunController : public RunControl {
public:
    explicit RunController(Session& session);

    // ---- the run-control service ----
    void ResetBookkeeping() override;
    void RemoveSoftwareBreakpoints() override;
    void ClearPendingHardware() override;
    void PatchBlock(std::uint32_t start, std::uint8_t* data, std::size_t length) override;
    std::uint32_t BpInfo(std::uint16_t code, void* address) override;
    void* BreakFunc(std::uint16_t code, void* record, void* node) override;
    std::int32_t GoStep(std::uint16_t code, std::uint32_t count, void* record) override;
    std::int32_t HistFunc(std::uint32_t) override { return 0; }

    // ---- for tests and benchmarks ----
    const std::vector<std::uint32_t>& Pending() const { return pending_; }
    const std::vector<std::uint32_t>& ComparatorImage() const { return comparators_; }
    struct Applied {
        std::uint32_t address;
        std::uint16_t original;
    };
    std::vector<Applied> AppliedBreakpoints() const {
        std::lock_guard lock(appliedLock_);
        return applied_;
    }
    std::uint32_t LastPc() const { return lastPc_; }

private:
    // A host breakpoint node, read from the host's list.
    struct Node {
        void* raw;
        std::uint32_t kind;
        bool enabled;
        std::uint32_t address;
        std::uint32_t passCount;
        const char* command;
    };
    std::vector<Node> Nodes() const;
    std::optional<Node> EnabledExecutionNodeAt(std::uint32_t address) const;
    void SetPassCount(const Node& node, std::uint32_t count);

    // Go and step.
    std::int32_t Stop();
    void GoUntil(std::optional<std::uint32_t> until);
    // One run or one step of the target, from set-up to the halt.
    void RunEngine(bool step);
    void Epilogue();
    // 0 keep running, 1 stop at a breakpoint, 2 stop (no breakpoint here).
    int CheckPc();
    void CountNodes();
    void Install();
    void Uninstall();
    void AddPending(std::uint32_t address);
    void RemovePending(std::uint32_t address);
    bool Dead() const;

    // Breakpoints.
    bool InFlashRange(std::uint32_t address, int* slot = nullptr) const;
    bool PlaceInComparator(std::uint32_t address);
    void SendComparators(bool live);
    void ClearComparatorImage();
    struct Work {
        std::uint32_t address;
        std::uint16_t original;
        bool insert;
        bool done;
        bool skipped;  // not touched this time (ignored, or the memory refused it)
    };
    // Brings memory to the wanted list; `wanted` becomes the applied list.
    void ApplyWorkList(std::vector<Work>& work);
    void ApplyWanted(const std::vector<std::uint32_t>& wanted);
    std::string OverflowWarning(const std::vector<std::uint32_t>& addresses, std::size_t from) const;
    void LiveUpdate();
    std::uint32_t* AttrOf(std::uint32_t address, bool create) const;
    void LoadRegistersAfterHalt();

    Session& s_;

    std::vector<std::uint32_t> pending_;
    std::vector<std::uint32_t> comparators_;
    // Read by the memory path on the host's threads while a run sets breakpoints.
    mutable std::mutex appliedLock_;
    std::vector<Applied> applied_;
    std::optional<std::uint32_t> temporary_;

    std::atomic<bool> runLoopActive_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> userStop_{false};
    std::uint32_t lastPc_ = 0;
    bool installed_ = false;
    int countExecution_ = 0, countKind1_ = 0, countKind2_ = 0;
    bool lastCountSpecial_ = false;  // the last count found kind-1 or kind-2 nodes
};

}  // namespace quillon::arm
