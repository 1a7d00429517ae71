#include "simulator/arm/stm32.h"

#include <unicorn/unicorn.h>

#include "simulator/arm/board.h"
#include "simulator/arm/exceptions.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace quillon::sim {

namespace {
constexpr std::uint32_t kRcc = 0x40021000, kGpioA = 0x40010800, kGpioB = 0x40010C00, kGpioC = 0x40011000,
                        kAfio = 0x40010000, kFpec = 0x40022000, kIwdg = 0x40003000;
constexpr std::uint32_t kDwt = 0xE0001000, kFpb = 0xE0002000, kScs = 0xE000E000;
constexpr std::uint32_t kCpuidAddress = 0xE000ED00, kDhcsrAddress = 0xE000EDF0;
// DFSR: why the core last halted (write 1 to clear).
constexpr std::uint32_t kDfsrAddress = 0xE000ED30;
constexpr std::uint32_t DFSR_HALTED = 1, DFSR_BKPT = 1 << 1, DFSR_VCATCH = 1 << 3;
// The emulator reports a BKPT instruction as this interrupt number.
constexpr std::uint32_t kBkptInterrupt = 7;
// Interrupt numbers of the exceptions the core takes itself: an undefined
// instruction, SVC, and a fetch from where no code can be (an exception
// return is a branch to such an address).
constexpr std::uint32_t kUndefinedInterrupt = 1, kSvcInterrupt = 2, kFetchInterrupt = 3;
constexpr std::uint32_t kKey1 = 0x45670123, kKey2 = 0xCDEF89AB;
// FLASH_OBR of a part whose option bytes are erased: software watchdog, no read protection.
constexpr std::uint32_t kObrErased = 0x03FFFFFC;
// IWDG_KR keys: write access to PR and RLR, reload, start.
constexpr std::uint32_t kIwdgAccess = 0x5555, kIwdgReload = 0xAAAA, kIwdgStart = 0xCCCC;
constexpr std::uint32_t kPageBytes = 2048;
// FPEC bits.
constexpr std::uint32_t SR_BSY = 1, SR_PGERR = 1 << 2, SR_WRPRTERR = 1 << 4, SR_EOP = 1 << 5;
constexpr std::uint32_t CR_PG = 1, CR_PER = 1 << 1, CR_MER = 1 << 2, CR_STRT = 1 << 6, CR_LOCK = 1 << 7,
                        CR_OPTWRE = 1 << 9;

struct Region {
    std::uint32_t base;
    std::uint32_t size;
};
constexpr Region kMmio[] = {{kAfio, 0x400}, {kGpioA, 0x400}, {kGpioB, 0x400}, {kGpioC, 0x400}, {kRcc, 0x400},
                            {kFpec, 0x400}, {kDwt, 0x400},   {kFpb, 0x400},   {kScs, 0x1000},  {kIwdg, 0x400}};
constexpr std::size_t kMmioCount = sizeof(kMmio) / sizeof(kMmio[0]);
}  // namespace

struct Stm32Target::Impl {
    Stm32Target* owner = nullptr;
    alignas(4096) std::array<std::uint8_t, kFlashSize> flash{};
    std::map<std::uint32_t, std::uint32_t> regs;
    int keyStage = 0;
    int optKeyStage = 0;
    bool keyLockout = false;  // a wrong key: no unlocking until the next reset
    bool iwdgAccess = false;  // PR and RLR take writes after the access key
    bool iwdgRunning = false;
    std::vector<std::uint32_t> comparatorAddresses;
    std::atomic<bool> halted{true};
    std::atomic<std::uint32_t> dfsr{0};
    bool stopHit = false;
    std::unique_ptr<ExceptionModel> exceptions;  // made with the engine
    // Why the engine stopped for the exception model, handled once the run has returned.
    enum class Event { None, Due, Svc, Fetch, Undefined, BadAccess } event = Event::None;
    std::uint32_t badAddress = 0;
    bool badFetch = false;
    bool stepping = false;
    int stepSeen = 0;
    // A store that the flash controller refused: the old bytes go back once it has landed.
    struct Restore {
        std::uint32_t offset;
        std::array<std::uint8_t, 8> bytes;
        int size;
    };
    std::vector<Restore> restores;
    std::uint32_t dirtyLow = ~0u, dirtyHigh = 0;

