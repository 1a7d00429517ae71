#include "simulator/arm/exceptions.h"

#include <unicorn/unicorn.h>

#include <algorithm>

namespace quillon::sim {

namespace {
constexpr std::uint32_t kIctr = 0xE000E004, kSysTickRegs = 0xE000E010, kNvic = 0xE000E100, kStir = 0xE000EF00;
constexpr std::uint32_t kIcsr = 0xE000ED04, kVtor = 0xE000ED08, kAircr = 0xE000ED0C, kCcr = 0xE000ED14,
                        kShpr = 0xE000ED18, kShcsr = 0xE000ED24, kCfsr = 0xE000ED28, kHfsr = 0xE000ED2C,
                        kMmfar = 0xE000ED34, kBfar = 0xE000ED38;
// Fault status bits.
constexpr std::uint32_t CFSR_IBUSERR = 1u << 8, CFSR_PRECISERR = 1u << 9, CFSR_BFARVALID = 1u << 15,
                        CFSR_UNDEFINSTR = 1u << 16, CFSR_INVSTATE = 1u << 17, CFSR_INVPC = 1u << 18;
constexpr std::uint32_t HFSR_FORCED = 1u << 30;
constexpr std::uint32_t CCR_STKALIGN = 1u << 9;
constexpr std::uint32_t kPriorityBits = 0xF0;  // the STM32F1 implements the top four bits

std::uint32_t Reg(uc_engine* uc, int reg) {
    std::uint32_t v = 0;
    uc_reg_read(uc, reg, &v);
    return v;
}
void SetReg(uc_engine* uc, int reg, std::uint32_t v) { uc_reg_write(uc, reg, &v); }
}  // namespace

void ExceptionModel::Reset(std::uint32_t cpuid) {
    pending_.fill(false);
    active_.fill(false);
    priority_.fill(0);
    enabled_.fill(false);
    pendingCount_ = 0;
    systickCtrl_ = systickLoad_ = systickVal_ = 0;
    systickPrescale_ = 0;
    vtor_ = prigroup_ = shcsr_ = cfsr_ = hfsr_ = bfar_ = mmfar_ = 0;
    // Revision 2 and later align the exception frame to eight bytes from reset.
    ccr_ = ((cpuid >> 20) & 0xF) >= 2 ? CCR_STKALIGN : 0;
}

bool ExceptionModel::Owns(std::uint32_t a) {
    return a == kIctr || (a >= kSysTickRegs && a < kSysTickRegs + 0x10) || (a >= kNvic && a < 0xE000E440) ||
        a == kStir || (a >= kIcsr && a <= kAircr) || (a >= kCcr && a <= kHfsr) || a == kMmfar || a == kBfar;
}

std::uint32_t ExceptionModel::Read(std::uint32_t a) {
    auto bits = [](auto& flags, std::size_t first) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 32 && first + i < flags.size(); ++i)
            if (flags[first + i]) v |= 1u << i;
        return v;
    };
    if (a == kIctr) return kExternal / 32 - 1;
    if (a == kSysTickRegs) {
        std::uint32_t v = systickCtrl_;
        systickCtrl_ &= ~(1u << 16);  // COUNTFLAG clears on read
        return v;
    }
    if (a == kSysTickRegs + 4) return systickLoad_;
    if (a == kSysTickRegs + 8) return systickVal_;
    if (a == kSysTickRegs + 12) return 0x40002328;  // TENMS for 9 MHz, reference clock present, skewed
    if (a >= kNvic && a < kNvic + 0x300) {
        std::uint32_t group = (a - kNvic) / 0x80, word = ((a - kNvic) % 0x80) / 4;
        if (word >= kExternal / 32) return 0;
        std::size_t first = 32 * word;
        switch (group) {
            case 0:
            case 1: return bits(enabled_, first);
            case 2:
            case 3: return bits(pending_, 16 + first);
            case 4: return bits(active_, 16 + first);
            default: return 0;
        }
    }
    if (a >= kNvic + 0x300 && a < kNvic + 0x340) {
        std::size_t e = 16 + (a - kNvic - 0x300);
        return std::uint32_t(priority_[e] | priority_[e + 1] << 8 | priority_[e + 2] << 16 | priority_[e + 3] << 24);
    }
    if (a == kIcsr) {
        std::uint32_t ipsr = Reg(uc_, UC_ARM_REG_IPSR) & 0x1FF;
        int activeCount = int(std::count(active_.begin(), active_.end(), true));
        int pending = HighestPending();
        bool external = std::any_of(pending_.begin() + 16, pending_.end(), [](bool p) { return p; });
        return ipsr | (activeCount <= 1 ? 1u << 11 : 0) | std::uint32_t(std::max(pending, 0)) << 12 |
            (external ? 1u << 22 : 0) | (Pending(kSysTick) ? 1u << 26 : 0) | (Pending(kPendSv) ? 1u << 28 : 0) |
            (Pending(kNmi) ? 1u << 31 : 0);
    }
    if (a == kVtor) return vtor_;
    if (a == kAircr) return 0xFA050000u | prigroup_ << 8;
    if (a == kCcr) return ccr_;
    if (a >= kShpr && a < kShpr + 12) {
        std::size_t e = 4 + (a - kShpr);
        return std::uint32_t(priority_[e] | priority_[e + 1] << 8 | priority_[e + 2] << 16 | priority_[e + 3] << 24);
    }
    if (a == kShcsr) {
        return (shcsr_ & 0x70000) | (active_[kMemManage] ? 1u : 0) | (active_[kBusFault] ? 2u : 0) |
            (active_[kUsageFault] ? 8u : 0) | (active_[kSvc] ? 0x80u : 0) | (active_[kPendSv] ? 0x400u : 0) |
            (active_[kSysTick] ? 0x800u : 0);
    }
    if (a == kCfsr) return cfsr_;
    if (a == kHfsr) return hfsr_;
    if (a == kMmfar) return mmfar_;
    if (a == kBfar) return bfar_;
    return 0;
}

