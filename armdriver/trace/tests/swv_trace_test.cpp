// The SWO decoder on hand-built ITM/DWT byte streams, the record store with
// its block files, the statistics and the texts of the trace window.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "armdriver/trace/swv_trace.h"
#include "armdriver/trace/trace_text.h"
#include "testing/pty_peer.h"

using namespace quillon::arm;
using namespace quillon::arm::trace;

namespace {

// Owns the lock and an SwvTrace bound to it. Feed asserts that the whole vector fits in the SWO
// buffer and then runs exactly one decode pass.
struct Decoder {
    std::mutex lock;
    SwvTrace swv{lock};

    void Feed(std::vector<std::uint8_t> bytes) {
        ASSERT_EQ(swv.SwoAppend(bytes), bytes.size());
        swv.TraceDecode();
    }
    // Enough empty passes to store the pending record.
    void Flush() {
        for (int i = 0; i < kIdlePassLimit; ++i) swv.TraceDecode();
    }
    // Reads records 0 to TraceCount-1 through FetchRecord, so it sees records held in block files
    // as well as those in memory.
    std::vector<TraceRecord> Records() {
        std::vector<TraceRecord> out;
        for (std::uint32_t n = 0; n < swv.TraceCount(); ++n) out.push_back(swv.FetchRecord(n));
        return out;
    }
};

// Expected outcome of one packet: the record's type, flags and fields, and the overflow and
// unknown-header counts after decoding.
struct PacketCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t type;
    std::uint16_t flags;
    std::uint32_t number, address, data, pc;
    std::uint32_t overflows, unknowns;
};

}  // namespace

// Every case must give exactly one stored record whose header is the packet's first byte and whose
// fields are compared only where their valid flag is set. Decoding must also empty the buffer
// (SwoFill 0).
TEST(SwvDecoder, EveryPacketClassMakesItsRecord) {
    // ITM headers carry the port in bits 7..3 and the size in bits 1..0, so 0x1A is port 3 with
    // two bytes (0x1234 little-endian) and 0xFB is port 31 with four. In exception trace the
    // number is the first byte plus bit 0 of the second (0x01, 0x21 give 257), and bits 5..4 of
    // the second byte choose enter 1, exit 2, return 3, or kUnknown for 0.
    const std::vector<PacketCase> cases = {
        {"overflow", {0x70}, kOverflow, 0, 0, 0, 0, 0, 1, 0},
        {"itm 1 byte port 0", {0x01, 0x41}, kItmOutput, kNumberValid | kDataValid, 0, 0, 0x41, 0, 0, 0},
        {"itm 2 bytes port 3", {0x1A, 0x34, 0x12}, kItmOutput, kNumberValid | kDataValid, 3, 0, 0x1234, 0, 0, 0},
        {"itm 4 bytes port 31",
         {0xFB, 0x78, 0x56, 0x34, 0x12},
         kItmOutput,
         kNumberValid | kDataValid,
         31,
         0,
         0x12345678,
         0,
         0,
         0},
        {"function enter", {0xE1, 0x07}, kFunctionEnter, kNumberValid | kDataValid, 28, 0, 7, 0, 0, 0},
        {"function exit", {0xE9, 0x07}, kFunctionExit, kNumberValid | kDataValid, 29, 0, 7, 0, 0, 0},
        {"event counter", {0x05, 0x2A}, kEventCount, kNumberValid, 42, 0, 0, 0, 0, 0},
        {"exception enter", {0x0E, 0x0F, 0x10}, kExceptionEnter, kNumberValid, 15, 0, 0, 0, 0, 0},
        {"exception exit 257", {0x0E, 0x01, 0x21}, kExceptionExit, kNumberValid, 257, 0, 0, 0, 0, 0},
        {"exception return", {0x0E, 0x03, 0x30}, kExceptionReturn, kNumberValid, 3, 0, 0, 0, 0, 0},
        {"exception function 0", {0x0E, 0x05, 0x00}, kUnknown, kNumberValid, 5, 0, 0, 0, 0, 0},
        {"pc sample asleep", {0x15, 0x00}, kPeriodicPcSleep, 0, 0, 0, 0, 0, 0, 0},
        {"pc sample", {0x17, 0x01, 0x02, 0x00, 0x08}, kPeriodicPc, kPcValid, 0, 0, 0, 0x08000201, 0, 0},
        {"data pc cmp 2", {0x67, 0x11, 0x22, 0x33, 0x44}, kDataPc, kNumberValid | kPcValid, 2, 0, 0, 0x44332211, 0, 0},
        {"data address cmp 3", {0x7E, 0x45, 0x23}, kDataAddress, kNumberValid | kAddressValid, 3, 0x2345, 0, 0, 0, 0},
        {"data read cmp 0", {0x85, 0x9C}, kDataRead, kNumberValid | kDataValid, 0, 0, 0x9C, 0, 0, 0},
        {"data write cmp 1 word", {0x9F, 1, 2, 3, 4}, kDataWrite, kNumberValid | kDataValid, 1, 0, 0x04030201, 0, 0, 0},
        {"reserved header", {0x04}, kUnknown, 0, 0, 0, 0, 0, 0, 1},
        {"unknown hardware packet skips its payload", {0x06, 0x01, 0x01}, kUnknown, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        // Synchronisation and an extension packet around it make no record.
        std::vector<std::uint8_t> bytes = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08};
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        d.Feed(bytes);
        d.Flush();
        auto records = d.Records();
        ASSERT_EQ(records.size(), 1u);
        // For DWT data packets the comparator comes from header bits 5..4: 0x7E gives 3, 0x67
        // gives 2 and 0x85 gives 0.
        const TraceRecord& r = records[0];
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.header, c.bytes[0]);
        if (c.flags & kNumberValid) {
            EXPECT_EQ(r.number, c.number);
        }
        if (c.flags & kAddressValid) {
            EXPECT_EQ(r.address, c.address);
        }
        if (c.flags & kDataValid) {
            EXPECT_EQ(r.data, c.data);
        }
        if (c.flags & kPcValid) {
            EXPECT_EQ(r.pc, c.pc);
        }
        // The overflow header 0x70 counts one overflow and the reserved header 0x04 counts one
        // unknown; a hardware packet of unknown kind is skipped over its payload without being
        // counted.
        EXPECT_EQ(d.swv.OverflowCount(), c.overflows);
        EXPECT_EQ(d.swv.UnknownCount(), c.unknowns);
        EXPECT_EQ(d.swv.SwoFill(), 0u);
    }
}

