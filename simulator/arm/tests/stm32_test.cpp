// The simulated STM32F103RC: its core under debug control, its flash
// controller and its clock and port registers, as the probe reaches them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <thread>

#include "simulator/arm/stm32.h"

namespace quillon::sim {
namespace {

// Builds a 256-byte image of erased 0xFF bytes with a two-word vector table. The initial stack is
// 0x2000C000, the top of the 48 KiB SRAM. The reset vector is 0x08000009, whose set bit 0 marks
// Thumb code at 0x08000008, right after the table, where the code halfwords go little-endian.
std::vector<std::uint8_t> Image(std::initializer_list<std::uint16_t> code) {
    std::vector<std::uint8_t> image(0x100, 0xFF);
    auto put = [&](std::size_t at, std::uint32_t w) {
        for (int i = 0; i < 4; ++i) image[at + std::size_t(i)] = std::uint8_t(w >> (8 * i));
    };
    put(0, 0x2000C000);
    put(4, 0x08000009);
    std::size_t at = 8;
    for (auto h : code) {
        image[at++] = std::uint8_t(h);
        image[at++] = std::uint8_t(h >> 8);
    }
    return image;
}

// Little-endian word from four byte reads; the top byte is widened to uint32_t first so the shift
// by 24 cannot reach int's sign bit.
std::uint32_t Word(Stm32Target& t, std::uint32_t address) {
    std::uint8_t b[4];
    t.ReadMemory(address, b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}
void PutWord(Stm32Target& t, std::uint32_t address, std::uint32_t v) {
    std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    t.WriteMemory(address, b, 4);
}
// Polls DHCSR bit 17, the halted status, every 5 ms for up to 400 tries, about 2 s.
bool WaitHalted(Stm32Target& t) {
    for (int i = 0; i < 400; ++i) {
        if (t.Dhcsr() & (1u << 17)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// movs r1,#0; adds r1,#1; b .-2
const std::initializer_list<std::uint16_t> kCount = {0x2100, 0x3101, 0xE7FD};

// PC is the reset vector without its Thumb bit, and MSP and the current SP both take the first
// vector word. xPSR holds only the T bit, 0x01000000.
TEST(Stm32Target, ResetHaltsAtTheResetVector) {
    ArmTargetConfig c;
    c.flashImage = Image(kCount);
    Stm32Target t(c);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.ResetHalt(), 0);
    EXPECT_EQ(t.ReadRegister(15), 0x08000008u);
    EXPECT_EQ(t.ReadRegister(17), 0x2000C000u);
    EXPECT_EQ(t.ReadRegister(13), 0x2000C000u);
    EXPECT_EQ(t.ReadRegister(16), 0x01000000u);
    EXPECT_EQ(t.Dhcsr() & (1u << 17), 1u << 17);
    EXPECT_EQ(Word(t, 0xE000ED00), 0x411FC231u);
    EXPECT_EQ(Word(t, 0), 0x2000C000u);  // the boot alias
}

// runAtPowerOn is false by default, so the core starts halted at 0x08000008. The first Step runs
// movs r1,#0 and the second runs adds r1,#1.
TEST(Stm32Target, StepsRunsAndHaltsOnComparatorsAndBkpt) {
    ArmTargetConfig c;
    c.flashImage = Image(kCount);
    Stm32Target t(c);
    t.Step();
    EXPECT_EQ(t.ReadRegister(15), 0x0800000Au);
    t.Step();
    EXPECT_EQ(t.ReadRegister(1), 1u);

    t.Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.Dhcsr() & (1u << 17), 0u);
    // Reading a register while the core runs pauses it and lets it go on, so r1 keeps climbing
    // until the Halt.
    std::uint32_t r1 = t.ReadRegister(1);  // read while running: the core goes on afterwards
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.Halt();
    EXPECT_GT(t.ReadRegister(1), r1);
}

TEST(Stm32Target, ComparatorsHalt) {
    ArmTargetConfig c;
    c.flashImage = Image(kCount);
    Stm32Target t(c);

    const std::uint32_t kDfsr = 0xE000ED30;
    // DFSR bits are cleared by writing ones, so after 0x1F only what the next halt sets is seen.
    PutWord(t, kDfsr, 0x1F);
    // The comparator word holds address 0x0800000C, enable bit 0, and bit 30 for the lower
    // halfword, which is the loop's b instruction.
    t.SetComparators({0x0800000Cu | 1u | (1u << 30)});
    t.Run();
    ASSERT_TRUE(WaitHalted(t));
    EXPECT_EQ(t.ReadRegister(15), 0x0800000Cu);
    EXPECT_EQ(Word(t, kDfsr), 2u);  // BKPT
    // Clears only the BKPT bit.
    PutWord(t, kDfsr, 2);
    // The comparator matches before its instruction, also when a run or a step starts on it.
    std::uint32_t before = t.ReadRegister(1);
    // A run that starts on the matching address halts before executing it, and so does the step,
    // so r1 does not move.
    t.Run();
    ASSERT_TRUE(WaitHalted(t));
    EXPECT_EQ(t.ReadRegister(15), 0x0800000Cu);
    t.Step();
    EXPECT_EQ(t.ReadRegister(15), 0x0800000Cu);
    EXPECT_EQ(t.ReadRegister(1), before);
    // Stepped off with the comparator out of the way, the next round stops on it again.
    t.SetComparators({});
    // With no comparators, the step executes the branch back to 0x0800000A. DFSR then reads 3: the
    // BKPT bit left from the halts above plus HALTED.
    t.Step();
    EXPECT_EQ(Word(t, kDfsr), 3u);  // HALTED after the step
    t.SetComparators({0x0800000Cu | 1u | (1u << 30)});
    // The loop executes adds once more before reaching the branch again, so r1 ends at before + 1.
    t.Run();
    ASSERT_TRUE(WaitHalted(t));
    EXPECT_EQ(t.ReadRegister(15), 0x0800000Cu);
    EXPECT_EQ(t.ReadRegister(1), before + 1);
    // The upper halfword bit alone matches only the upper halfword.
    t.SetComparators({0x08000008u | 1u | (2u << 30)});
    t.Run();
    ASSERT_TRUE(WaitHalted(t));
    EXPECT_EQ(t.ReadRegister(15), 0x0800000Au);
    t.SetComparators({});
}

// movs sits at 0x08000008 and bkpt at 0x0800000A, and the core halts with PC on the bkpt, not
// after it.
TEST(Stm32Target, BkptHalts) {
    ArmTargetConfig b;
    b.flashImage = Image({0x2105, 0xBE01});  // movs r1,#5; bkpt #1
    Stm32Target k(b);
    k.Run();
    ASSERT_TRUE(WaitHalted(k));
    EXPECT_EQ(k.ReadRegister(1), 5u);
    EXPECT_EQ(k.ReadRegister(15), 0x0800000Au);
    EXPECT_EQ(Word(k, 0xE000ED30) & 2u, 2u);
    // A halted BKPT is not stepped over by running again: it halts again where it is.
    k.Run();
    ASSERT_TRUE(WaitHalted(k));
    EXPECT_EQ(k.ReadRegister(15), 0x0800000Au);
}

// CR bit 7 (0x80) is the lock; the two key words written to KEYR in this order clear it.
// Programming is a halfword write with PG set, and SR's EOP and PGERR are cleared by writing them
// back as ones.
TEST(Stm32Target, FlashControllerKeysProgramAndErase) {
    ArmTargetConfig c;
    c.flashImage = Image(kCount);
    Stm32Target t(c);
    const std::uint32_t kKeyr = 0x40022004, kSr = 0x4002200C, kCr = 0x40022010, kAr = 0x40022014;
    std::uint8_t half[2] = {0x34, 0x12};
    // Locked: nothing lands.
    PutWord(t, kCr, 1);
    t.WriteMemory(0x08001000, half, 2);
    EXPECT_EQ(Word(t, 0x08001000), 0xFFFFFFFFu);
    EXPECT_EQ(Word(t, kCr) & 0x80, 0x80u);

    PutWord(t, kKeyr, 0x45670123);
    PutWord(t, kKeyr, 0xCDEF89AB);
    EXPECT_EQ(Word(t, kCr) & 0x80, 0u);
    PutWord(t, kCr, 1);  // PG
    t.WriteMemory(0x08001000, half, 2);
    // The halfword 0x1234 lands in the lower half of the word; the upper half stays erased.
    EXPECT_EQ(Word(t, 0x08001000), 0xFFFF1234u);
    EXPECT_EQ(Word(t, kSr) & 0x20, 0x20u);  // EOP
    std::uint8_t other[2] = {0x78, 0x56};
    t.WriteMemory(0x08001000, other, 2);  // not erased: PGERR, unchanged
    EXPECT_EQ(Word(t, 0x08001000), 0xFFFF1234u);
    EXPECT_EQ(Word(t, kSr) & 0x04, 0x04u);
    PutWord(t, kSr, 0x24);
    EXPECT_EQ(Word(t, kSr) & 0x24, 0u);

    // Page erase takes three writes: PER, then the page address in AR, then STRT with PER still
    // set.
    PutWord(t, kCr, 2);  // PER
    PutWord(t, kAr, 0x08001000);
    PutWord(t, kCr, 2 | 0x40);  // STRT
    EXPECT_EQ(Word(t, 0x08001000), 0xFFFFFFFFu);
    // The code at 0x08000008 lies in another page and keeps its first halfword.
    EXPECT_EQ(Word(t, 0x08000008) & 0xFFFF, 0x2100u);  // other pages untouched
}

// The config has no board, so the port pins are open and IDR follows what the chip drives.
TEST(Stm32Target, ClockAndPortRegisters) {
    Stm32Target t(ArmTargetConfig{});
    const std::uint32_t kRccCr = 0x40021000, kCfgr = 0x40021004, kOdr = 0x4001100C, kIdr = 0x40011008,
                        kBsrr = 0x40011010;
    // Setting HSEON (bit 16) and PLLON (bit 24) shows at once in the ready bits 17 and 25.
    PutWord(t, kRccCr, Word(t, kRccCr) | (1u << 16) | (1u << 24));
    EXPECT_EQ(Word(t, kRccCr) & ((1u << 17) | (1u << 25)), (1u << 17) | (1u << 25));
    // SW = 2 in CFGR bits 1:0 reads back as SWS = 2 in bits 3:2, which is 0x8.
    PutWord(t, kCfgr, 2);
    EXPECT_EQ(Word(t, kCfgr) & 0xC, 0x8u);
    EXPECT_EQ(Word(t, 0x40011004), 0x44444444u);  // GPIOC CRH at reset
    PutWord(t, kBsrr, 1u << 13);
    EXPECT_EQ(Word(t, kOdr), 1u << 13);
    EXPECT_EQ(Word(t, kIdr), 1u << 13);
    PutWord(t, kBsrr, 1u << 29);
    EXPECT_EQ(Word(t, kOdr), 0u);
}

// SaveRam copies the 64 bytes aside, so RestoreRam can put 0xA5 back over the 0x5A written in
// between.
TEST(Stm32Target, RamSaveAndRestore) {
    Stm32Target t(ArmTargetConfig{});
    std::vector<std::uint8_t> a(64, 0xA5), b(64, 0x5A), back(64);
    t.WriteMemory(0x20000000, a.data(), a.size());
    t.SaveRam(0x20000000, 64);
    t.WriteMemory(0x20000000, b.data(), b.size());
    t.RestoreRam(0x20000000, 64);
    t.ReadMemory(0x20000000, back.data(), back.size());
    EXPECT_EQ(back, a);
}

// Builds a minimal 32-bit little-endian ELF: a 52-byte header, two 32-byte program headers from
// offset 52, and 8 bytes of data at offset 116 that both segments point to.
TEST(FlashImage, ElfSegmentsInFlashAndRawBinaries) {
    auto dir = std::filesystem::temp_directory_path() / ("stm32_image_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> elf(52 + 64 + 8, 0);
    auto put16 = [&](std::size_t o, std::uint32_t v) {
        elf[o] = std::uint8_t(v);
        elf[o + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t o, std::uint32_t v) {
        put16(o, v & 0xFFFF);
        put16(o + 2, v >> 16);
    };
    // ELF magic, then 32-bit class, little-endian data and version 1.
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), elf.begin());
    put16(16, 2);   // executable
    put16(18, 40);  // ARM
    // Version 1, program headers at offset 52, a 52-byte header, 32 bytes per program header, and
    // two program headers.
    put32(20, 1);
    put32(28, 52);  // program headers
    put16(40, 52);
    put16(42, 32);
    put16(44, 2);
    // A flash segment of 8 bytes at 0x08000100, and a RAM segment that is not stored.
    put32(52, 1), put32(56, 116), put32(60, 0x08000100), put32(64, 0x08000100), put32(68, 8), put32(72, 8);
    put32(84, 1), put32(88, 116), put32(92, 0x20000000), put32(96, 0x20000000), put32(100, 8), put32(104, 8);
    for (int i = 0; i < 8; ++i) elf[116 + std::size_t(i)] = std::uint8_t(0xA0 + i);
    auto path = dir / "image.elf";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(elf.data()), std::streamsize(elf.size()));
    }
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(LoadFlashImage(path.string(), image, error)) << error;
    // An ELF yields a full 256 KiB flash image in which the bytes outside the segment stay 0xFF.
    ASSERT_EQ(image.size(), Stm32Target::kFlashSize);
    EXPECT_EQ(image[0x100], 0xA0);
    EXPECT_EQ(image[0x107], 0xA7);
    EXPECT_EQ(image[0x108], 0xFF);
    EXPECT_EQ(image[0], 0xFF);

    auto bin = dir / "image.bin";
    // A raw binary is copied from offset 0, and the rest of the image is filled with 0xFF.
    std::ofstream(bin, std::ios::binary) << "\x01\x02";
    ASSERT_TRUE(LoadFlashImage(bin.string(), image, error));
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[2], 0xFF);
    EXPECT_FALSE(LoadFlashImage((dir / "missing").string(), image, error));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillon::sim