void ExceptionModel::Write(std::uint32_t a, std::uint32_t v) {
    if (a == kSysTickRegs) {
        systickCtrl_ = (systickCtrl_ & (1u << 16)) | (v & 7);
    } else if (a == kSysTickRegs + 4) {
        systickLoad_ = v & 0xFFFFFF;
    } else if (a == kSysTickRegs + 8) {
        systickVal_ = 0;  // any write clears the counter and COUNTFLAG
        systickCtrl_ &= ~(1u << 16);
    } else if (a >= kNvic && a < kNvic + 0x300) {
        std::uint32_t group = (a - kNvic) / 0x80, word = ((a - kNvic) % 0x80) / 4;
        if (word >= kExternal / 32) return;
        for (std::size_t i = 0; i < 32; ++i) {
            if (!(v >> i & 1)) continue;
            std::size_t irq = 32 * word + i;
            switch (group) {
                case 0: enabled_[irq] = true; break;
                case 1: enabled_[irq] = false; break;
                case 2: SetPending(int(16 + irq), true); break;
                case 3: SetPending(int(16 + irq), false); break;
                default: break;
            }
        }
    } else if (a >= kNvic + 0x300 && a < kNvic + 0x340) {
        std::size_t e = 16 + (a - kNvic - 0x300);
        for (std::size_t i = 0; i < 4; ++i) priority_[e + i] = std::uint8_t((v >> (8 * i)) & kPriorityBits);
    } else if (a == kStir) {
        if ((v & 0x1FF) < kExternal) SetPending(int(16 + (v & 0x1FF)), true);
    } else if (a == kIcsr) {
        if (v & (1u << 31)) SetPending(kNmi, true);
        if (v & (1u << 28)) SetPending(kPendSv, true);
        else if (v & (1u << 27)) SetPending(kPendSv, false);
        if (v & (1u << 26)) SetPending(kSysTick, true);
        else if (v & (1u << 25)) SetPending(kSysTick, false);
    } else if (a == kVtor) {
        vtor_ = v & 0x3FFFFF80;
    } else if (a == kAircr) {
        if ((v >> 16) == 0x05FA) prigroup_ = (v >> 8) & 7;
    } else if (a == kCcr) {
        ccr_ = v & 0x31B;
    } else if (a >= kShpr && a < kShpr + 12) {
        std::size_t e = 4 + (a - kShpr);
        for (std::size_t i = 0; i < 4; ++i) priority_[e + i] = std::uint8_t((v >> (8 * i)) & kPriorityBits);
    } else if (a == kShcsr) {
        shcsr_ = v & 0x70000;
    } else if (a == kCfsr) {
        cfsr_ &= ~v;
    } else if (a == kHfsr) {
        hfsr_ &= ~v;
    } else if (a == kMmfar) {
        mmfar_ = v;
    } else if (a == kBfar) {
        bfar_ = v;
    }
}