    void ResetRegs() {
        regs.clear();
        regs[kRcc + 0x00] = 0x00000083;  // HSION, HSIRDY
        for (std::uint32_t g : {kGpioA, kGpioB, kGpioC}) {
            regs[g + 0x00] = 0x44444444;
            regs[g + 0x04] = 0x44444444;
        }
        regs[kFpec + 0x10] = CR_LOCK;
        regs[kFpec + 0x1C] = kObrErased;
        regs[kFpec + 0x20] = 0xFFFFFFFF;  // WRPR: nothing write-protected
        keyStage = 0;
        optKeyStage = 0;
        keyLockout = false;
        regs[kIwdg + 0x08] = 0xFFF;  // RLR
        iwdgAccess = false;
        iwdgRunning = false;
        regs[kFpb + 0x00] = (kComparators << 4) | 0x40000000;             // FP_CTRL: NUM_CODE, revision
        for (std::uint32_t g : {kGpioA, kGpioB, kGpioC}) PortChanged(g);  // every pin an input again
    }

    // C_DEBUGEN and S_REGRDY always; C_HALT and S_HALT while halted.
    std::uint32_t DhcsrValue() const { return halted ? 0x00030003u : 0x00010001u; }

    static bool IsGpio(std::uint32_t a) {
        return (a >= kGpioA && a < kGpioA + 0x400) || (a >= kGpioB && a < kGpioB + 0x400) ||
            (a >= kGpioC && a < kGpioC + 0x400);
    }

    std::uint32_t Read32(std::uint32_t a) {
        a &= ~3u;
        ApplyRestores();
        if (a == kCpuidAddress) return owner->config_.cpuid;
        if (a == kDhcsrAddress) return DhcsrValue();
        if (a == kDfsrAddress) return dfsr;
        if (exceptions && ExceptionModel::Owns(a)) return exceptions->Read(a);
        if (IsGpio(a) && (a & 0x3FF) == 0x08) return InputLevels(a & ~0x3FFu);
        if (a == kFpec + 0x0C) return regs[a] & ~SR_BSY;
        auto it = regs.find(a);
        return it == regs.end() ? 0 : it->second;
    }

    static int PortOf(std::uint32_t gpioBase) { return int((gpioBase - kGpioA) / 0x400); }

    // Lines the box drives read as it drives them; the others follow the
    // output register (an output reads back its level, an input with pull its pull).
    std::uint32_t InputLevels(std::uint32_t gpioBase) {
        std::uint32_t levels = regs[gpioBase + 0x0C] & 0xFFFF;
        if (const auto& board = owner->config_.board) {
            ArmBoard::Drive d = board->BoxDrive(PortOf(gpioBase));
            levels = (levels & ~std::uint32_t(d.mask)) | (d.levels & d.mask);
        }
        return levels;
    }

    // Tells the box what a port now drives: the output register on the pins whose mode is an output.
    void PortChanged(std::uint32_t gpioBase) {
        const auto& board = owner->config_.board;
        if (!board) return;
        std::uint64_t config = std::uint64_t(regs[gpioBase + 0x04]) << 32 | regs[gpioBase + 0x00];
        std::uint16_t outputs = 0;
        for (int pin = 0; pin < 16; ++pin)
            if ((config >> (4 * pin)) & 3) outputs |= std::uint16_t(1u << pin);  // MODE != 00: output
        board->PortDriven(PortOf(gpioBase), std::uint16_t(regs[gpioBase + 0x0C]), outputs);
    }

