#pragma once
// The register image and the register tree the host shows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "armdriver/host_abi.h"

namespace quillon::arm {

constexpr int kRegisterCount = 59;
using RegisterImage = std::array<std::uint32_t, kRegisterCount>;

// What the register tree shows and edits: a copy of the register image, then
// the ARM7 bank area (R8-R14 of User/System and FIQ, SPSR_fiq, then R13, R14
// and SPSR of IRQ, Supervisor, Abort and Undefined).
constexpr int kArm7Bank = kRegisterCount;
constexpr int kSavedCount = kRegisterCount + 27;
using SavedImage = std::array<std::uint32_t, kSavedCount>;

enum RegisterEntry : int {
    kR13 = 13,
    kR15 = 15,
    kXpsr = 16,
    kMsp = 17,
    kPsp = 18,
    kSpecial = 20,
    kS0 = 23,
    kFpscr = 55,
};
constexpr std::uint32_t kSpselBit = 1u << 25;  // CONTROL.SPSEL inside entry 20

// Which register view a core type uses.
enum class TreeKind { CortexM3, CortexM0, CortexM4, Arm7 };
TreeKind TreeKindOf(std::uint32_t coreType);

struct EventCounters {
    std::uint32_t cycles = 0;   // low 32 bits of CYCCNT
    std::uint64_t elapsed = 0;  // units of 10 ns
};

// Floating-point text of the tree: " 0.0", fixed or exponent form.
std::string FormatFloat(double value, bool single);

class RegisterTree {
public:
    void Build(TreeKind kind);
    TreeKind kind() const { return kind_; }
    RegisterTreeRecord* Record() { return &record_; }
    std::vector<TreeItem>& items() { return items_; }
    const std::vector<TreeGroup>& groups() const { return groups_; }

    // Fills one item from the saved image, updating its changed and redraw marks.
    static void Fill(TreeItem& item, const SavedImage& saved, const EventCounters& counters, std::uint32_t coreClock);
    static void FillArm7(TreeItem& item, const SavedImage& saved);
    // Applies an edit to the saved image. Returns the entry of an FPU
    // register that must go to the target (-1 none); false when refused.
    static bool Edit(const TreeItem& item, const void* newValue, SavedImage& saved, int& fpuEntry);
    static bool EditArm7(const TreeItem& item, const void* newValue, SavedImage& saved);

private:
    void Add(std::uint8_t group, std::uint8_t parent, std::uint8_t number, const std::string& name);
    void BuildArm7();

    TreeKind kind_ = TreeKind::CortexM3;
    std::vector<TreeGroup> groups_;
    std::vector<TreeItem> items_;
    RegisterTreeRecord record_{};
};

}  // namespace quillon::arm
