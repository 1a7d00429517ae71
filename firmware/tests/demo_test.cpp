// The demonstration firmwares, cross-built in this tree, running on the
// simulated STM32F103RC with the box's shift registers, waveform memory and
// keys on its pins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "simulator/arm/board.h"
#include "simulator/arm/stm32.h"
#include "target_helpers.h"

namespace quillon::sim {
namespace {

struct Box {
    std::shared_ptr<ArmBoard> board = std::make_shared<ArmBoard>();
    std::unique_ptr<Stm32Target> target;

    // Powered on and running, or (run false) held at its reset vector.
    explicit Box(const char* elf, std::function<void(std::uint32_t, std::uint32_t)> writes = {}, bool run = true) {
        ArmTargetConfig c;
        std::string error;
        EXPECT_TRUE(LoadFlashImage(elf, c.flashImage, error)) << error;
        c.board = board;
        c.peripheralWrite = std::move(writes);
        target = std::make_unique<Stm32Target>(c);
        EXPECT_TRUE(target->ok());
        if (run) target->ResetRun();
    }
};

// The firmware has written a whole table and its clock setting, and is polling its keys.
bool Settled(const ArmBoard& b, std::uint64_t writes, std::uint64_t shifts) {
    return b.WaveWrites() >= writes + 256 && b.ClockShifts() >= shifts + 2 && b.KeySamples() > 1000;
}

// Presses the keys together, holds them until the firmware has seen them
// steady, releases them, and waits until it has rebuilt the table.
void Click(Box& box, std::initializer_list<int> keys) {
    ArmBoard& b = *box.board;
    for (int k : keys) b.SetKey(k, true);
    ASSERT_TRUE(WaitFor([&] { return b.KeySamples() > 1000; }));
    std::uint64_t writes = b.WaveWrites(), shifts = b.ClockShifts();
    for (int k : keys) b.SetKey(k, false);
    ASSERT_TRUE(WaitFor([&] { return Settled(b, writes, shifts); }));
}

TEST(DemoWavegen, StartsWithTheSineTableAtClockSettingZero) {
    Box box(DEMO_WAVEGEN_ELF);
    ArmBoard& b = *box.board;
    ASSERT_TRUE(WaitFor([&] { return Settled(b, 0, 0); }));
    WaveTable t = b.WaveMemory();
    EXPECT_EQ(t[0], 128);
    EXPECT_EQ(t[64], 255);
    EXPECT_EQ(t, MakeWaveTable(WaveKind::Sine));
    EXPECT_EQ(b.ClockSetting(), 0);
    EXPECT_EQ(b.WaveWrites(), 1u + 256u);  // the strobe line's first rise, then the table
    // PA5 and the strobe held high; both clocks low, and the data line as clock setting 0 left it.
    EXPECT_EQ(b.PortAOutputs() & 0x7C, 0x60);
}

TEST(DemoWavegen, KeysChooseTheTableAndStepTheClock) {
    Box box(DEMO_WAVEGEN_ELF);
    ArmBoard& b = *box.board;
    ASSERT_TRUE(WaitFor([&] { return Settled(b, 0, 0); }));

    struct Case {
        std::initializer_list<int> keys;
        WaveKind table;
        int clock;
    };
    const Case cases[] = {
        {{1}, WaveKind::Square, 0},      {{2}, WaveKind::Triangle, 0},  {{0}, WaveKind::Sine, 0},
        {{3}, WaveKind::Sine, 1},        {{3}, WaveKind::Sine, 2},      {{3}, WaveKind::Sine, 0},
        {{1, 2}, WaveKind::Triangle, 0},  // held together: the higher-numbered key counts
        {{0, 1}, WaveKind::Square, 0},   {{2, 3}, WaveKind::Square, 1},
    };
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("click " + std::to_string(step++));
        Click(box, c.keys);
        EXPECT_EQ(b.WaveMemory(), MakeWaveTable(c.table));
        EXPECT_EQ(b.ClockSetting(), c.clock);
    }
    WaveTable square = MakeWaveTable(WaveKind::Square), triangle = MakeWaveTable(WaveKind::Triangle);
    EXPECT_EQ(square[127], 0);
    EXPECT_EQ(square[128], 255);
    EXPECT_EQ(triangle[127], 254);
    EXPECT_EQ(triangle[128], 255);
    EXPECT_EQ(triangle[129], 253);
    EXPECT_EQ(triangle[255], 1);
}

TEST(DemoWavegen, AKeyHeldAndReleasedActsOnce) {
    Box box(DEMO_WAVEGEN_ELF);
    ArmBoard& b = *box.board;
    ASSERT_TRUE(WaitFor([&] { return Settled(b, 0, 0); }));
    for (int key : {3, 1}) {
        std::uint64_t before = b.WaveWrites();
        b.SetKey(key, true);
        ASSERT_TRUE(WaitFor([&] { return b.KeySamples() > 20000; }));  // held two hundred debounces long
        std::uint64_t writes = b.WaveWrites(), shifts = b.ClockShifts();
        EXPECT_EQ(writes, before);  // nothing happens while a key is held
        b.SetKey(key, false);
        ASSERT_TRUE(WaitFor([&] { return Settled(b, writes, shifts); }));
        // Long after the release the firmware still polls, and has not acted again.
        std::uint64_t samples = b.KeySamples();
        ASSERT_TRUE(WaitFor([&] { return b.KeySamples() > samples + 20000; }));
        EXPECT_EQ(b.WaveWrites(), writes + 256);
        EXPECT_EQ(b.ClockShifts(), shifts + 2);
    }
    EXPECT_EQ(b.ClockSetting(), 1);
    EXPECT_EQ(b.WaveMemory(), MakeWaveTable(WaveKind::Square));
}

// Each light stays on for Delay(800): 8 million passes of a loop that stores to
// RAM, seconds of emulated time per step. The test shortens each wait the way
// a debugger would: it stops on Delay and hands it a count of 1.
TEST(DemoRunled, LightsPa0ToPa7InTurnAndStartsAgain) {
    Box box(DEMO_RUNLED_ELF, {}, false);
    ArmBoard& b = *box.board;
    Stm32Target& t = *box.target;
    const std::uint32_t delay = SymbolAddress(DEMO_RUNLED_ELF, "Delay") & ~1u;  // without the Thumb bit
    ASSERT_NE(delay, 0u);
    t.ResetHalt();
    t.SetComparators({Comparator(delay)});
    t.Run();
    for (int step = 0; step < 10; ++step) {
        ASSERT_TRUE(WaitHalted(t));
        ASSERT_EQ(t.ReadRegister(15), delay);
        EXPECT_EQ(t.ReadRegister(0), 800u);
        EXPECT_EQ(b.PortAOutputs(), 1u << (step % 8)) << "step " << step;
        t.WriteRegister(0, 1);
        t.SetComparators({});
        t.Step();
        t.SetComparators({Comparator(delay)});
        t.Run();
    }
    ASSERT_TRUE(WaitHalted(t));
    auto history = b.PortAHistory();
    ASSERT_EQ(history.size(), 11u);
    for (std::size_t i = 0; i < history.size(); ++i)
        EXPECT_EQ(history[i], 1u << (i % 8)) << "change " << i;  // one line at a time, PA8..PA15 low

    // Delay(0) returns at once: straight back to a breakpoint placed as its return address.
    const std::uint32_t landing = 0x2000B000;
    const std::uint8_t bkpt[] = {0x00, 0xBE};
    t.WriteMemory(landing, bkpt, 2);
    t.WriteRegister(0, 0);
    t.WriteRegister(14, landing | 1);
    t.SetComparators({});
    t.Run();
    ASSERT_TRUE(WaitHalted(t));
    EXPECT_EQ(t.ReadRegister(15), landing);
}

TEST(DemoFirmware, InitSTM32WritesTheRegistersInOrder) {
    struct Image {
        const char* elf;
        std::uint32_t gpioaCrl;
    };
    for (const Image& image : {Image{DEMO_WAVEGEN_ELF, 0x83333388}, Image{DEMO_RUNLED_ELF, 0x33333333}}) {
        SCOPED_TRACE(image.elf);
        std::mutex m;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        Box box(image.elf, [&](std::uint32_t a, std::uint32_t v) {
            std::lock_guard lock(m);
            if (writes.size() < 200) writes.emplace_back(a, v);
        });
        ASSERT_TRUE(WaitFor([&] { return box.board->PortAHistory().size() >= 1; }));
        box.target->Halt();
        std::lock_guard lock(m);
        // InitSTM32 starts where the start-up's clock set-up has ended: the first reset-register write.
        std::size_t first = 0;
        while (first < writes.size() && writes[first].first != 0x40021010) ++first;
        const std::pair<std::uint32_t, std::uint32_t> expected[] = {
            {0x40021010, 0},          {0x4002100C, 0},          {0x40021014, 0x417},      {0x40021018, 0x143D},
            {0x4002101C, 0x804000},   {0x40021008, 0},          {0x40021000, 0x83},       {0x40021004, 0x71DC400},
            {0x40022000, 0x12},       {0x40010004, 0},          {0x40010004, 0x2000000},  {0x40010800, image.gpioaCrl},
            {0x40010C00, 0x88888888}, {0x40010C04, 0x88888888}, {0x40011000, 0x88888888},
        };
        ASSERT_GE(writes.size(), first + std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(writes[first + i].first, expected[i].first) << "write " << i;
            EXPECT_EQ(writes[first + i].second, expected[i].second) << "write " << i;
        }
    }
}

}  // namespace
}  // namespace quillon::sim
