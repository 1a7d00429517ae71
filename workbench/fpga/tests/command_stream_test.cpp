/*
 * Exercises the JTAG command stream builder end to end. The tests cover the fixed TAP path table
 * and the exact bytes appended by EmitExec, EmitTmsMove, EmitScan and EmitClocks. They also check
 * the read cursor with its progress ticks and the hard size limit on writing. Paths are strings of
 * TMS values read right to left, and ScanPath joins an entry and an exit path the way EmitScan
 * expects them.
 */
#include "workbench/fpga/command_stream.h"

#include <gtest/gtest.h>

#include "workbench/fpga/tests/test_util.h"

namespace quillon::fpga {
namespace {

using test::Bytes;
using test::Concat;

// A 500 kHz clock, so one clock lasts 2 µs in the time-out arithmetic below.
constexpr std::uint64_t k500k = 500000;

// ByteCount rounds the bit length up. An 8193-bit record holds 1025 TDI bytes.
ScanRecord Record(std::uint32_t length, std::uint8_t fill) {
    ScanRecord r;
    r.Length = length;
    r.HasTdi = true;
    r.Tdi.assign(r.ByteCount(), fill);
    return r;
}

// The exit path (shift to end) goes on the left and the entry path (from to shift) on the right,
// and `entry` is set to the entry path's length. For IDLE to DRSHIFT to IDLE this gives "011" +
// "001" = "011001" with entry 3.
std::string ScanPath(TapState from, TapState shift, TapState end, std::size_t& entry) {
    entry = PathTable(from, shift).size();
    return std::string(PathTable(shift, end)) + std::string(PathTable(from, shift));
}

TEST(PathTableTest, WalksThroughTheFixedEntries) {
    EXPECT_EQ(PathTable(TapState::IDLE, TapState::DRSHIFT), "001");
    EXPECT_EQ(PathTable(TapState::DRSHIFT, TapState::IDLE), "011");
    EXPECT_EQ(PathTable(TapState::IDLE, TapState::IDLE), "");
    // Not a shortest path: pause to shift of the same register goes round
    // through update and capture.
    EXPECT_EQ(PathTable(TapState::IRPAUSE, TapState::IRSHIFT), "001111");
    EXPECT_EQ(PathTable(TapState::DRPAUSE, TapState::DREXIT2), "1");
    EXPECT_EQ(PathTable(TapState::IRSELECT, TapState::RESET), "1");
    // The string is read as binary: 011001 is 25, or 0x19.
    EXPECT_EQ(PathBits("011001"), 0x19u);
    // Every entry ends in its target when walked through the 1149.1 machine.
    const int next[16][2] = {{1, 0}, {1, 2},  {3, 9},   {4, 5},   {4, 5},   {6, 8},   {6, 7},   {4, 8},
                             {1, 2}, {10, 0}, {11, 12}, {11, 12}, {13, 15}, {13, 14}, {11, 15}, {1, 2}};
    for (int a = 0; a < kTapStateCount; ++a)
        for (int b = 0; b < kTapStateCount; ++b) {
            const std::string_view p = PathTable(TapState(a), TapState(b));
            int s = a;
            // Runs from the last character to the first, because the rightmost value is clocked
            // first.
            for (std::size_t i = p.size(); i-- > 0;) s = next[s][p[i] - '0'];
            EXPECT_EQ(s, b) << TapStateName(TapState(a)) << " -> " << TapStateName(TapState(b));
        }
}

// The cases show that up to 2000 µs the stream gets the single byte 7. Anything longer becomes 8
// followed by a big-endian (milliseconds + 100). For example, 1001 clocks at 500 kHz are 2002 µs,
// which becomes 2 ms + 100 = 102.
TEST(EmitExecTest, StepTimeOuts) {
    struct Case {
        std::uint64_t clocks, freq;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {1000, k500k, Bytes({7})},
        {1001, k500k, Bytes({8, 0, 102})},
        {1, 1000, Bytes({7})},                   // 1000 µs
        {65536, k500k, Bytes({8, 0x00, 0xE7})},  // 131072 µs -> 131 + 100
        {2001, 1000000, Bytes({8, 0x00, 102})},
        // Time-outs past the 16-bit operand hold at 65535 ms instead of wrapping.
        {65435000, 1000000, Bytes({8, 0xFF, 0xFF})},  // 65435 + 100: exactly the largest
        {65436000, 1000000, Bytes({8, 0xFF, 0xFF})},
        {65536, 1000, Bytes({8, 0xFF, 0xFF})},  // 65536 s would have wrapped to 100 ms
        {~0ull, 1, Bytes({8, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        CommandStream s;
        s.EmitExec(c.clocks, c.freq);
        EXPECT_EQ(s.Bytes(), c.want) << c.clocks << " @ " << c.freq;
    }
}

// An empty path adds nothing. A longer path is sent eight values at a time, each group as 12,
// packed bits, 11, a byte, then 7.
TEST(EmitTmsMoveTest, CutsLongPathsIntoGroupsOfEight) {
    CommandStream empty;
    empty.EmitTmsMove("", k500k);
    EXPECT_TRUE(empty.Bytes().empty());

    CommandStream s;
    // 11 values; the rightmost eight are clocked first.
    s.EmitTmsMove(
        "110"
        "10110011",
        k500k);
    // The rightmost eight "10110011" pack to 0xB3 and go first; the remaining "110" packs to 0x06.
    EXPECT_EQ(s.Bytes(), Bytes({12, 0xB3, 11, 0x7F, 7, 12, 0x06, 11, 0x7A, 7}));
}

TEST(EmitScanTest, EightBitsFromIdleToIdle) {
    CommandStream s;
    std::size_t e = 0;
    const std::string p = ScanPath(TapState::IDLE, TapState::DRSHIFT, TapState::IDLE, e);
    ScanRecord r = Record(8, 0xA5);
    s.EmitScan(r, p, e, k500k);
    // The TDI operand 0 1 is a big-endian byte count, followed by the data byte 0xA5; 0x19 is the
    // packed "011001" path.
    EXPECT_EQ(s.Bytes(), Bytes({10, 16, 9, 0, 7, 13, 0, 1, 0xA5, 12, 0x19, 11, 0x5D, 7}));

    // With an expected value, compared whole or under its mask.
    r.HasTdo = true;
    r.Tdo = {0x3C};
    r.Mask = {0x0F};
    CommandStream plain;
    plain.EmitScan(r, p, e, k500k);
    // With HasTdo but no HasMask, Mask is ignored: 14, the byte count, then the expected byte.
    EXPECT_EQ(std::vector<std::uint8_t>(plain.Bytes().end() - 4, plain.Bytes().end()), Bytes({14, 0, 1, 0x3C}));
    r.HasMask = true;
    CommandStream masked;
    masked.EmitScan(r, p, e, k500k);
    // With HasMask set, 15 carries the mask before the expected bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(masked.Bytes().end() - 5, masked.Bytes().end()), Bytes({15, 0, 1, 0x0F, 0x3C}));
}

TEST(EmitScanTest, PathsLongerThanEightValuesMoveFirst) {
    CommandStream s;
    std::size_t e = 0;
    // IRSELECT -> DRSHIFT takes 6 values, DRSHIFT -> IRPAUSE 7: 13 in all.
    const std::string p = ScanPath(TapState::IRSELECT, TapState::DRSHIFT, TapState::IRPAUSE, e);
    // Six entry values plus seven exit values.
    ASSERT_EQ(p.size(), 13u);
    s.EmitScan(Record(16, 0x5A), p, e, k500k);
    EXPECT_EQ(s.Bytes(), Bytes({10, 16, 9, 0, 15, 13, 0, 2, 0x5A, 0x5A, 12, 0x0E, 11, 0x7C, 7, 12, 0x5E, 11, 0x4F, 7}));
}

// 8193 bits split into a 1024-byte chunk (8192 bits, bit-count operand 0x1FFF = 8191) and a last
// chunk of one bit (operand 0).
TEST(EmitScanTest, LongScansGoInChunksOf1024Bytes) {
    std::size_t e = 0;
    const std::string p = ScanPath(TapState::IDLE, TapState::DRSHIFT, TapState::IDLE, e);
    ScanRecord r = Record(8193, 0);
    // Varied TDI bytes, truncated to 8 bits, so the chunk boundary at byte 1024 is checkable.
    for (std::size_t i = 0; i < r.Tdi.size(); ++i) r.Tdi[i] = std::uint8_t(i * 7);
    r.HasTdo = true;
    r.Tdo.assign(r.ByteCount(), 0x11);
    CommandStream s;
    s.EmitScan(r, p, e, k500k);

    std::vector<std::uint8_t> first(r.Tdi.begin(), r.Tdi.begin() + 1024);
    const auto want = Concat({
        Bytes({10, 16, 9, 0x1F, 0xFF, 13, 0x04, 0x00}),
        first,
        // entry values only, shift control e=3 t=4; 8195 clocks = 16390 µs
        Bytes({12, 0x01, 11, 0x5B, 8, 0x00, 116}),
        Bytes({14, 0x04, 0x00}),
        std::vector<std::uint8_t>(1024, 0x11),
        // the last chunk shifts the one remaining bit, then leaves with 011
        Bytes({9, 0, 0, 13, 0, 1, r.Tdi[1024], 12, 0x03, 11, 0x42, 7}),
        Bytes({14, 0, 1, 0x11}),
    });
    EXPECT_EQ(s.Bytes(), want);
}

TEST(EmitScanTest, MiddleChunksStayInTheShiftState) {
    std::size_t e = 0;
    const std::string p = ScanPath(TapState::IDLE, TapState::IRSHIFT, TapState::IRPAUSE, e);
    CommandStream s;
    s.EmitScan(Record(2 * 8192 + 16, 0xC3), p, e, k500k);
    const auto& b = s.Bytes();
    // 10 16 | 9 1FFF | 13 0400 +1024 | 12 11 exec3 | 13 0400 +1024 | 12 11 exec3 | 9 000F | 13 0002 +2 | 12 11 exec
    const std::size_t middle = 2 + 3 + 3 + 1024 + 4 + 3;
    // Guards the indexing below against a stream shorter than two chunks and their trailers.
    ASSERT_GT(b.size(), middle + 3 + 1024 + 7);
    EXPECT_EQ(b[middle], 13);
    EXPECT_EQ(b[middle + 1], 0x04);
    EXPECT_EQ(b[middle + 2], 0x00);
    const std::size_t after = middle + 3 + 1024;
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + after, b.begin() + after + 7),
              Bytes({12, 0x00, 11, 0x40, 8, 0x00, 116}));
    // What follows is the last 16-bit chunk (operand 0x000F = 15) with its 2-byte TDI and the exit
    // move.
    const std::size_t last = after + 7;
    // IRSHIFT -> IRPAUSE is "01": 2 exit values.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + last, b.end()),
              Bytes({9, 0x00, 0x0F, 13, 0x00, 0x02, 0xC3, 0xC3, 12, 0x01, 11, 0x41, 7}));
}

// Zero clocks emit nothing. Otherwise a run of 65536 clocks (operand 0xFFFF) is repeated, and the
// remainder minus one follows. 100000 = 1 × 65536 + 34464 gives a count of 1 and 0x869F = 34463.
// 200000 = 3 × 65536 + 3392 gives a count of 3 and 0x0D3F. The remainder's wait is 68 + 100 = 168
// ms for 100000 clocks and 6 + 100 = 106 ms for 200000.
TEST(EmitClocksTest, LongRunsBecomeAClockLoop) {
    CommandStream zero;
    zero.EmitClocks(0, k500k);
    EXPECT_TRUE(zero.Bytes().empty());

    CommandStream a;
    a.EmitClocks(100000, k500k);
    EXPECT_EQ(a.Bytes(), Bytes({9,  0xFF, 0xFF, 3, 0, 0, 0,    1,    11, 0x80, 8, 0x00, 0xE7,
                                16, 0,    0,    0, 8, 9, 0x86, 0x9F, 11, 0x80, 8, 0x00, 168}));
    CommandStream b;
    b.EmitClocks(200000, k500k);
    EXPECT_EQ(b.Bytes(), Bytes({9,  0xFF, 0xFF, 3, 0, 0, 0,    3,    11, 0x80, 8, 0x00, 0xE7,
                                16, 0,    0,    0, 8, 9, 0x0D, 0x3F, 11, 0x80, 8, 0x00, 106}));
    CommandStream exact;
    exact.EmitClocks(65536, k500k);
    // An exact 65536 needs only the single run: no loop, no remainder.
    EXPECT_EQ(exact.Bytes(), Bytes({9, 0xFF, 0xFF, 11, 0x80, 8, 0x00, 0xE7}));
}

// Reading covers only what was written before the last rewind. Past the end, every read returns 0
// and the position stays at 250. StreamNext16 and StreamNext32 read big-endian.
TEST(CommandStreamTest, ReadingStopsAtTheEndAndTicksProgress) {
    CommandStream s;
    for (int i = 1; i <= 250; ++i) s.StreamPut(std::uint8_t(i));
    s.StreamRewind();
    EXPECT_EQ(s.StreamNextByte(), 1);
    EXPECT_FALSE(s.StreamProgressTick());
    EXPECT_EQ(s.StreamNextByte(), 2);
    EXPECT_TRUE(s.StreamProgressTick());  // step 250 div 100 = 2
    EXPECT_FALSE(s.StreamProgressTick());
    EXPECT_EQ(s.StreamNext16(), 0x0304);
    EXPECT_EQ(s.StreamNext32(), 0x05060708u);
    // Jumps to the last byte to show the end-of-data behaviour.
    s.StreamSeek(249);
    EXPECT_EQ(s.StreamPosition(), 249u);
    EXPECT_EQ(s.StreamNextByte(), 250);
    EXPECT_EQ(s.StreamNextByte(), 0);
    EXPECT_EQ(s.StreamNextByte(), 0);
    EXPECT_EQ(s.StreamPosition(), 250u);
    // Bytes written after a rewind are not played until the next rewind.
    s.StreamPut(99);
    EXPECT_EQ(s.StreamNextByte(), 0);
}

// The stream is filled to one byte below kStreamLimit. Put16 then writes its high byte before
// throwing error 1824 with result 5, so the partial write stays in the stream.
TEST(CommandStreamTest, AFullStreamRefusesTheNextByte) {
    CommandStream s;
    std::vector<std::uint8_t> block(kStreamLimit - 2, 0x55);
    s.PutBytes(block.data(), block.size());
    s.StreamPut(1);
    try {
        s.Put16(0x0203);  // one byte fits, the second does not
        FAIL() << "stream accepted more than its limit";
    } catch (const EAssembleException& e) {
        EXPECT_EQ(e.Number, 1824);
        EXPECT_EQ(e.Result, 5);
    }
    EXPECT_EQ(s.WritePosition(), kStreamLimit);
    EXPECT_EQ(s.Bytes().back(), 0x02);

    CommandStream bulk;
    // An oversized bulk write is cut off at the limit and throws, leaving the stream exactly full.
    std::vector<std::uint8_t> big(kStreamLimit + 10, 0x11);
    EXPECT_THROW(bulk.PutBytes(big.data(), big.size()), EAssembleException);
    EXPECT_EQ(bulk.WritePosition(), kStreamLimit);
}

}  // namespace
}  // namespace quillon::fpga
