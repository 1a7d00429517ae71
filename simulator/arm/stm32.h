#pragma once
// A simulated STM32F103RC behind a debug port: a Cortex-M3 on Unicorn, 256
// KiB flash at 0x08000000 (aliased at 0), 48 KiB SRAM, RCC, GPIOA-C, AFIO and
// the flash controller, with the core debug registers and six FPB comparators.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct uc_struct;

namespace quillon::sim {

class ArmBoard;

struct ArmTargetConfig {
    std::uint32_t idcode = 0x1BA01477;
    std::uint32_t cpuid = 0x411FC231;
    bool corePresent = true;               // false: the debug port answers with no core behind it
    std::vector<std::uint8_t> flashImage;  // programmed at 0x08000000 at power-on
    // The box's hardware on the pins (waveform memory, clock select, keys); none: the pins are open.
    std::shared_ptr<ArmBoard> board;
    // The core runs its flash program from power-on, as on a box with no debugger attached.
    bool runAtPowerOn = false;
    // Test hook: every store to a peripheral register (address, the word written),
    // on the core's thread, before the peripheral acts on it.
    std::function<void(std::uint32_t, std::uint32_t)> peripheralWrite;
};

// Reads an ELF (its loadable segments inside flash) or a raw binary for flash.
// Nothing, with a reason, when the file cannot be read.
bool LoadFlashImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& error);

class Stm32Target {
public:
    static constexpr std::uint32_t kFlashBase = 0x08000000;
    static constexpr std::uint32_t kFlashSize = 256 * 1024;
    static constexpr std::uint32_t kSramBase = 0x20000000;
    static constexpr std::uint32_t kSramSize = 48 * 1024;
    static constexpr int kComparators = 6;

    explicit Stm32Target(ArmTargetConfig config);
    ~Stm32Target();
    Stm32Target(const Stm32Target&) = delete;
    Stm32Target& operator=(const Stm32Target&) = delete;

    bool ok() const { return uc_ != nullptr; }
    const ArmTargetConfig& config() const { return config_; }
    bool HasFpu() const { return (config_.cpuid & 0xF0) == 0x40; }

    std::uint32_t Dhcsr();
    bool Halted() const { return !running_; }

    // Reset with the core halted at its reset vector; 0 good.
    int ResetHalt();
    void ResetRun();
    void Run();
    void Step();
    void Halt();
    // Core clocks so far: one for each instruction executed (SysTick counts them).
    std::uint64_t Cycles();

    // Debugger access; the core is paused around it while it runs.
    void ReadMemory(std::uint32_t address, std::uint8_t* out, std::size_t n);
    void WriteMemory(std::uint32_t address, const std::uint8_t* data, std::size_t n);
    // Debug register selector numbering: 0-12 R0-R12, 13 SP, 14 LR, 15 PC,
    // 16 xPSR, 17 MSP, 18 PSP, 20 CONTROL/FAULTMASK/BASEPRI/PRIMASK.
    std::uint32_t ReadRegister(int selector);
    void WriteRegister(int selector, std::uint32_t value);
    // S0-S31 then FPSCR (storage on a core without FPU state in the emulator).
    std::uint32_t ReadFpu(int index);
    void WriteFpu(int index, std::uint32_t value);

    // FPB comparator words (bit 0 enable, bits 28:2 address, bits 31:30 halfword).
    void SetComparators(const std::vector<std::uint32_t>& words);

    void SaveRam(std::uint32_t address, std::uint16_t size);
    void RestoreRam(std::uint32_t address, std::uint16_t size);

    std::vector<std::uint8_t> FlashSnapshot();

    struct Impl;

private:
    void Pause(std::unique_lock<std::recursive_mutex>& lock);
    void Resume();
    void StartThread();
    void StopThread();
    void RunLoop();
    void ResetCore();
    void ResetPeripherals();
    void FlushCode(std::uint32_t address, std::size_t n);
    // Takes the exception the engine stopped for (or the fault it stopped with); false when there was none,
    // or when the core locked up.
    bool TakeException(int error);

    ArmTargetConfig config_;
    ::uc_struct* uc_ = nullptr;
    std::unique_ptr<Impl> impl_;
    std::recursive_mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    bool wantRunning_ = false;
    std::vector<std::pair<Impl*, std::uint32_t>> mmioUsers_;  // per mapped region: its base
    std::array<std::uint32_t, 33> fpu_{};
    std::vector<std::uint8_t> savedRam_;
    std::uint32_t savedRamAddress_ = 0;
};

}  // namespace quillon::sim