int ExceptionModel::Priority(int e) const {
    if (e == kNmi) return -2;
    if (e == kHardFault) return -1;
    return priority_[std::size_t(e)];
}

int ExceptionModel::GroupPriority(int p) const {
    if (p < 0) return p;
    return p & ~((2 << prigroup_) - 1) & 0xFF;
}

int ExceptionModel::ExecutionPriority() {
    int prio = 256;
    for (std::size_t e = 2; e < kCount; ++e)
        if (active_[e]) prio = std::min(prio, GroupPriority(Priority(int(e))));
    std::uint32_t basepri = Reg(uc_, UC_ARM_REG_BASEPRI) & kPriorityBits;
    if (basepri != 0) prio = std::min(prio, GroupPriority(int(basepri)));
    if (Reg(uc_, UC_ARM_REG_PRIMASK) & 1) prio = std::min(prio, 0);
    if (Reg(uc_, UC_ARM_REG_FAULTMASK) & 1) prio = std::min(prio, -1);
    return prio;
}

bool ExceptionModel::Enabled(int e) const {
    if (e >= 16) return enabled_[std::size_t(e - 16)];
    if (e >= kMemManage && e <= kUsageFault) return shcsr_ >> (16 + (e - kMemManage)) & 1;
    return true;
}

int ExceptionModel::HighestPending() const {
    int best = -1;
    for (std::size_t e = 2; e < kCount; ++e) {
        if (!pending_[e] || !Enabled(int(e))) continue;
        if (best < 0 || Priority(int(e)) < Priority(best)) best = int(e);
    }
    return best;
}

void ExceptionModel::SetPending(int e, bool pending) {
    if (pending_[std::size_t(e)] == pending) return;
    pending_[std::size_t(e)] = pending;
    pendingCount_ += pending ? 1 : -1;
}

bool ExceptionModel::Due() {
    if (pendingCount_ == 0) return false;
    int e = HighestPending();
    return e > 0 && GroupPriority(Priority(e)) < ExecutionPriority();
}

void ExceptionModel::TakeDue() {
    if (!Due()) return;
    Enter(HighestPending(), Reg(uc_, UC_ARM_REG_PC));
}

std::uint32_t ExceptionModel::ReadWord(std::uint32_t address) {
    std::uint32_t v = 0;
    uc_mem_read(uc_, address, &v, 4);
    return v;
}

void ExceptionModel::WriteWord(std::uint32_t address, std::uint32_t value) { uc_mem_write(uc_, address, &value, 4); }

void ExceptionModel::Enter(int e, std::uint32_t returnAddress) {
    std::uint32_t xpsr = Reg(uc_, UC_ARM_REG_XPSR), control = Reg(uc_, UC_ARM_REG_CONTROL);
    bool handler = (xpsr & 0x1FF) != 0;
    bool onPsp = !handler && (control & 2);
    int spReg = onPsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
    std::uint32_t sp = Reg(uc_, spReg);
    bool align = ccr_ & CCR_STKALIGN;
    std::uint32_t realigned = align ? (sp >> 2) & 1 : 0;
    std::uint32_t frame = (sp - 0x20) & (align ? ~7u : ~3u);
    const int saved[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i) WriteWord(frame + 4 * std::uint32_t(i), Reg(uc_, saved[i]));
    WriteWord(frame + 24, returnAddress & ~1u);
    WriteWord(frame + 28, (xpsr & ~(1u << 9)) | realigned << 9);
    SetReg(uc_, spReg, frame);
    // Leave the process stack while still in thread mode, so the engine banks the stack pointers itself.
    if (control & 2) SetReg(uc_, UC_ARM_REG_CONTROL, control & ~2u);
    SetReg(uc_, UC_ARM_REG_XPSR, (xpsr & 0xF8000000) | 1u << 24 | std::uint32_t(e));
    SetReg(uc_, UC_ARM_REG_LR, handler ? 0xFFFFFFF1 : onPsp ? 0xFFFFFFFD : 0xFFFFFFF9);
    SetReg(uc_, UC_ARM_REG_PC, ReadWord(vtor_ + 4 * std::uint32_t(e)) & ~1u);
    SetPending(e, false);
    active_[std::size_t(e)] = true;
}

