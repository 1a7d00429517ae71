#pragma once
// The Cortex-M3 exception model the emulator lacks: SysTick, the NVIC's
// enable, pending, active and priority registers for the external
// interrupts, the SCB's exception registers (ICSR, VTOR, AIRCR, SHPR, SHCSR,
// CFSR, HFSR, BFAR, CCR), and the architectural exception entry (eight-word
// frame, vector fetch through VTOR, LR = EXC_RETURN) and return.
//
// Time is the core clock, one tick per executed instruction.
#include <array>
#include <cstdint>

struct uc_struct;

namespace quillon::sim {

class ExceptionModel {
public:
    static constexpr int kExternal = 64;  // interrupt lines the NVIC decodes (the STM32F103RC wires 60)
    enum : int {
        kNmi = 2,
        kHardFault = 3,
        kMemManage = 4,
        kBusFault = 5,
        kUsageFault = 6,
        kSvc = 11,
        kPendSv = 14,
        kSysTick = 15
    };

    explicit ExceptionModel(uc_struct* uc) : uc_(uc) {}
    void Reset(std::uint32_t cpuid);

    // The system control space registers this model answers.
    static bool Owns(std::uint32_t address);
    std::uint32_t Read(std::uint32_t address);
    void Write(std::uint32_t address, std::uint32_t value);

    // Before an instruction: true when an exception preempts it. Cheap while nothing is pending.
    bool Due();
    // The instruction runs: one clock for SysTick and the cycle count.
    void Tick() {
        ++cycles_;
        if (systickCtrl_ & 1) TickSysTick();
    }
    std::uint64_t cycles() const { return cycles_; }

    // Taken outside the emulator run (registers and memory through the engine):
    // the highest pending exception that may preempt.
    // Those that fault answer false when the core locks up instead (a fault
    // while HardFault or NMI runs), which halts it.
    void TakeDue();
    bool Svc(std::uint32_t returnAddress);
    // A branch to an address the core cannot fetch from: an exception
    // return in handler mode, a fault otherwise.
    bool BranchToInvalid(std::uint32_t pc);
    bool UndefinedInstruction(std::uint32_t pc);
    bool BadAccess(std::uint32_t pc, std::uint32_t address, bool fetch);
    // The core waits for an interrupt: the time until SysTick's next one
    // passes at once; false when nothing could ever wake it.
    bool Idle();

private:
    int Priority(int exception) const;  // -3..255
    int GroupPriority(int priority) const;
    int ExecutionPriority();
    int HighestPending() const;
    bool Enabled(int exception) const;
    void SetPending(int exception, bool pending);
    bool Pending(int exception) const { return pending_[std::size_t(exception)]; }
    void Enter(int exception, std::uint32_t returnAddress);
    bool Return(std::uint32_t excReturn);
    // A fault of the given kind (MemManage, BusFault, UsageFault), or HardFault when it is not enabled or may not preempt.
    bool Fault(int kind, std::uint32_t returnAddress);
    void TickSysTick();
    std::uint32_t ReadWord(std::uint32_t address);
    void WriteWord(std::uint32_t address, std::uint32_t value);

    uc_struct* uc_;
    static constexpr std::size_t kCount = 16 + kExternal;
    std::array<bool, kCount> pending_{}, active_{};
    std::array<std::uint8_t, kCount> priority_{};
    std::array<bool, kExternal> enabled_{};
    int pendingCount_ = 0;
    std::uint64_t cycles_ = 0;
    std::uint32_t systickCtrl_ = 0, systickLoad_ = 0, systickVal_ = 0;
    int systickPrescale_ = 0;
    std::uint32_t vtor_ = 0, prigroup_ = 0, ccr_ = 0, shcsr_ = 0, cfsr_ = 0, hfsr_ = 0, bfar_ = 0, mmfar_ = 0;
};

}  // namespace quillon::sim
