/*
 * Tests how the analyser's sample memory becomes a record table, plus the arming, start-up, status
 * and time helpers around it. RampMemory supplies a memory whose every duration is predictable.
 * The LaBuildRecords cases check where reading starts for each status and write pointer, durations
 * as 19-bit stamp differences, the one-tick last record, and the trigger index from PostTrigger.
 * Later tests cover reply parsing, the register bytes for arming, probe status decoding, looking
 * up a value by time, and time sums that stop at INT64_MAX.
 */
#include "analyzer/capture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analyzer/analyzer_state.h"
#include "analyzer/vcd.h"
#include "analyzer/wave_geometry.h"

namespace quillon::analyzer {
namespace {

constexpr std::uint8_t kComplete = la_status::Complete;
constexpr std::uint8_t kWrapped = la_status::Wrapped;

// A sample memory whose entry i has value i & 0xFF and a stamp advancing by
// (i % 7) + 3 ticks, so every duration is known and distinct neighbours differ.
std::vector<SampleEntry> RampMemory() {
    std::vector<SampleEntry> m(LaDepth);
    // The start is 256 ticks below the 19-bit limit, so the ramp passes the counter's wrap within
    // its first few dozen entries.
    std::uint32_t stamp = 0x7FF00;  // wraps the 19-bit counter early on
    for (int i = 0; i < LaDepth; ++i) {
        m[i] = {std::uint8_t(i), stamp & 0xFFFFFF};
        // The stamp is masked to 19 bits, so entry i + 1 minus entry i, modulo 2^19, is always (i
        // % 7) + 3.
        stamp = (stamp + std::uint32_t(i % 7) + 3) & 0x7FFFF;
    }
    return m;
}

LaConfig Condition(std::uint16_t postTrigger) {
    LaConfig c = LaDefaults();
    // Only the run bit is set, with no automatic bit, so the trigger position follows PostTrigger.
    c.LaControl = la_control::Run;  // condition triggering
    c.PostTrigger = postTrigger;
    return c;
}

TEST(ReadOut, CompleteWithoutWrapAndPointerZeroGivesNoRecords) {
    RecordTable t;
    InitRecordTable(t);
    // When the memory is complete but not wrapped, a write pointer of 0 means no entries, and both
    // trigger fields read −1.
    LaBuildRecords(t, RampMemory(), kComplete, 0, Condition(511));
    EXPECT_EQ(t.RecordCount, 0);
    EXPECT_EQ(t.TotalTicks, 0);
    EXPECT_EQ(t.TriggerIndex, -1);
    EXPECT_EQ(t.TriggerTicks, -1);
}

TEST(ReadOut, IncompleteCaptureIsEmptyEvenWhenWrapped) {
    RecordTable t;
    InitRecordTable(t);
    // Without the complete flag, nothing is read, even with a wrapped memory and a pointer of 300.
    LaBuildRecords(t, RampMemory(), kWrapped, 300, Condition(511));
    EXPECT_EQ(t.RecordCount, 0);
}

TEST(ReadOut, WithoutWrapTakesEntriesFromZeroAndTimesAreStampDifferences) {
    RecordTable t;
    InitRecordTable(t);
    auto mem = RampMemory();
    // Without a wrap, the pointer counts entries from 0, so entries 0 … 9 are read.
    LaBuildRecords(t, mem, kComplete, 10, Condition(0));
    ASSERT_EQ(t.RecordCount, 10);
    std::int64_t total = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(t.records[i].value, i);
        // Record i lasts from stamp i to stamp i + 1.
        EXPECT_EQ(t.records[i].duration, std::uint64_t(i % 7) + 3) << i;  // across the counter's wrap too
        total += (i % 7) + 3;
    }
    EXPECT_EQ(t.records[9].duration, 1u);  // the last record lasts one tick
    // The nine durations sum to 3+4+5+6+7+8+9+3+4 = 49, so the total is 50.
    EXPECT_EQ(t.TotalTicks, total + 1);
    // Records past the capture are reset to one tick.
    EXPECT_EQ(t.records[500].duration, 1u);
}

TEST(ReadOut, WrappedMemoryStartsAtTheWritePointer) {
    RecordTable t;
    InitRecordTable(t);
    auto mem = RampMemory();
    // In a wrapped memory the oldest entry sits at the write pointer: record 0 is entry 1000,
    // record 23 is entry 1023, and record 24 is entry 0.
    LaBuildRecords(t, mem, kComplete | kWrapped, 1000, Condition(511));
    ASSERT_EQ(t.RecordCount, 1024);
    EXPECT_EQ(t.records[0].value, std::uint8_t(1000));
    EXPECT_EQ(t.records[23].value, std::uint8_t(1023));
    EXPECT_EQ(t.records[24].value, 0);
    // From entry 1023 (stamp s) to entry 0: a plain modular difference.
    std::uint64_t d = (mem[0].stamp - mem[1023].stamp) & 0x7FFFF;
    EXPECT_EQ(t.records[23].duration, d);
    for (int i = 0; i < 1023; ++i) {
        // Record i holds entry (1000 + i) % 1024. Entry 1023 is skipped because its successor is
        // entry 0.
        int j = (1000 + i) % 1024;
        if (j != 1023) {
            EXPECT_EQ(t.records[i].duration, std::uint64_t(j % 7) + 3) << i;
        }
    }
    // The last record is entry 999; it has no successor and lasts one tick.
    EXPECT_EQ(t.records[1023].duration, 1u);
}

TEST(ReadOut, EqualStampsMeanAFullCounterPeriod) {
    RecordTable t;
    InitRecordTable(t);
    std::vector<SampleEntry> mem(LaDepth);
    mem[0] = {1, 0x12345};
    mem[1] = {2, 0x12345};
    // After masking, this stamp equals mem[1]'s, so records 1 and 2 are both zero-difference
    // pairs, and record 2 lasts until mem[3], one tick later.
    mem[2] = {3, 0xF12345};  // the bits above the 19-bit counter are ignored
    mem[3] = {4, 0x12346};
    LaBuildRecords(t, mem, kComplete, 4, Condition(0));
    ASSERT_EQ(t.RecordCount, 4);
    EXPECT_EQ(t.records[0].duration, 0x80000u);
    EXPECT_EQ(t.records[1].duration, 0x80000u);
    EXPECT_EQ(t.records[2].duration, 1u);
}

TEST(ReadOut, TriggerIndexFollowsThePostTriggerCount) {
    struct Case {
        std::uint16_t postTrigger;
        std::int64_t index;
    } cases[] = {{511, 512}, {1023, 0}, {0, 1023}, {100, 923}};
    for (const Case& c : cases) {
        RecordTable t;
        InitRecordTable(t);
        auto mem = RampMemory();
        LaBuildRecords(t, mem, kComplete | kWrapped, 0, Condition(c.postTrigger));
        EXPECT_EQ(t.TriggerIndex, c.index) << c.postTrigger;
        // The trigger time is the sum of the durations of all records before it.
        EXPECT_EQ(t.TriggerTicks, SumDurations(t, c.index)) << c.postTrigger;
    }
}

TEST(ReadOut, AutomaticModePutsTheTriggerOnTheLastRecord) {
    RecordTable t;
    InitRecordTable(t);
    LaConfig c = LaDefaults();  // automatic
    LaBuildRecords(t, RampMemory(), kComplete, 20, c);
    EXPECT_EQ(t.TriggerIndex, 19);
    // The last record lasts one tick, so it starts one tick before the total.
    EXPECT_EQ(t.TriggerTicks, t.TotalTicks - 1);
}

TEST(ReadOut, TriggerBeyondTheRecordsIsDroppedWithoutReadingPastThem) {
    // The 4096-step scale can place the trigger after the 1024 records.
    RecordTable t;
    InitRecordTable(t);
    // 1023 − 4095 falls before the first record, so the trigger is dropped.
    LaBuildRecords(t, RampMemory(), kComplete | kWrapped, 0, Condition(4095));
    EXPECT_EQ(t.RecordCount, 1024);
    EXPECT_EQ(t.TriggerIndex, -1);
    EXPECT_EQ(t.TriggerTicks, -1);
    // And a short capture whose trigger lies past its end.
    LaBuildRecords(t, RampMemory(), kComplete, 5, Condition(511));
    EXPECT_EQ(t.TriggerIndex, -1);
}

TEST(ReadOut, WritePointerPastTheMemoryIsKeptInside) {
    RecordTable t;
    InitRecordTable(t);
    // Without a wrap, the pointer is capped at the 1024 entries.
    LaBuildRecords(t, RampMemory(), kComplete, 5000, Condition(0));
    EXPECT_EQ(t.RecordCount, 1024);
    LaBuildRecords(t, RampMemory(), kComplete | kWrapped, 5000, Condition(0));
    // With a wrap, 5000 is taken modulo the depth and reading starts at entry 904.
    EXPECT_EQ(t.records[0].value, std::uint8_t(5000 % 1024));
}

TEST(ReadOut, SixtyNineRepliesFillExactlyTheMemory) {
    std::vector<SampleEntry> mem;
    // Each reply carries 15 four-byte entries, and 69 replies carry 1035. The size check shows the
    // 11 surplus entries are not appended.
    for (int r = 0; r < SampleRepliesPerReadOut; ++r) {
        std::vector<std::uint8_t> reply(60);
        for (int e = 0; e < 15; ++e) {
            int i = r * 15 + e;
            reply[4 * e] = std::uint8_t(i);
            reply[4 * e + 1] = std::uint8_t(i);
            reply[4 * e + 2] = std::uint8_t(i >> 8);
            // Byte 0 is the value and bytes 1 … 3 are the stamp's low, middle and high bytes, so
            // entry i gets stamp 0x070000 | i.
            reply[4 * e + 3] = 0x07;
        }
        AppendSampleReply(reply, mem);
    }
    ASSERT_EQ(mem.size(), std::size_t(LaDepth));
    EXPECT_EQ(mem[1023].value, std::uint8_t(1023));
    EXPECT_EQ(mem[1023].stamp, 0x070000u | 1023u);
}

TEST(ReadOut, ApplyingResetsTheViewAndMarkers) {
    AnalyzerState s;
    s.view.ViewZoom = 8;
    s.view.ViewStart = 77;
    s.table.MarkerM0Ticks = 5;
    s.table.MarkerM1Ticks = 9;
    s.LaRunning = true;
    // A complete capture with pointer 3 gives three records, and the view and markers start over.
    LaApplyReadOut(s, RampMemory(), kComplete, 3);
    EXPECT_EQ(s.view.ViewZoom, 1u);
    EXPECT_EQ(s.view.ViewStart, 0u);
    EXPECT_EQ(s.table.MarkerM0Ticks, 0);
    EXPECT_EQ(s.table.MarkerM1Ticks, 0);
    EXPECT_FALSE(s.LaRunning);
    EXPECT_EQ(s.table.RecordCount, 3);
}

TEST(Arming, SetupSendsTheChannelMaskTwiceAndTheSequenceKeepsRunOnly) {
    LaConfig c = LaDefaults();
    c.ChannelMask = 0x5A;
    c.LevelValues = 0x11;
    c.LevelMask = 0x12;
    c.EdgeMask = 0x04;
    c.EventCount = 0x1234;
    c.PostTrigger = 0x01FF;
    c.LaControl = 0x30;
    auto bytes = LaSetupBytes(c);
    // The control byte, the channel mask twice, level values, level mask and edge mask, then the
    // event count and PostTrigger, each as low byte then high byte.
    std::array<std::uint8_t, 10> want{0x30, 0x5A, 0x5A, 0x11, 0x12, 0x04, 0x34, 0x12, 0xFF, 0x01};
    EXPECT_EQ(bytes, want);

    LaArmPlan plan = LaArmSequence(c);
    // For both configs, the restart value is the control byte with 0x02 set and 0x10 cleared, and
    // the run value sets 0x10: 0x30 gives 0x22 and 0x30, and 0x08 gives 0x0A and 0x18.
    EXPECT_EQ(plan.restart, (RegisterWrite{4, 0x22}));  // restart set, run cleared
    EXPECT_TRUE(plan.pauseBeforeRun);
    EXPECT_EQ(plan.run, (RegisterWrite{4, 0x30}));
    // Building the plan leaves the config's control byte as it was.
    EXPECT_EQ(c.LaControl, 0x30);

    LaConfig a = LaDefaults();
    plan = LaArmSequence(a);
    EXPECT_EQ(plan.restart.value, 0x0A);
    EXPECT_FALSE(plan.pauseBeforeRun);
    EXPECT_EQ(plan.run.value, 0x18);
}

TEST(StartUp, TableAndDefaults) {
    AnalyzerState s;
    EXPECT_EQ(s.table.RecordCount, 1024);
    EXPECT_EQ(s.table.TotalTicks, 1024);
    EXPECT_EQ(s.table.TriggerIndex, -1);
    EXPECT_EQ(s.table.records[1023].duration, 0x7FFFFu);
    EXPECT_EQ(s.config.PostTrigger, 511);
    EXPECT_EQ(s.config.LaControl, 0x08);
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    // Start-up in generator mode leaves a single record and resets the other durations to one
    // tick.
    EXPECT_EQ(s.table.RecordCount, 1);
    EXPECT_EQ(s.table.records[5].duration, 1u);
    EXPECT_EQ(s.gen.WgControl, 0x08);
}

TEST(ProbeStatusWords, DecodeAndStates) {
    std::vector<std::uint8_t> r = {0x21, 0x7F, 0x00, 0x00,  // states: 1, 2, F→0, 7→0
                                   0x40, 0x42, 0x0F, 0x00,  // 1,000,000 Hz
                                   0x78, 0x56, 0x34, 0x12, 0x02, 0x00, 0x09, 0x00, 0x10, 0x00, 0x34, 0x02};
    ProbeStatus s = DecodeProbeStatus(r);
    EXPECT_EQ(s.State(0), 1);
    EXPECT_EQ(s.State(1), 2);
    EXPECT_EQ(s.State(2), 0);
    EXPECT_EQ(s.State(3), 0);
    EXPECT_EQ(s.ProbeFrequency, 1000000u);
    // The 32-bit word 0x12345678 and the following word 0x0002 form one count whose high bits are
    // 2.
    EXPECT_EQ(s.Count(), 0x212345678ull);
    EXPECT_EQ(s.RemainingEvents, 9);
    EXPECT_EQ(s.RemainingSamples, 16);
    EXPECT_EQ(s.WritePointer, 0x234);
    // A short reply leaves the missing words zero.
    EXPECT_EQ(DecodeProbeStatus(std::span(r).first(6)).ProbeFrequency, 0x4240u);
}

TEST(Records, ValueAtTimeAndThousands) {
    RecordTable t;
    t.RecordCount = 3;
    t.records[0] = {0xA, 10};
    t.records[1] = {0xB, 5};
    t.records[2] = {0xC, 1};
    // A time belongs to the first record whose running end reaches it: 0 … 10 to record 0, 11 … 15
    // to record 1, 16 to record 2. 17 is past the 16-tick total.
    EXPECT_EQ(RecordValueAt(t, 0), 0xA);
    EXPECT_EQ(RecordValueAt(t, 10), 0xA);  // the sum reaches t at the end of record 0
    EXPECT_EQ(RecordValueAt(t, 11), 0xB);
    EXPECT_EQ(RecordValueAt(t, 16), 0xC);
    EXPECT_EQ(RecordValueAt(t, 17), std::nullopt);

    EXPECT_EQ(GroupThousands(1234567), "1,234,567");
    EXPECT_EQ(GroupThousands(0), "0");
    EXPECT_EQ(GroupThousands(999), "999");
    EXPECT_EQ(GroupThousands(1000), "1,000");
    EXPECT_EQ(GroupThousands(-123456), "-123,456");
}

// Whatever durations a table in memory holds, the times computed from it hold
// at the largest time instead of wrapping (or, for signed sums, being undefined).
TEST(Records, TimeSumsHoldAtTheLargestTime) {
    RecordTable t;
    t.RecordCount = 4;
    // The first two durations together exceed INT64_MAX, so every sum past record 0 saturates.
    t.records[0] = {0x01, 6773413839565225984ull};
    t.records[1] = {0x00, 6701356245527302701ull};
    t.records[2] = {0x01, ~0ull};
    t.records[3] = {0x00, 5};
    EXPECT_EQ(SumDurations(t, 4), INT64_MAX);
    EXPECT_EQ(SumDurations(t, 1), 6773413839565225984ll);
    // One tick after record 0's end falls in record 1.
    EXPECT_EQ(RecordValueAt(t, 6773413839565225985ll), 0x00);
    EXPECT_EQ(AddTicks(INT64_MAX, 1), INT64_MAX);
    EXPECT_EQ(AddTicks(1, ~0ull), INT64_MAX);

    // The dump's times never go backwards, at any tick.
    for (std::uint32_t tick : {10u, 7u, 4000000000u}) {
        std::ostringstream out;
        VcdOptions o;
        o.tickNs = tick;
        WriteVcd(out, t, o);
        std::istringstream lines(out.str());
        std::string line;
        std::vector<std::uint64_t> times;
        while (std::getline(lines, line)) {
            if (!line.empty() && line[0] == '#') times.push_back(std::stoull(line.substr(1)));
        }
        ASSERT_EQ(times.size(), 5u) << tick;
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << tick;
    }

    // The view's measurements and marker distance.
    t.MarkerM0Ticks = INT64_MIN;
    t.MarkerM1Ticks = INT64_MAX;
    // At time 10, channel 0 is high in record 0, so the width is that record's duration, while the
    // period runs into the saturated sums.
    Measurement m = MeasureChannel(t, 0, 10, 10);
    EXPECT_EQ(m.width, " " + FormatNs(6773413839565225984ll, 10));
    EXPECT_EQ(m.period, " " + FormatNs(INT64_MAX, 10));
    MarkerTexts marks = MarkerStatusTexts(t, 10);
    EXPECT_EQ(marks.M0M1Bar, "dM: " + FormatNs(INT64_MAX, 10));
    // Column times near the top of the 64-bit range still yield states for channel 0.
    EXPECT_FALSE(ChannelColumnStates(t, {0, 1ull << 62, 1ull << 63, ~0ull}, 0x01).empty());
}

}  // namespace
}  // namespace quillon::analyzer