    void Write32(std::uint32_t a, std::uint32_t v) {
        a &= ~3u;
        if (owner->config_.peripheralWrite && a >= 0x40000000 && a < 0x60000000) owner->config_.peripheralWrite(a, v);
        if (exceptions && ExceptionModel::Owns(a)) {
            exceptions->Write(a, v);
            return;
        }
        if (IsGpio(a)) {
            WriteGpio(a, v);
        } else if (a == kRcc + 0x00) {
            // Oscillators and the PLL are ready as soon as they are switched on.
            v &= ~((1u << 1) | (1u << 17) | (1u << 25));
            if (v & 1) v |= 1u << 1;
            if (v & (1u << 16)) v |= 1u << 17;
            if (v & (1u << 24)) v |= 1u << 25;
            regs[a] = v;
        } else if (a == kRcc + 0x04) {
            regs[a] = (v & ~0xCu) | ((v & 3u) << 2);  // SWS follows SW
        } else if (a == kFpec + 0x04) {               // KEYR
            std::uint32_t& cr = regs[kFpec + 0x10];
            if (keyLockout) return;
            if (keyStage == 0 && v == kKey1) keyStage = 1;
            else if (keyStage == 1 && v == kKey2) {
                keyStage = 0;
                cr &= ~CR_LOCK;
            } else {
                keyStage = 0;
                keyLockout = true;
                cr |= CR_LOCK;  // a wrong key locks the controller until reset
            }
        } else if (a == kFpec + 0x08) {  // OPTKEYR: the same keys open the option bytes to writes
            if (optKeyStage == 0 && v == kKey1) optKeyStage = 1;
            else if (optKeyStage == 1 && v == kKey2) {
                optKeyStage = 0;
                if (!(regs[kFpec + 0x10] & CR_LOCK)) regs[kFpec + 0x10] |= CR_OPTWRE;
            } else {
                optKeyStage = 0;
            }
        } else if (a == kFpec + 0x1C || a == kFpec + 0x20) {
            // OBR and WRPR are loaded from the option bytes at reset; the core only reads them.
        } else if (a == kIwdg + 0x00) {  // KR
            v &= 0xFFFF;
            iwdgAccess = v == kIwdgAccess;
            if (v == kIwdgStart) iwdgRunning = true;
            if (v == kIwdgReload || v == kIwdgStart) regs[kIwdg + 0x0C] = 0;
        } else if (a == kIwdg + 0x04 || a == kIwdg + 0x08) {  // PR, RLR
            if (iwdgAccess) regs[a] = v & (a == kIwdg + 0x04 ? 7u : 0xFFFu);
        } else if (a == kIwdg + 0x0C) {
            // SR is read-only.
        } else if (a == kFpec + 0x0C) {  // SR: write 1 to clear
            regs[a] &= ~(v & (SR_PGERR | SR_WRPRTERR | SR_EOP));
        } else if (a == kFpec + 0x10) {  // CR
            std::uint32_t& cr = regs[a];
            if (cr & CR_LOCK) {
                cr |= v & CR_LOCK;
                return;
            }
            // OPTWRE is set only by the option key sequence; writing 0 clears it.
            cr = (v & ~(CR_STRT | CR_OPTWRE)) | (cr & v & CR_OPTWRE);
            if (v & CR_STRT) {
                if (v & CR_MER) {
                    flash.fill(0xFF);
                    MarkDirty(0, kFlashSize);
                    regs[kFpec + 0x0C] |= SR_EOP;
                } else if (v & CR_PER) {
                    std::uint32_t ar = regs[kFpec + 0x14];
                    std::uint32_t off = ar - kFlashBase;
                    if (ar >= kFlashBase && off < kFlashSize) {
                        off &= ~(kPageBytes - 1);
                        std::fill_n(flash.begin() + off, kPageBytes, 0xFF);
                        MarkDirty(off, kPageBytes);
                        regs[kFpec + 0x0C] |= SR_EOP;
                    } else {
                        regs[kFpec + 0x0C] |= SR_WRPRTERR;
                    }
                }
            }
        } else if (a == kDfsrAddress) {
            dfsr &= ~v;
        } else if (a == kFpb + 0x00) {
            regs[a] = (regs[a] & ~1u) | (v & 1u);
        } else {
            regs[a] = v;
        }
    }

    void WriteGpio(std::uint32_t a, std::uint32_t v) {
        std::uint32_t base = a & ~0x3FFu;
        std::uint32_t& odr = regs[base + 0x0C];
        switch (a & 0x3FF) {
            case 0x08:  // IDR is read-only
                return;
            case 0x0C: odr = v & 0xFFFF; break;
            case 0x10:  // BSRR: a set wins over a reset of the same line
                odr = ((odr & ~(v >> 16)) | (v & 0xFFFF)) & 0xFFFF;
                break;
            case 0x14: odr &= ~(v & 0xFFFF); break;
            default: regs[a] = v; break;
        }
        PortChanged(base);
    }