// A decoded packet is held as pending rather than stored, because in these tests later packets
// still complete it: a timestamp stamps it and a data value merges into a PC packet.
TEST(SwvDecoder, RecordWaitsForNextPacketOrElevenIdlePasses) {
    Decoder d;
    d.Feed({0x0E, 0x0F, 0x10});
    EXPECT_EQ(d.swv.TraceCount(), 0u);
    EXPECT_EQ(d.swv.PendingRecord().type, kExceptionEnter);
    // Counting the pass inside Feed, the pending record is stored on the eleventh TraceDecode call
    // and not on the tenth.
    for (int i = 0; i < kIdlePassLimit - 2; ++i) d.swv.TraceDecode();
    EXPECT_EQ(d.swv.TraceCount(), 0u);
    d.swv.TraceDecode();
    ASSERT_EQ(d.swv.TraceCount(), 1u);
    EXPECT_EQ(d.swv.FetchRecord(0).type, kExceptionEnter);
    EXPECT_EQ(d.swv.FetchRecord(0).number, 15u);

    // The next packet stores it at once.
    Decoder e;
    // Decoding the ITM packet stores the exception record in the same pass, and the ITM record
    // becomes the new pending one.
    e.Feed({0x0E, 0x0F, 0x10, 0x01, 0x41});
    ASSERT_EQ(e.swv.TraceCount(), 1u);
    EXPECT_EQ(e.swv.PendingRecord().type, kItmOutput);
}

