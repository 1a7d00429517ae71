// The box's hardware behind the STM32's pins, driven pin by pin as a
// firmware would, and what it tells a person watching.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "simulator/arm/board.h"
#include "simulator/arm/board_console.h"

namespace quillon::sim {
namespace {

// Every port A line is an output. PortA passes this as PortDriven's outputs argument, and one test
// clears a bit to show a line that is not an output being ignored.
constexpr std::uint16_t kAllOutputs = 0xFFFF;

// Port A as a firmware drives it through BSRR: one line at a time.
struct PortA {
    // Keeps the port's full level word between calls, so each Set reports all sixteen lines to the
    // board, not just the one that changed.
    ArmBoard& board;
    std::uint16_t levels = 0;
    std::uint16_t outputs = kAllOutputs;
    // Changes one bit and reports the whole port: from levels 0x0004, Set(6, true) sends 0x0044
    // with the current output mask.
    void Set(int line, bool high) {
        levels = high ? std::uint16_t(levels | 1u << line) : std::uint16_t(levels & ~(1u << line));
        board.PortDriven(0, levels, outputs);
    }
    // The data goes on PA2 before the clock line rises, so the bit is already steady at the rising
    // edge. The clock is left low afterwards.
    void Shift(int bit, int clock) {
        Set(2, bit);
        Set(clock, true);
        Set(clock, false);
    }
    // Shifts eight data bits, then eight address bits, most significant first, on the PA4 clock.
    // It then pulls the PA6 strobe low and back high, leaving PA2 at the address's lowest bit and
    // PA6 high.
    void WriteMem(std::uint8_t address, std::uint8_t data) {
        for (int i = 7; i >= 0; --i) Shift(data >> i & 1, 4);
        for (int i = 7; i >= 0; --i) Shift(address >> i & 1, 4);
        Set(6, false);
        Set(6, true);
    }
    // Two bits, high one first, clocked on PA3: WriteClock(2) shifts 1 then 0.
    void WriteClock(int c) {
        Shift(c >> 1 & 1, 3);
        Shift(c & 1, 3);
    }
};

TEST(ArmBoard, ShiftRegistersFillTheWaveformMemoryAndTheClockSelect) {
    ArmBoard board;
    PortA a{board};
    a.WriteMem(0x10, 0xA5);
    a.WriteMem(0xFF, 0x3C);
    a.WriteClock(2);
    WaveTable t = board.WaveMemory();
    EXPECT_EQ(t[0x10], 0xA5);
    EXPECT_EQ(t[0xFF], 0x3C);
    EXPECT_EQ(board.WaveWrites(), 2u);
    EXPECT_EQ(board.ClockSetting(), 2);
    // The strobe writes on its rising edge only; a clock on a line that is not an output never reaches the box.
    a.Set(6, false);
    EXPECT_EQ(board.WaveWrites(), 2u);
    // PA3 stops being an output, so the clock pulses of this WriteClock(1) are not passed on and
    // the setting stays 2.
    a.outputs = std::uint16_t(kAllOutputs & ~(1u << 3));
    a.WriteClock(1);
    EXPECT_EQ(board.ClockSetting(), 2);
}

TEST(ArmBoard, KeysPullTheirLinesLowAndCountSamples) {
    ArmBoard board;
    EXPECT_EQ(board.BoxDrive(0).mask, 0);  // port A: nothing driven by the box
    ArmBoard::Drive d = board.BoxDrive(1);
    EXPECT_EQ(d.mask, 0x78);
    EXPECT_EQ(d.levels, 0x78);
    board.SetKey(0, true);
    board.SetKey(3, true);
    // KeySamples starts from 0 when a key changes and counts each BoxDrive read after that, so the
    // two reads below make it 2.
    EXPECT_EQ(board.KeySamples(), 0u);
    // Keys 0 and 3 pull PB3 and PB6 low: 0x78 without 0x08 and 0x40 leaves 0x30.
    EXPECT_EQ(board.BoxDrive(1).levels, 0x30);
    EXPECT_EQ(board.BoxDrive(1).levels, 0x30);
    EXPECT_EQ(board.KeySamples(), 2u);
    board.SetKey(3, true);  // no change: the samples go on counting
    EXPECT_EQ(board.KeySamples(), 2u);
    board.SetKey(3, false);
    // Releasing key 3 is a change, so the count starts over.
    EXPECT_EQ(board.KeySamples(), 0u);
    EXPECT_TRUE(board.KeyPressed(0));
    EXPECT_FALSE(board.KeyPressed(3));
    board.SetKey(4, true);  // no such key
    // Only key 0 is still down, so 0x78 less 0x08 gives 0x70; the call for key 4 changed nothing.
    EXPECT_EQ(board.BoxDrive(1).levels, 0x70);
}

// Report gives lines only for a state that has stayed the same since its previous call. Each
// change therefore needs one call to see it and a second to report it, and a reported state is not
// reported again.
TEST(ArmBoard, ReportsWhatHasSettled) {
    ArmBoard board;
    PortA a{board};
    EXPECT_TRUE(board.Report().empty());
    WaveTable triangle = MakeWaveTable(WaveKind::Triangle);
    for (int i = 0; i < 256; ++i) a.WriteMem(std::uint8_t(i), triangle[std::size_t(i)]);
    a.WriteClock(1);
    EXPECT_TRUE(board.Report().empty());  // still moving
    auto lines = board.Report();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "waveform memory: triangle table");
    EXPECT_EQ(lines[1], "clock setting 1");
    // After WriteMem(255, ...), PA2 holds the address's low bit, 1, and the strobe PA6 is high:
    // 0x0044.
    EXPECT_EQ(lines[2], "GPIOA outputs 0x0044: PA2 PA6");
    EXPECT_TRUE(board.Report().empty());

