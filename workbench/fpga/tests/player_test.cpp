// The stream player and the identification probe against a scripted engine:
// what is sent for each step, how comparisons, loops and failures end a play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/update.h"
#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/player.h"
#include "workbench/fpga/svf_compiler.h"
#include "workbench/fpga/tests/scripted_jtag.h"
#include "workbench/fpga/tests/test_util.h"

namespace quillon::fpga {
namespace {

using test::Bytes;
using test::ScriptedJtag;

struct CountingProgress : link::ProgressSink {
    void Show(const std::string&, int) override {}
    void Step() override { ++steps; }
    void Hide() override {}
    int steps = 0;
};

class PlayerTest : public ::testing::Test {
protected:
    void Compile(const std::string& svf) {
        SvfCompiler compiler(stream);
        ASSERT_EQ(compiler.SvfCompileText(svf, true), 0) << svf;
    }
    bool Play() {
        StreamPlayer player(stream, jtag);
        player.SetSleep([this](std::uint32_t ms) { slept.push_back(ms); });
        player.SetProgress(&progress);
        return player.PlayStream();
    }
    CommandStream stream;
    ScriptedJtag jtag;
    CountingProgress progress;
    std::vector<std::uint32_t> slept;
};

TEST_F(PlayerTest, EndMarkOnlySendsNothingAndSucceeds) {
    stream.Load(Bytes({OpEnd, OpExec, OpExec}));
    EXPECT_FALSE(Play());
    EXPECT_TRUE(jtag.log.empty());
    stream.Load({});
    EXPECT_FALSE(Play());
    EXPECT_TRUE(jtag.log.empty());
}

TEST_F(PlayerTest, StepTimeOutsBelowOneSecondBecomeTenSeconds) {
    stream.Load(Bytes({OpExecTimeout, 0x01, 0xF4,  // 500 ms
                       OpExecTimeout, 0x03, 0xE7,  // 999 ms
                       OpExecTimeout, 0x03, 0xE8,  // 1000 ms
                       OpExecTimeout, 0xFF, 0xFF,  // 65535 ms
                       OpExec, OpEnd}));
    EXPECT_FALSE(Play());
    EXPECT_EQ(jtag.log, (std::vector<std::string>{"run 10000", "run 10000", "run 1000", "run 65535", "run 10000"}));
}

// At 1 kHz a 65,536-clock block lasts over 65 s: its step is sent with the
// longest time-out the operand holds, not a wrapped 100 ms (which the player
// would even raise to the 10 s default).
TEST_F(PlayerTest, LongRunTestsAtALowFrequencyGetTheLongestTimeOut) {
    Compile("FREQUENCY 1000 HZ;\nRUNTEST 65536 TCK;\nRUNTEST 70000 TCK;");
    EXPECT_FALSE(Play());
    std::vector<std::string> runs;
    for (const auto& line : jtag.log)
        if (line.rfind("run ", 0) == 0) runs.push_back(line);
    EXPECT_EQ(runs, (std::vector<std::string>{"run 65535", "run 65535", "run 4564"}));
}

TEST_F(PlayerTest, ScanIsSentAsTheEngineCommandsInStreamOrder) {
    Compile("SDR 8 TDI(A5) TDO(3C);");
    jtag.replies.push_back({0x3C});
    EXPECT_FALSE(Play());
    EXPECT_EQ(jtag.log,
              (std::vector<std::string>{"mode 16", "count 7", "tdi 8 A5", "tms 19", "ctl 5D", "run 10000", "tdo 1"}));
}

TEST_F(PlayerTest, NonStepOpcodesAreSkippedWithTheirOperands) {
    // Operands that look like opcodes must never be executed.
    stream.Load(Bytes({OpPrint, 7, 7, 7, 7, OpFrequency, 7, 7,      OpPio, 7,    7,      7,
                       7,       7, 7, 7, 7, OpTrst,      7, OpWait, 0x00,  0x05, OpExec, OpEnd}));
    EXPECT_FALSE(Play());
    EXPECT_EQ(jtag.log, std::vector<std::string>{"run 10000"});
    EXPECT_EQ(slept, std::vector<std::uint32_t>{5});
}

TEST_F(PlayerTest, MismatchOutsideALoopStopsAfterConsumingTheComparison) {
    Compile("SDR 24 TDI(000000) TDO(123456);\nRUNTEST 10 TCK;");
    jtag.replies.push_back({0x00, 0x34, 0x12});  // first byte wrong
    EXPECT_TRUE(Play());
    EXPECT_EQ(jtag.log.back(), "tdo 3");
    EXPECT_EQ(jtag.Count("ctl 80"), 0) << "nothing after the mismatching scan";
    // The comparison's bytes were all consumed: the next byte is the step after it.
    EXPECT_EQ(stream.StreamNextByte(), OpCount);
}

TEST_F(PlayerTest, MaskedComparisonIgnoresMaskedBits) {
    Compile("SDR 16 TDI(0000) TDO(F00F) MASK(F0F0);");
    jtag.replies.push_back({0x0A, 0xF5});  // only the unmasked nibbles differ
    EXPECT_FALSE(Play());
    jtag.log.clear();
    jtag.replies.push_back({0x0A, 0xE5});  // bit 12 differs under the mask
    EXPECT_TRUE(Play());
}

struct LoopCase {
    const char* name;
    int count;
    std::vector<bool> passMatches;  // per pass, as answered
    bool fails;
    int bodiesSent;
};

TEST_F(PlayerTest, LoopsRepeatAMismatchingBodyUntilTheCountIsUsedUp) {
    const LoopCase cases[] = {
        {"every pass mismatches", 3, {false, false, false}, true, 3},
        {"second pass matches", 3, {false, true}, false, 2},
        {"first pass matches", 3, {true}, false, 1},
        {"single pass mismatches", 1, {false}, true, 1},
        // A count of 0 would otherwise run about four billion passes.
        {"count 0 is one pass", 0, {false}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream.Clear();
        Compile("LOOP " + std::to_string(c.count == 0 ? 1 : c.count) +
                ";\nSDR 16 TDI(0000) TDO(BEEF);\nENDLOOP;\nSIR 8 TDI(11);");
        if (c.count == 0) {
            // The compiler does not write a zero count; patch the loop's operand.
            auto bytes = stream.Bytes();
            for (std::size_t i = 0; i + 4 < bytes.size(); ++i)
                if (bytes[i] == OpLoop) {
                    bytes[i + 1] = bytes[i + 2] = bytes[i + 3] = bytes[i + 4] = 0;
                    break;
                }
            stream.Load(bytes);
        }
        jtag.log.clear();
        jtag.replies.clear();
        for (bool m : c.passMatches) jtag.replies.push_back(m ? Bytes({0xEF, 0xBE}) : Bytes({0xEF, 0xBF}));
        EXPECT_EQ(Play(), c.fails);
        EXPECT_EQ(jtag.Count("tdi 16 00 00"), c.bodiesSent);
        EXPECT_EQ(jtag.Count("tdi 8 11"), c.fails ? 0 : 1) << "the step after the loop";
    }
}

TEST_F(PlayerTest, LongRunTestPlaysItsClockBlockThenTheRest) {
    Compile("RUNTEST 200000 TCK;");
    EXPECT_FALSE(Play());
    // The count is set once; the loop body is the control byte and the run.
    EXPECT_EQ(jtag.Count("count 65535"), 1);
    EXPECT_EQ(jtag.Count("count 3391"), 1);
    EXPECT_EQ(jtag.Count("ctl 80"), 4);
    // Each clocking is started once.
    int runs = 0;
    for (const auto& e : jtag.log) runs += e.rfind("run ", 0) == 0;
    EXPECT_EQ(runs, 4);
}

TEST_F(PlayerTest, ReadbackComesInPiecesOfAtMost48Bytes) {
    std::string tdo(200, 'C');  // 100 bytes of 0xCC
    Compile("SDR 800 TDI(" + std::string(200, '0') + ") TDO(" + tdo + ");");
    jtag.answer = [](std::uint16_t n) { return std::vector<std::uint8_t>(n, 0xCC); };
    EXPECT_FALSE(Play());
    std::vector<std::string> reads;
    for (const auto& e : jtag.log)
        if (e.rfind("tdo ", 0) == 0) reads.push_back(e);
    EXPECT_EQ(reads, (std::vector<std::string>{"tdo 48", "tdo 48", "tdo 4"}));
}

TEST_F(PlayerTest, ShortReadbackNeverPassesForTheExpectedBytes) {
    Compile("SDR 16 TDI(0000) TDO(0000);");
    jtag.answer = [](std::uint16_t) { return std::vector<std::uint8_t>{}; };
    EXPECT_FALSE(Play()) << "missing bytes compare as zeros";
    Compile("SDR 16 TDI(0000) TDO(0101);");
    EXPECT_TRUE(Play());
}

TEST_F(PlayerTest, UndefinedOpcodeFails) {
    stream.Load(Bytes({OpExec, 0x11, OpExec, OpEnd}));
    EXPECT_TRUE(Play());
    EXPECT_EQ(jtag.log, std::vector<std::string>{"run 10000"});
}

TEST_F(PlayerTest, OversizedDataLoadFailsInsteadOfBeingCut) {
    std::vector<std::uint8_t> s = Bytes({OpTdi, 0x04, 0x01});  // 1025 bytes
    s.resize(s.size() + 1025, 0);
    s.push_back(OpExec);
    s.push_back(OpEnd);
    stream.Load(s);
    EXPECT_TRUE(Play());
    EXPECT_TRUE(jtag.log.empty());
}

TEST_F(PlayerTest, StopsAsSoonAsTheLinkFails) {
    std::string svf;
    for (int i = 0; i < 20; ++i) svf += "SIR 8 TDI(11);\n";
    Compile(svf);
    jtag.failAfter = 12;
    EXPECT_TRUE(Play());
    EXPECT_EQ(jtag.log.size(), 12u);
    // A failed link inside a loop ends the play too, instead of retrying on stale bytes.
    Compile("LOOP 1000;\nSDR 8 TDI(00) TDO(01);\nENDLOOP;");
    ScriptedJtag fresh;
    fresh.failAfter = 3;
    StreamPlayer player(stream, fresh);
    EXPECT_TRUE(player.PlayStream());
    EXPECT_EQ(fresh.log.size(), 3u);
}

TEST_F(PlayerTest, ProgressStepsAboutAHundredTimesOverALongStream) {
    std::string svf;
    for (int i = 0; i < 500; ++i) svf += "SDR 64 TDI(0123456789ABCDEF);\n";
    Compile(svf);
    EXPECT_FALSE(Play());
    EXPECT_GE(progress.steps, 90);
    EXPECT_LE(progress.steps, 100);
}

TEST(ProbeIdcode, SendsTheFixedSequenceAndReadsALittleEndianWord) {
    ScriptedJtag jtag;
    jtag.replies.push_back({0xDD, 0x20, 0x0F, 0x02});
    EXPECT_EQ(ProbeIdcode(jtag, 10, 6, 0xFFFFFFFF), 0x020F20DDu);
    EXPECT_EQ(
        jtag.log,
        (std::vector<std::string>{"reg 99 128", "tms 00", "ctl 78", "mode 16", "tms 33", "tdi 10 06 00", "count 9",
                                  "ctl 66", "mode 16", "tms 19", "tdi 32 FF FF FF FF", "count 31", "ctl 5D", "tdo 4"}));
    ScriptedJtag gowin;
    gowin.replies.push_back({0x1B, 0x48, 0x00, 0x11});
    EXPECT_EQ(ProbeIdcode(gowin, 8, 0x11, 0), 0x1100481Bu);
    EXPECT_EQ(gowin.log[5], "tdi 8 11");
    EXPECT_EQ(gowin.log[10], "tdi 32 00 00 00 00");
}

TEST(ProbeIdcode, FailedLinkReadsZero) {
    ScriptedJtag jtag;
    jtag.failAfter = 1;
    EXPECT_EQ(ProbeIdcode(jtag, 10, 6, 0xFFFFFFFF), 0u);
}

}  // namespace
}  // namespace quillon::fpga