// A data value packet after a PC packet of the same comparator (0x57 and 0x95, both comparator 1)
// merges into one kDataRead record that keeps the PC, the value and the value packet's header. A
// value from comparator 0 (0x85) gives two records instead.
TEST(SwvDecoder, DataValueMergesIntoPcOfTheSameComparator) {
    Decoder same;
    same.Feed({0x57, 0x00, 0x01, 0x00, 0x08, 0x95, 0x5A});
    same.Flush();
    auto r = same.Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, kDataRead);
    EXPECT_EQ(r[0].number, 1u);
    EXPECT_EQ(r[0].pc, 0x08000100u);
    EXPECT_EQ(r[0].data, 0x5Au);
    EXPECT_EQ(r[0].header, 0x95);
    EXPECT_EQ(r[0].flags, kNumberValid | kPcValid | kDataValid);

    Decoder other;
    other.Feed({0x57, 0x00, 0x01, 0x00, 0x08, 0x85, 0x5A});
    other.Flush();
    r = other.Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, kDataPc);
    EXPECT_EQ(r[1].type, kDataRead);
    EXPECT_EQ(r[1].number, 0u);
}

// Local timestamps add to a running time, so a record's timestamp is the sum of all deltas so far.
// Each timestamp stores the pending record at once, with no idle passes.
TEST(SwvDecoder, LocalTimestampsStampThePendingRecordAndMarkDelays) {
    Decoder d;
    // ITM byte, then a delayed local timestamp (bits 5..4 = 01) of 5 ticks.
    d.Feed({0x01, 0x41, 0xD0, 0x05});
    ASSERT_EQ(d.swv.TraceCount(), 1u);
    TraceRecord r = d.swv.FetchRecord(0);
    EXPECT_EQ(r.type, kItmOutput);
    EXPECT_TRUE(r.Has(kTimestampValid));
    EXPECT_TRUE(r.Has(kTimestampDelayed));
    EXPECT_EQ(r.timestamp, 5u);
    EXPECT_EQ(d.swv.DelayedCount(), 1u);
    // Cell 6 of the row shows the delayed flag as "Yes".
    EXPECT_EQ(RecordCells(0, r, Language::English, 8000000)[6], "Yes");

    // A one-byte timestamp (3 ticks) and a synchronous four-byte one add up.
    d.Feed({0x01, 0x42, 0x30, 0x01, 0x43, 0xC0, 0x81, 0x80, 0x80, 0x01});
    ASSERT_EQ(d.swv.TraceCount(), 3u);
    r = d.swv.FetchRecord(1);
    EXPECT_EQ(r.timestamp, 8u);
    EXPECT_FALSE(r.Has(kTimestampDelayed));
    r = d.swv.FetchRecord(2);
    EXPECT_EQ(r.timestamp, 8u + 1 + (1u << 21));
    // Only the first stamp was delayed, so the delayed count stays at 1.
    EXPECT_EQ(d.swv.DelayedCount(), 1u);

    // A timestamp with nothing pending makes no record.
    d.Feed({0xC0, 0x10});
    EXPECT_EQ(d.swv.TraceCount(), 3u);
}

// Global timestamps reach the store without a Flush. GTS1 fills the low bits seven per byte and
// GTS2 sets bits 31..26; a later GTS1 replaces only the low bits, so the 5 << 26 survives into the
// third record.
TEST(SwvDecoder, GlobalTimestampsReplaceTheirBits) {
    Decoder d;
    d.Feed({0x94, 0x81, 0x01});              // GTS1: 1 + (1 << 7)
    d.Feed({0xB4, 0x05});                    // GTS2: bits 31..26 = 5
    d.Feed({0x94, 0x82, 0x80, 0x80, 0xFF});  // GTS1 with four bytes: the last gives five bits
    auto r = d.Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, kGlobalTimestamp);
    EXPECT_EQ(r[0].timestamp, 129u);
    EXPECT_EQ(r[1].timestamp, (5ull << 26) | 129u);
    // In a four-byte GTS1 the last byte adds only five bits at 21..25, so 0xFF gives 0x1F << 21 on
    // top of the 2 from the first byte.
    EXPECT_EQ(r[2].timestamp, (5ull << 26) | 2u | (0x1Full << 21));
    EXPECT_TRUE(r[2].Has(kTimestampValid));
}