    void MarkDirty(std::uint32_t off, std::uint32_t n) {
        dirtyLow = std::min(dirtyLow, off);
        dirtyHigh = std::max(dirtyHigh, off + n);
    }

    // A halfword programmed through the flash controller: lands only on
    // erased flash with PG set and the controller unlocked.
    bool ProgramAllowed(std::uint32_t off, int size, std::uint32_t value) {
        std::uint32_t cr = regs[kFpec + 0x10];
        if ((cr & CR_LOCK) || !(cr & CR_PG) || size != 2 || (off & 1)) {
            regs[kFpec + 0x0C] |= SR_PGERR;
            return false;
        }
        std::uint16_t old = std::uint16_t(flash[off] | flash[off + 1] << 8);
        if (old != 0xFFFF && value != 0) {
            regs[kFpec + 0x0C] |= SR_PGERR;
            return false;
        }
        regs[kFpec + 0x0C] |= SR_EOP;
        MarkDirty(off, 2);
        return true;
    }

    void ApplyRestores() {
        for (const auto& r : restores) std::memcpy(flash.data() + r.offset, r.bytes.data(), std::size_t(r.size));
        restores.clear();
    }
};

namespace {
using Impl = Stm32Target::Impl;

std::uint64_t MmioRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    auto* r = static_cast<std::pair<Impl*, std::uint32_t>*>(user);
    std::uint32_t a = r->second + std::uint32_t(offset);
    std::uint32_t w = r->first->Read32(a);
    w >>= 8 * (a & 3);
    return size >= 4 ? w : w & ((1u << (8 * size)) - 1);
}

void MmioWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    auto* r = static_cast<std::pair<Impl*, std::uint32_t>*>(user);
    std::uint32_t a = r->second + std::uint32_t(offset);
    std::uint32_t v = std::uint32_t(value);
    if (size < 4) {
        std::uint32_t shift = 8 * (a & 3), mask = ((1u << (8 * size)) - 1) << shift;
        v = (r->first->Read32(a) & ~mask) | ((v << shift) & mask);
    }
    r->first->Write32(a, v);
}

void FlashWriteHook(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void* user) {
    auto* impl = static_cast<Impl*>(user);
    constexpr std::uint32_t kBase = Stm32Target::kFlashBase, kSize = Stm32Target::kFlashSize;
    std::uint32_t off = std::uint32_t(address >= kBase ? address - kBase : address);
    if (off + std::uint32_t(size) > kSize) return;
    impl->ApplyRestores();
    if (!impl->ProgramAllowed(off, size, std::uint32_t(value))) {
        Impl::Restore r{off, {}, size};
        std::memcpy(r.bytes.data(), impl->flash.data() + off, std::size_t(size));
        impl->restores.push_back(r);
    }
}

void InterruptHook(uc_engine* uc, std::uint32_t intno, void* user) {
    // BKPT halts the core in debug state with PC on the BKPT (a debug event,
    // not an exception); so does any exception the core model does not take.
    // SVC, undefined instructions and bad fetches are exceptions the core
    // takes once the run has returned.
    auto* impl = static_cast<Impl*>(user);
    if (intno == kSvcInterrupt) {
        impl->event = Impl::Event::Svc;
    } else if (intno == kUndefinedInterrupt) {
        impl->event = Impl::Event::Undefined;
    } else if (intno == kFetchInterrupt) {
        impl->event = Impl::Event::Fetch;
    } else {
        if (intno == kBkptInterrupt) impl->dfsr |= DFSR_BKPT;
        impl->stopHit = true;
    }
    uc_emu_stop(uc);
}

// A load, store or fetch where nothing is mapped: a bus fault for the exception model.
bool UnmappedHook(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user) {
    auto* impl = static_cast<Impl*>(user);
    impl->event = Impl::Event::BadAccess;
    impl->badAddress = std::uint32_t(address);
    impl->badFetch = type == UC_MEM_FETCH_UNMAPPED;
    return false;
}