bool ExceptionModel::Return(std::uint32_t excReturn) {
    std::uint32_t ipsr = Reg(uc_, UC_ARM_REG_IPSR) & 0x1FF;
    if (excReturn != 0xFFFFFFF1 && excReturn != 0xFFFFFFF9 && excReturn != 0xFFFFFFFD) {
        cfsr_ |= CFSR_INVPC;
        return Fault(kUsageFault, excReturn);
    }
    active_[ipsr] = false;
    bool onPsp = excReturn == 0xFFFFFFFD;
    int spReg = onPsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
    std::uint32_t frame = Reg(uc_, spReg);
    std::uint32_t words[8];
    for (int i = 0; i < 8; ++i) words[i] = ReadWord(frame + 4 * std::uint32_t(i));
    SetReg(uc_, spReg, frame + 0x20 + ((words[7] >> 9) & 1) * 4);
    std::uint32_t xpsr = words[7] & ~(1u << 9);
    if (excReturn != 0xFFFFFFF1) xpsr &= ~0x1FFu;  // back to thread mode
    SetReg(uc_, UC_ARM_REG_XPSR, xpsr);
    if (onPsp) SetReg(uc_, UC_ARM_REG_CONTROL, Reg(uc_, UC_ARM_REG_CONTROL) | 2u);
    const int restored[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i) SetReg(uc_, restored[i], words[i]);
    SetReg(uc_, UC_ARM_REG_PC, words[6] & ~1u);
    return true;
}

bool ExceptionModel::Fault(int kind, std::uint32_t returnAddress) {
    int e = kind;
    int current = ExecutionPriority();
    if (!Enabled(kind) || GroupPriority(Priority(kind)) >= current) {
        if (current <= -1) return false;  // a fault in HardFault or NMI: lock-up
        hfsr_ |= HFSR_FORCED;
        e = kHardFault;
    }
    Enter(e, returnAddress);
    return true;
}

bool ExceptionModel::Svc(std::uint32_t returnAddress) {
    if (GroupPriority(Priority(kSvc)) < ExecutionPriority()) {
        Enter(kSvc, returnAddress);
        return true;
    }
    // An SVCall that may not preempt escalates.
    if (ExecutionPriority() <= -1) return false;
    hfsr_ |= HFSR_FORCED;
    Enter(kHardFault, returnAddress);
    return true;
}

bool ExceptionModel::BranchToInvalid(std::uint32_t pc) {
    bool handler = (Reg(uc_, UC_ARM_REG_IPSR) & 0x1FF) != 0;
    if (handler && pc >= 0xFFFFFFF0) return Return(pc | 1);
    cfsr_ |= pc >= 0xFFFFFFF0 ? CFSR_INVSTATE : CFSR_IBUSERR;
    return Fault(pc >= 0xFFFFFFF0 ? kUsageFault : kBusFault, pc);
}

bool ExceptionModel::UndefinedInstruction(std::uint32_t pc) {
    cfsr_ |= CFSR_UNDEFINSTR;
    return Fault(kUsageFault, pc);
}

bool ExceptionModel::BadAccess(std::uint32_t pc, std::uint32_t address, bool fetch) {
    if (fetch) {
        cfsr_ |= CFSR_IBUSERR;
    } else {
        cfsr_ |= CFSR_PRECISERR | CFSR_BFARVALID;
        bfar_ = address;
    }
    return Fault(kBusFault, pc);
}

void ExceptionModel::TickSysTick() {
    if (!(systickCtrl_ & 4) && ++systickPrescale_ < 8) return;  // the reference clock is the core clock / 8
    systickPrescale_ = 0;
    if (systickVal_ == 0) {
        systickVal_ = systickLoad_;
    } else if (--systickVal_ == 0) {
        systickCtrl_ |= 1u << 16;
        if (systickCtrl_ & 2) SetPending(kSysTick, true);
    }
}

bool ExceptionModel::Idle() {
    if (Due()) return true;
    if ((systickCtrl_ & 3) != 3 || systickLoad_ == 0) return false;
    // Sleep until the counter next reaches zero.
    std::uint64_t clocks = systickVal_ == 0 ? std::uint64_t(systickLoad_) + 1 : systickVal_;
    cycles_ += clocks * ((systickCtrl_ & 4) ? 1 : 8);
    systickVal_ = 0;
    systickCtrl_ |= 1u << 16;
    SetPending(kSysTick, true);
    return true;
}

}  // namespace quillon::sim