// A packet whose bytes are not all buffered stays in the buffer through any number of passes. Once
// the rest is appended it decodes into one record and the buffer empties.
TEST(SwvDecoder, PacketCutAtTheBufferEndWaitsForTheRest) {
    struct Cut {
        const char* name;
        std::vector<std::uint8_t> first, rest;
        std::uint8_t type;
    };
    const std::vector<Cut> cuts = {
        {"itm word, header and three bytes", {0x0B, 1, 2, 3}, {4}, kItmOutput},
        {"itm word, header only", {0x0B}, {1, 2, 3, 4}, kItmOutput},
        {"exception trace, one byte", {0x0E, 0x0F}, {0x10}, kExceptionEnter},
        {"global timestamp, continuation open", {0x94, 0x81, 0x82, 0x83}, {0x01}, kGlobalTimestamp},
        {"data address", {0x4E, 0x01}, {0x02}, kDataAddress},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        Decoder d;
        d.Feed(c.first);
        d.Flush();
        EXPECT_EQ(d.swv.TraceCount(), 0u);
        EXPECT_EQ(d.swv.SwoFill(), c.first.size());
        d.Feed(c.rest);
        d.Flush();
        ASSERT_EQ(d.swv.TraceCount(), 1u);
        EXPECT_EQ(d.swv.FetchRecord(0).type, c.type);
        EXPECT_EQ(d.swv.SwoFill(), 0u);
    }
    // PacketWhole rejects an empty buffer, and a timestamp whose last held byte still has its
    // continuation bit set.
    EXPECT_FALSE(PacketWhole(nullptr, 0));
    const std::uint8_t open[] = {0xC0, 0x81, 0x82, 0x83};
    EXPECT_FALSE(PacketWhole(open, 4));
}

// SwoAppend takes at most kSwoBufferSize bytes and returns that count; the zero bytes are
// synchronisation, and a single pass consumes all of them.
TEST(SwvDecoder, FullBufferTakesNoMoreBytes) {
    Decoder d;
    std::vector<std::uint8_t> big(kSwoBufferSize + 10, 0x00);
    EXPECT_EQ(d.swv.SwoAppend(big), kSwoBufferSize);
    d.swv.TraceDecode();
    EXPECT_EQ(d.swv.SwoFill(), 0u);
}

// Each packet is followed by a local timestamp delta, so the times in the comments are running
// sums. Exception 15 spans 10 to 50 and 70 to 75: total 45, shortest 5, longest 40. Its time
// includes the nested exception 16 (20 to 30). The gap from its exit at 50 to the next entry at 70
// gives 20 for both out extremes; first is the first entry (10) and last is the latest entry (70).
TEST(SwvStatistics, NestedExceptionsAndFunctionsAreTimedApart) {
    Decoder d;
    auto at = [](std::uint8_t delta) { return std::vector<std::uint8_t>{0xC0, delta}; };
    std::vector<std::uint8_t> s;
    auto add = [&](std::vector<std::uint8_t> packet, std::uint8_t delta) {
        s.insert(s.end(), packet.begin(), packet.end());
        auto t = at(delta);
        s.insert(s.end(), t.begin(), t.end());
    };
    add({0x0E, 15, 0x10}, 10);  // enter 15 at 10
    add({0x0E, 16, 0x10}, 10);  // enter 16 at 20 (nested)
    add({0x0E, 16, 0x20}, 10);  // exit 16 at 30
    add({0x0E, 15, 0x20}, 20);  // exit 15 at 50
    add({0x0E, 15, 0x10}, 20);  // enter 15 at 70
    add({0x0E, 15, 0x20}, 5);   // exit 15 at 75
    add({0xE1, 3}, 5);          // function 3 in at 80
    add({0xE9, 3}, 20);         // and out at 100
    d.Feed(s);
    const TraceStats& e15 = d.swv.ExceptionStats()[15];
    EXPECT_EQ(e15.count, 2u);
    EXPECT_EQ(e15.total, 45u);
    EXPECT_EQ(e15.minIn, 5);
    EXPECT_EQ(e15.maxIn, 40);
    EXPECT_EQ(e15.minOut, 20);
    EXPECT_EQ(e15.maxOut, 20);
    EXPECT_EQ(e15.first, 10u);
    EXPECT_EQ(e15.last, 70u);
    EXPECT_EQ(e15.inside, 0u);
    const TraceStats& e16 = d.swv.ExceptionStats()[16];
    EXPECT_EQ(e16.count, 1u);
    EXPECT_EQ(e16.total, 10u);
    // Exception 16 is entered only once, so it has no time out and minOut keeps kNoMinimum.
    EXPECT_EQ(e16.minOut, TraceStats::kNoMinimum);
    const TraceStats& f3 = d.swv.FunctionStats()[3];
    EXPECT_EQ(f3.count, 1u);
    EXPECT_EQ(f3.total, 20u);

    // At 8 MHz one tick is 0.125us, so the total of 45 shows as 5.625us and the minimum of 5 as
    // 0.625us; an untouched TraceStats shows its minimum blank.
    auto cells = StatsCells(e15, {0, 8000000, 147, 0});
    EXPECT_EQ(cells[0], "2");
    EXPECT_EQ(cells[1], "5.625us");
    EXPECT_EQ(cells[2], "0.625us");
    EXPECT_EQ(cells[8], "");
    EXPECT_EQ(StatsCells(TraceStats{}, {})[2], "");
}