// Runs before every instruction: single steps and the FPB comparators. One
// hook that is always there costs less than flushing the translated code
// whenever a breakpoint or a step changes. A comparator matches before its
// instruction executes, also on the first instruction of a run or a step:
// as on the silicon, a debugger steps off a breakpoint with it removed.
void CodeHook(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user) {
    auto* impl = static_cast<Impl*>(user);
    if (impl->stepping && impl->stepSeen++ >= 1) {
        impl->dfsr |= DFSR_HALTED;
        uc_emu_stop(uc);
        return;
    }
    for (std::uint32_t a : impl->comparatorAddresses) {
        if (a == address) {
            impl->dfsr |= DFSR_BKPT;
            impl->stopHit = true;
            uc_emu_stop(uc);
            return;
        }
    }
    // An interrupt that preempts this instruction is taken before it; otherwise it runs, one clock.
    if (impl->exceptions->Due()) {
        impl->event = Impl::Event::Due;
        uc_emu_stop(uc);
        return;
    }
    impl->exceptions->Tick();
}

int UcRegOf(int selector) {
    static const int kCore[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,   UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,
                                UC_ARM_REG_R5,  UC_ARM_REG_R6,   UC_ARM_REG_R7,  UC_ARM_REG_R8, UC_ARM_REG_R9,
                                UC_ARM_REG_R10, UC_ARM_REG_R11,  UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                                UC_ARM_REG_PC,  UC_ARM_REG_XPSR, UC_ARM_REG_MSP, UC_ARM_REG_PSP};
    return selector >= 0 && selector <= 18 ? kCore[selector] : -1;
}
}  // namespace

bool LoadFlashImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le16 = [&](std::size_t o) { return o + 2 <= file.size() ? std::uint32_t(file[o] | file[o + 1] << 8) : 0u; };
    auto le32 = [&](std::size_t o) { return o + 4 <= file.size() ? le16(o) | le16(o + 2) << 16 : 0u; };
    image.assign(Stm32Target::kFlashSize, 0xFF);
    std::size_t used = 0;
    if (file.size() >= 52 &&
        std::memcmp(file.data(),
                    "\x7F"
                    "ELF",
                    4) == 0) {
        if (file[4] != 1) {
            error = path + ": only 32-bit ELF files are supported";
            return false;
        }
        std::uint32_t phoff = le32(28), phentsize = le16(42), phnum = le16(44);
        for (std::uint32_t i = 0; i < phnum; ++i) {
            std::size_t ph = phoff + std::size_t(i) * phentsize;
            if (le32(ph) != 1) continue;  // PT_LOAD
            std::uint32_t offset = le32(ph + 4), paddr = le32(ph + 12), filesz = le32(ph + 16);
            // Only what is stored in flash: RAM segments are the program's own business at run time.
            std::uint32_t base;
            if (paddr >= Stm32Target::kFlashBase && paddr - Stm32Target::kFlashBase < Stm32Target::kFlashSize)
                base = paddr - Stm32Target::kFlashBase;
            else if (paddr < Stm32Target::kFlashSize) base = paddr;
            else continue;
            if (filesz == 0) continue;
            if (std::uint64_t(base) + filesz > Stm32Target::kFlashSize ||
                std::uint64_t(offset) + filesz > file.size()) {
                error = path + ": a segment lies outside flash or the file";
                return false;
            }
            std::copy_n(file.begin() + offset, filesz, image.begin() + base);
            used = std::max<std::size_t>(used, base + filesz);
        }
    } else {
        if (file.size() > Stm32Target::kFlashSize) {
            error = path + ": larger than the flash";
            return false;
        }
        std::copy(file.begin(), file.end(), image.begin());
        used = file.size();
    }
    (void)used;
    return true;
}