    // The same table written again is no news; another clock setting is.
    for (int i = 0; i < 256; ++i) a.WriteMem(std::uint8_t(i), triangle[std::size_t(i)]);
    a.WriteClock(1);
    // WriteClock(0) ends with a 0 on PA2, so only PA6 stays high: 0x0040.
    a.WriteClock(0);
    board.Report();
    lines = board.Report();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "clock setting 0");
    EXPECT_EQ(lines[1], "GPIOA outputs 0x0040: PA6");

    // Address 7 ends with a 1 on PA2. With PA0, PA5 and PA6 that gives 0x01 | 0x04 | 0x20 | 0x40 =
    // 0x65, and the zero at entry 7 makes the table unlike any known kind.
    a.WriteMem(7, 0);
    a.Set(0, true);
    a.Set(5, true);
    board.Report();
    lines = board.Report();
    ASSERT_EQ(lines.size(), 2u);
    triangle[7] = 0;
    char expected[80];
    std::snprintf(expected, sizeof expected, "waveform memory: a table of no known kind, checksum 0x%04X",
                  unsigned(WaveTableChecksum(triangle)));
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[1], "GPIOA outputs 0x0065: PA0 PA2 PA5 PA6");
}

// Each round raises one of PA0 and PA1 and drops the other, so the port never settles. Over 2 *
// kBusyReports rounds only two lines come out, both marked as still changing. Both show 0x0002,
// the state an odd round leaves.
TEST(ArmBoard, OutputsThatNeverSettleAreShownNowAndThen) {
    ArmBoard board;
    PortA a{board};
    std::vector<std::string> lines;
    for (int call = 0; call < 2 * ArmBoard::kBusyReports; ++call) {
        a.Set(call % 2 ? 1 : 0, true);
        a.Set(call % 2 ? 0 : 1, false);
        for (auto& l : board.Report()) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GPIOA outputs 0x0002: PA1 (still changing)");
    EXPECT_EQ(lines[1], "GPIOA outputs 0x0002: PA1 (still changing)");
    // Once it rests, the resting state is shown even though the last line named it.
    EXPECT_TRUE(board.Report() == std::vector<std::string>{"GPIOA outputs 0x0002: PA1"});
}

// MakeWaveTable's sine starts at mid-scale 128 and peaks at 255 a quarter of the way through, at
// index 64. ClassifyWaveTable allows an entry off by 1 but not by 6, and the square table's
// checksum is pinned to 128 * 255.
TEST(ArmBoard, KnowsTheThreeTables) {
    for (WaveKind k : {WaveKind::Sine, WaveKind::Square, WaveKind::Triangle})
        EXPECT_EQ(ClassifyWaveTable(MakeWaveTable(k)), k);
    WaveTable sine = MakeWaveTable(WaveKind::Sine);
    EXPECT_EQ(sine[0], 128);
    EXPECT_EQ(sine[64], 255);
    sine[10] = std::uint8_t(sine[10] + 1);  // another library's rounding
    EXPECT_EQ(ClassifyWaveTable(sine), WaveKind::Sine);
    sine[10] = std::uint8_t(sine[10] + 5);
    EXPECT_EQ(ClassifyWaveTable(sine), WaveKind::Other);
    EXPECT_EQ(WaveTableChecksum(MakeWaveTable(WaveKind::Square)), std::uint16_t(128 * 255));
}

}  // namespace
}  // namespace quillon::sim