// An exception record with no timestamp of its own takes the last timestamp seen (global 100 here)
// only when options bit 1 is set. Otherwise it stays untimed and the statistics keep 0 as the
// first entry. In both cases the prescaler comes from the settings.
TEST(SwvStatistics, UntimedEnterTakesTheLastTimestampWhenTimestampsAreOn) {
    for (std::uint32_t options : {0u, 2u}) {
        Decoder d;
        d.swv.SetSettings({options, 2});
        d.Feed({0x94, 0x64});        // global timestamp 100
        d.Feed({0x0E, 0x0F, 0x10});  // enter without timestamp
        d.Flush();
        auto r = d.Records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[1].prescaler, 2u);
        EXPECT_EQ(r[1].Has(kTimestampValid), options == 2u);
        if (options) {
            EXPECT_EQ(r[1].timestamp, 100u);
        }
        EXPECT_EQ(d.swv.ExceptionStats()[15].first, options ? 100u : 0u);
    }
}

// Once a block of kBlockRecords records is full it goes to its block file, and the three records
// after it stay in memory, so only block 0 has a file.
TEST(SwvStore, BlockFilesHoldFinishedBlocksAndServeTheList) {
    quillon::testing::TempDir dir;
    std::mutex lock;
    SwvTrace swv(lock);
    swv.SetBlockFolder(dir.path());
    TraceRecord r;
    r.type = kItmOutput;
    r.flags = kNumberValid | kDataValid;
    for (std::uint32_t n = 0; n < kBlockRecords + 3; ++n) {
        r.data = n;
        swv.TraceStore(r);
    }
    auto file = dir.path() / "TraceRecord0.REC";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file is the 23-byte header plus 65536 records: (2621463 - 23) / 65536 = 40 bytes per
    // record.
    EXPECT_EQ(std::filesystem::file_size(file), 2621463u);
    std::ifstream in(file, std::ios::binary);
    std::string header(23, '\0');
    in.read(header.data(), 23);
    EXPECT_EQ(header, std::string("Tarn Trace Record File\x1A"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "TraceRecord1.REC"));

    // Block 0 comes back from its file, block 1 from memory.
    EXPECT_EQ(swv.FetchRecord(5).data, 5u);
    EXPECT_EQ(swv.ViewBlockNumber(), 0);
    EXPECT_EQ(swv.FetchRecord(kBlockRecords - 1).data, kBlockRecords - 1);
    EXPECT_EQ(swv.FetchRecord(kBlockRecords + 2).data, kBlockRecords + 2);

    // A damaged file leaves the read block as it was.
    std::vector<TraceRecord> block(kBlockRecords);
    block[7].data = 77;
    std::filesystem::resize_file(file, 1000);
    EXPECT_FALSE(SwvTrace::ReadBlockFile(file, block));
    EXPECT_EQ(block[7].data, 77u);

    // Closing deletes the block files and nothing else.
    std::ofstream(dir.path() / "keep.txt") << "x";
    swv.DeleteBlockFiles();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "keep.txt"));
}