Stm32Target::Stm32Target(ArmTargetConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->flash.fill(0xFF);
    if (!config_.flashImage.empty())
        std::copy_n(config_.flashImage.begin(), std::min<std::size_t>(config_.flashImage.size(), kFlashSize),
                    impl_->flash.begin());
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) != UC_ERR_OK) return;
    int model = HasFpu() ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3;
    if (uc_ctl_set_cpu_model(uc, model) != UC_ERR_OK ||
        uc_mem_map_ptr(uc, kFlashBase, kFlashSize, UC_PROT_ALL, impl_->flash.data()) != UC_ERR_OK ||
        uc_mem_map_ptr(uc, 0, kFlashSize, UC_PROT_ALL, impl_->flash.data()) != UC_ERR_OK ||
        uc_mem_map(uc, kSramBase, kSramSize, UC_PROT_ALL) != UC_ERR_OK) {
        uc_close(uc);
        return;
    }
    // The users' addresses are handed to the engine: the vector must never reallocate.
    mmioUsers_.reserve(kMmioCount);
    for (const auto& r : kMmio) {
        mmioUsers_.push_back({impl_.get(), r.base});
        if (uc_mmio_map(uc, r.base, r.size, MmioRead, &mmioUsers_.back(), MmioWrite, &mmioUsers_.back()) != UC_ERR_OK) {
            uc_close(uc);
            return;
        }
    }
    uc_hook h;
    uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&FlashWriteHook), impl_.get(), 0, kFlashSize - 1);
    uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&FlashWriteHook), impl_.get(), kFlashBase,
                kFlashBase + kFlashSize - 1);
    uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&InterruptHook), impl_.get(), 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&CodeHook), impl_.get(), 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&UnmappedHook), impl_.get(), 1, 0);
    impl_->exceptions = std::make_unique<ExceptionModel>(uc);
    uc_ = uc;
    ResetPeripherals();
    ResetCore();
}

Stm32Target::~Stm32Target() {
    StopThread();
    if (uc_) uc_close(uc_);
}

void Stm32Target::ResetPeripherals() { impl_->ResetRegs(); }

void Stm32Target::ResetCore() {
    std::uint32_t sp, pc;
    std::memcpy(&sp, impl_->flash.data(), 4);
    std::memcpy(&pc, impl_->flash.data() + 4, 4);
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) {
        std::uint32_t zero = 0;
        uc_reg_write(uc_, r, &zero);
    }
    std::uint32_t zero = 0, lr = 0xFFFFFFFF, xpsr = 0x01000000;
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &zero);
    uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &zero);
    uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &zero);
    uc_reg_write(uc_, UC_ARM_REG_PSP, &zero);
    sp &= ~3u;
    uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    std::uint32_t entry = pc & ~1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &entry);
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    fpu_.fill(0);
    impl_->exceptions->Reset(config_.cpuid);
    impl_->event = Impl::Event::None;
}

void Stm32Target::FlushCode(std::uint32_t address, std::size_t n) {
    if (n == 0) return;
    uc_ctl_remove_cache(uc_, std::uint64_t(address), std::uint64_t(address) + n);
}

// ---- run control ----

void Stm32Target::StartThread() {
    if (running_ || !uc_ || !config_.corePresent) return;
    stopRequested_ = false;
    impl_->stopHit = false;
    impl_->halted = false;
    running_ = true;
    thread_ = std::thread([this] { RunLoop(); });
}

void Stm32Target::RunLoop() {
    while (!stopRequested_) {
        std::uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        uc_err e = uc_emu_start(uc_, pc | 1, 0xFFFFFFFF, 0, 0);
        impl_->ApplyRestores();
        bool taken = TakeException(e);
        if (impl_->stopHit || stopRequested_ || (!taken && e != UC_ERR_OK)) break;
        if (taken) continue;
        // WFI and similar end a run without a stop: the core idles on, until
        // SysTick's next interrupt at once when that is what wakes it.
        if (impl_->exceptions->Idle()) continue;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    impl_->halted = true;
    running_ = false;
}

void Stm32Target::StopThread() {
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    // A stop issued before the run has entered is lost: repeat until the thread is out.
    while (running_) {
        uc_emu_stop(uc_);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    thread_.join();
    if (impl_->dirtyLow < impl_->dirtyHigh) {
        FlushCode(kFlashBase + impl_->dirtyLow, impl_->dirtyHigh - impl_->dirtyLow);
        FlushCode(impl_->dirtyLow, impl_->dirtyHigh - impl_->dirtyLow);
        impl_->dirtyLow = ~0u;
        impl_->dirtyHigh = 0;
    }
}

void Stm32Target::Pause(std::unique_lock<std::recursive_mutex>&) {
    wantRunning_ = running_;
    StopThread();
    impl_->halted = true;
}

void Stm32Target::Resume() {
    if (wantRunning_) StartThread();
    wantRunning_ = false;
}

std::uint32_t Stm32Target::Dhcsr() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() && !running_) {  // the core stopped by itself (breakpoint)
        thread_.join();
    }
    // Read without touching the peripherals: the core may be running on its own thread.
    return impl_->DhcsrValue();
}