namespace quillon::sim {
namespace {

// Each command runs against the same board in order, so key states carry from one case to the
// next. An answer must be the only printed line, and held gives the expected key state afterwards,
// bit k for key k.
TEST(BoardConsole, KeyCommandsAndTheirAnswers) {
    auto board = std::make_shared<ArmBoard>();
    std::vector<std::string> printed;
    BoardConsole console(board, [&](const std::string& l) { printed.push_back(l); });
    struct Case {
        const char* line;
        const char* answer;  // nullptr: none
        std::uint8_t held;   // keys down afterwards, bit per key
    };
    const Case cases[] = {
        {"press 2", "key 2 held down", 0b0100},
        {"press 0\r", "key 0 held down", 0b0101},
        {"release 2", "key 2 released", 0b0001},
        {"key 3", "key 3 pressed and released", 0b0001},  // nobody reads the keys: let go after a while
        {"status",
         "waveform memory: a table of no known kind, checksum 0x0000; clock setting 0; "
         "GPIOA outputs 0x0000: all low; keys held: 0",
         0b0001},
        {"  ", nullptr, 0b0001},
        {"press 4", "key numbers are 0 to 3: press 4", 0b0001},
        {"press", "key numbers are 0 to 3: press", 0b0001},
        {"key 1 2", "key numbers are 0 to 3: key 1 2", 0b0001},
        {"push 1", "unknown command (try help): push 1", 0b0001},
        {"release 0", "key 0 released", 0b0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        printed.clear();
        console.Command(c.line);
        if (c.answer) {
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_EQ(printed[0], c.answer);
        } else {
            EXPECT_TRUE(printed.empty());
        }
        // All kKeys keys are checked, so a command must leave the keys it does not name as they
        // were.
        for (int k = 0; k < ArmBoard::kKeys; ++k) EXPECT_EQ(board->KeyPressed(k), bool(c.held >> k & 1)) << k;
    }
}

// The console takes command lines from a pipe and also prints board reports as they settle.
TEST(BoardConsole, ReadsCommandsFromItsInputAndWatchesPastItsEnd) {
    auto board = std::make_shared<ArmBoard>();
    std::mutex m;
    std::vector<std::string> printed;
    BoardConsole console(board, [&](const std::string& l) {
        std::lock_guard lock(m);
        printed.push_back(l);
    });
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    console.Start(fds[0], std::chrono::milliseconds(5));
    const char input[] = "press 1\npress";
    ASSERT_EQ(::write(fds[1], input, sizeof input - 1), ssize_t(sizeof input - 1));
    ::close(fds[1]);  // the last line has no end and is dropped
    PortA a{*board};
    // Only PA7 is high on port A, so the settled report reads 0x0080.
    a.Set(7, true);
    auto seen = [&](const std::string& line) {
        std::lock_guard lock(m);
        return std::find(printed.begin(), printed.end(), line) != printed.end();
    };
    // Waits up to 2000 rounds of 5 ms, about 10 s, and leaves as soon as both lines are printed.
    for (int i = 0; i < 2000 && !(seen("key 1 held down") && seen("GPIOA outputs 0x0080: PA7")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    console.Stop();
    ::close(fds[0]);
    EXPECT_TRUE(seen("key 1 held down"));
    EXPECT_TRUE(seen("GPIOA outputs 0x0080: PA7"));
    EXPECT_TRUE(board->KeyPressed(1));
    std::lock_guard lock(m);
    // Just the key answer and the port report: the unterminated "press" printed nothing.
    EXPECT_EQ(printed.size(), 2u);
}

}  // namespace
}  // namespace quillon::sim