// TraceTimeUs(index, ticks, clock) at 8 MHz: one tick at index 0 is 0.125us, and index 3 makes
// 1000 ticks 8,000us, 64 times as long. Index 9 reads ticks as index 0 does, -1 reads 10 ns units
// (12345 gives 123.450us), and zero ticks print as a bare 0.
TEST(TraceTexts, TimesPercentagesAndPeriods) {
    EXPECT_EQ(TraceTimeUs(0, 1, 8000000), "0.125us");
    EXPECT_EQ(TraceTimeUs(0, 80000000, 8000000), "10,000,000.000us");
    EXPECT_EQ(TraceTimeUs(3, 1000, 8000000), "8,000.000us");
    EXPECT_EQ(TraceTimeUs(-1, 12345, 8000000), "123.450us");
    EXPECT_EQ(TraceTimeUs(2, 0, 8000000), "0");
    EXPECT_EQ(TraceTimeUs(9, 8, 8000000), "1.000us");
    EXPECT_EQ(TraceTimeUs(0, 800000000, 8000000), "100,000,000.000us");
    EXPECT_EQ(TraceTimeUs(0, 800000000000ull, 8000000), "100000,000,000.000us");

    // A first argument of 0 gives <Disabled>. At 8 MHz indexes 15 and 16 both give 128.000us and
    // 31 switches to milliseconds; at 72 MHz the period prints in whole nanoseconds.
    EXPECT_EQ(TracePeriodText(4, 0, 8000000), "  8.000us");
    EXPECT_EQ(TracePeriodText(4, 15, 8000000), "128.000us");
    EXPECT_EQ(TracePeriodText(4, 16, 8000000), "128.000us");
    EXPECT_EQ(TracePeriodText(4, 31, 8000000), "  2.048ms");
    EXPECT_EQ(TracePeriodText(4, 0, 72000000), "889ns");
    EXPECT_EQ(TracePeriodText(0, 0, 8000000), "<Disabled>");

    // Percentages have five decimals and are padded with a blank (1 of 400 gives " 0.25000%"). The
    // text is empty when the second argument is 144 or the total is 0.
    EXPECT_EQ(TracePercent(25, 147, 200), "12.50000%");
    EXPECT_EQ(TracePercent(1, 148, 400), " 0.25000%");
    EXPECT_EQ(TracePercent(25, 144, 200), "");
    EXPECT_EQ(TracePercent(25, 147, 0), "");
}

// A row has nine cells. The address shows only its low 16 bits behind 0xXXXX, and the value is cut
// to the size in the header's low two bits: 0x96 gives a halfword, 0xCDEF, while 0x94 shows no
// value. Timestamp 8 at 8 MHz is 1.000us.
TEST(TraceTexts, RecordRowCells) {
    TraceRecord r;
    r.type = kDataRead;
    r.header = 0x96;  // halfword value
    r.flags = kNumberValid | kAddressValid | kDataValid | kPcValid | kTimestampValid;
    r.number = 1;
    r.address = 0x12345;
    r.data = 0xABCDEF;
    r.pc = 0x800;
    r.timestamp = 8;
    r.prescaler = 0;
    auto cells = RecordCells(42, r, Language::English, 8000000);
    std::array<std::string, 9> expected = {"42",         "Data Read", "1", "0xXXXX2345", "0xCDEF",
                                           "0x00000800", "",          "8", "1.000us"};
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(RecordCells(0, r, Language::Chinese, 8000000)[1], "数据读");
    r.header = 0x94 & 0xFC;
    EXPECT_EQ(RecordCells(0, r, Language::English, 8000000)[4], "");
}

// ExceptionRowsOf gives rows by core type: 147 gives 137 rows ending at number 143 ("ExtIRQ 127"),
// 144 gives 37 with "ExtIRQ 0" at number 16 in row 5, and 192 gives none.
TEST(TraceTexts, ExceptionRowsByCoreType) {
    auto m3 = ExceptionRowsOf(147);
    ASSERT_EQ(m3.size() + 1, 138u);
    EXPECT_EQ(m3[2].name, "MemMange");
    EXPECT_EQ(m3.back().number, 143);
    EXPECT_EQ(m3.back().name, "ExtIRQ 127");
    auto m0 = ExceptionRowsOf(144);
    ASSERT_EQ(m0.size() + 1, 38u);
    EXPECT_EQ(m0[5].number, 16);
    EXPECT_EQ(m0[5].name, "ExtIRQ 0");
    EXPECT_TRUE(ExceptionRowsOf(192).empty());
}