int Stm32Target::ResetHalt() {
    std::unique_lock lock(mutex_);
    StopThread();
    impl_->halted = true;
    impl_->dfsr |= DFSR_VCATCH;
    ResetPeripherals();
    ResetCore();
    return 0;
}

void Stm32Target::ResetRun() {
    ResetHalt();
    Run();
}

void Stm32Target::Run() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() && !running_) thread_.join();
    StartThread();
}

void Stm32Target::Step() {
    std::unique_lock lock(mutex_);
    StopThread();
    if (!uc_ || !config_.corePresent) return;
    // A counted run leaves the engine deaf to later stops: the code hook
    // stops before the second instruction instead.
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    impl_->stopHit = false;
    impl_->stepSeen = 0;
    impl_->stepping = true;
    uc_err e = uc_emu_start(uc_, pc | 1, 0xFFFFFFFF, 0, 0);
    impl_->stepping = false;
    impl_->ApplyRestores();
    TakeException(e);  // a step into an exception ends on the handler's first instruction
    impl_->halted = true;
}

bool Stm32Target::TakeException(int error) {
    ExceptionModel& x = *impl_->exceptions;
    Impl::Event event = impl_->event;
    impl_->event = Impl::Event::None;
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    switch (event) {
        case Impl::Event::Due: x.TakeDue(); return true;
        case Impl::Event::Svc: return x.Svc(pc);
        case Impl::Event::Fetch: return x.BranchToInvalid(pc);
        case Impl::Event::Undefined: return x.UndefinedInstruction(pc);
        case Impl::Event::BadAccess: return x.BadAccess(pc, impl_->badAddress, impl_->badFetch);
        case Impl::Event::None: break;
    }
    if (error == UC_ERR_INSN_INVALID) return x.UndefinedInstruction(pc);
    return false;
}

std::uint64_t Stm32Target::Cycles() {
    std::unique_lock lock(mutex_);
    Pause(lock);
    std::uint64_t cycles = impl_->exceptions->cycles();
    Resume();
    return cycles;
}

void Stm32Target::Halt() {
    std::unique_lock lock(mutex_);
    if (running_) impl_->dfsr |= DFSR_HALTED;
    StopThread();
    impl_->halted = true;
}

void Stm32Target::SetComparators(const std::vector<std::uint32_t>& words) {
    std::unique_lock lock(mutex_);
    Pause(lock);
    impl_->comparatorAddresses.clear();
    for (std::size_t i = 0; i < words.size() && i < std::size_t(kComparators); ++i) {
        std::uint32_t w = words[i];
        impl_->regs[kFpb + 8 + 4 * std::uint32_t(i)] = w;
        if (!(w & 1)) continue;
        // REPLACE bits: 01 the lower halfword, 10 the upper one, 11 both.
        std::uint32_t word = w & 0x1FFFFFFC;
        if (w & 0x40000000u) impl_->comparatorAddresses.push_back(word);
        if (w & 0x80000000u) impl_->comparatorAddresses.push_back(word + 2);
    }
    Resume();
}

// ---- memory ----

namespace {
bool InMmio(std::uint32_t a) {
    for (const auto& r : kMmio)
        if (a >= r.base && a - r.base < r.size) return true;
    return false;
}
}  // namespace

void Stm32Target::ReadMemory(std::uint32_t address, std::uint8_t* out, std::size_t n) {
    std::unique_lock lock(mutex_);
    Pause(lock);
    impl_->ApplyRestores();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t a = address + std::uint32_t(i);
        std::uint8_t b = 0;
        if (a < kFlashSize) b = impl_->flash[a];
        else if (a >= kFlashBase && a - kFlashBase < kFlashSize) b = impl_->flash[a - kFlashBase];
        else if (a >= kSramBase && a - kSramBase < kSramSize) uc_mem_read(uc_, a, &b, 1);
        else if (InMmio(a)) b = std::uint8_t(impl_->Read32(a) >> (8 * (a & 3)));
        out[i] = b;
    }
    Resume();
}

void Stm32Target::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
    std::unique_lock lock(mutex_);
    Pause(lock);
    std::size_t i = 0;
    while (i < n) {
        std::uint32_t a = address + std::uint32_t(i);
        bool flashAlias = a < kFlashSize, flashMain = a >= kFlashBase && a - kFlashBase < kFlashSize;
        if (flashAlias || flashMain) {
            // The flash takes only halfwords programmed through its controller.
            std::uint32_t off = flashAlias ? a : a - kFlashBase;
            if ((off & 1) == 0 && i + 1 < n) {
                std::uint32_t v = std::uint32_t(data[i] | data[i + 1] << 8);
                if (impl_->ProgramAllowed(off, 2, v)) {
                    impl_->flash[off] = data[i];
                    impl_->flash[off + 1] = data[i + 1];
                    FlushCode(kFlashBase + off, 2);
                    FlushCode(off, 2);
                }
                i += 2;
                continue;
            }
            ++i;
        } else if (a >= kSramBase && a - kSramBase < kSramSize) {
            std::size_t run = std::min<std::size_t>(n - i, kSramBase + kSramSize - a);
            uc_mem_write(uc_, a, data + i, run);
            FlushCode(a, run);
            i += run;
        } else if (InMmio(a)) {
            if ((a & 3) == 0 && i + 4 <= n) {
                std::uint32_t v;
                std::memcpy(&v, data + i, 4);
                impl_->Write32(a, v);
                i += 4;
            } else {
                std::uint32_t shift = 8 * (a & 3);
                impl_->Write32(a, (impl_->Read32(a) & ~(0xFFu << shift)) | std::uint32_t(data[i]) << shift);
                ++i;
            }
        } else {
            ++i;
        }
    }
    Resume();
}

std::vector<std::uint8_t> Stm32Target::FlashSnapshot() {
    std::unique_lock lock(mutex_);
    Pause(lock);
    impl_->ApplyRestores();
    std::vector<std::uint8_t> copy(impl_->flash.begin(), impl_->flash.end());
    Resume();
    return copy;
}

void Stm32Target::SaveRam(std::uint32_t address, std::uint16_t size) {
    savedRam_.assign(size, 0);
    savedRamAddress_ = address;
    ReadMemory(address, savedRam_.data(), size);
}

void Stm32Target::RestoreRam(std::uint32_t address, std::uint16_t size) {
    if (address != savedRamAddress_) return;
    WriteMemory(address, savedRam_.data(), std::min<std::size_t>(size, savedRam_.size()));
}

// ---- registers ----

std::uint32_t Stm32Target::ReadRegister(int selector) {
    std::unique_lock lock(mutex_);
    Pause(lock);
    std::uint32_t v = 0;
    if (int r = UcRegOf(selector); r >= 0) {
        uc_reg_read(uc_, r, &v);
    } else if (selector == 20) {
        std::uint32_t control = 0, faultmask = 0, basepri = 0, primask = 0;
        uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
        uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
        uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
        uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
        v = (control & 0xFF) << 24 | (faultmask & 0xFF) << 16 | (basepri & 0xFF) << 8 | (primask & 0xFF);
    }
    Resume();
    return v;
}

void Stm32Target::WriteRegister(int selector, std::uint32_t value) {
    std::unique_lock lock(mutex_);
    Pause(lock);
    if (selector == 15) {
        value &= ~1u;
        uc_reg_write(uc_, UC_ARM_REG_PC, &value);
    } else if (int r = UcRegOf(selector); r >= 0) {
        uc_reg_write(uc_, r, &value);
    } else if (selector == 20) {
        std::uint32_t control = (value >> 24) & 3, faultmask = (value >> 16) & 1, basepri = (value >> 8) & 0xFF,
                      primask = value & 1;
        uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
        uc_reg_write(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
        uc_reg_write(uc_, UC_ARM_REG_BASEPRI, &basepri);
        uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &primask);
    }
    Resume();
}

std::uint32_t Stm32Target::ReadFpu(int index) {
    std::lock_guard lock(mutex_);  // the probe's thread and the host's side both reach the FPU block
    return index >= 0 && index < int(fpu_.size()) ? fpu_[std::size_t(index)] : 0;
}
void Stm32Target::WriteFpu(int index, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    if (index >= 0 && index < int(fpu_.size())) fpu_[std::size_t(index)] = value;
}

}  // namespace quillon::sim
