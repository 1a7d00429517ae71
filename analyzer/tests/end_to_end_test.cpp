// A triggered capture of the simulated instrument's built-in test signals,
// through the link on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "analyzer/instrument.h"
#include "link/instrument_constants.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"

namespace quillon::analyzer {
namespace {

// The simulated instrument on a pseudo-terminal with a link open to it, its
// analysis function given; the analyser's time passes only when the test
// says so.
struct SimulatedBox {
    explicit SimulatedBox(std::uint32_t analysisVersion, bool laLoopback = false)
        : sim(Options(dir, analysisVersion, laLoopback)), link{platform::PortDirectory(dir.path())} {
        started = sim.Start();
        if (!started) return;
        link.OpenLink(static_cast<std::uint16_t>(sim.portNumber()));
        link.SetInstrumentReady(true);
    }
    // Started, and the link came up.
    bool Ready() const { return started && !link.LinkFailed(); }

    static sim::Options Options(const testing::TempDir& dir, std::uint32_t analysisVersion, bool laLoopback) {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        sim::Options o;
        o.portsDir = dir.path();
        o.analysisVersion = analysisVersion;
        o.laLoopback = laLoopback;
        o.manualLaClock = true;
        return o;
    }

    testing::TempDir dir;  // first: the instrument and the link are built on it
    sim::Simulator sim;
    link::Link link;
    bool started = false;
};

TEST(AnalyzerEndToEnd, RisingEdgeCaptureOfTheBuiltInClock) {
    SimulatedBox box(instrument::kLaVersion);
    ASSERT_TRUE(box.Ready());
    sim::Simulator& sim = box.sim;
    link::Link& link = box.link;

    AnalyzerState s;
    AnalyzerControl control(link, s, [](int) {});
    TriggerSettings dialog;
    dialog.Fill(s.config);
    dialog.Click(4, TriggerButton::U);  // line 4: the 10 kHz clock, first rise at 100 us
    control.ApplyTriggerDialog(dialog, true);
    ASSERT_TRUE(s.LaRunning);

    sim.AdvanceLaClock(1'000'000);  // 1 ms
    PollResult r;
    for (int i = 0; i < 8; ++i) r = control.TimerLPTimer(true);
    ASSERT_TRUE(r.captureShown);
    ASSERT_FALSE(link.LinkFailed());
    EXPECT_FALSE(s.LaRunning);
    EXPECT_EQ(r.buttons, (RunButtons{true, false}));

    ASSERT_GT(s.table.RecordCount, 512);
    EXPECT_EQ(s.table.TriggerIndex, s.table.RecordCount - 512);
    std::int64_t trig = s.table.TriggerIndex;
    EXPECT_TRUE(s.table.records[trig].value & 0x10);
    EXPECT_FALSE(s.table.records[trig - 1].value & 0x10);
    EXPECT_EQ(s.table.TriggerTicks, 10000);  // 100 us after the first sample

    // The counter's lowest line toggles every 500 ns: 1 MHz.
    Measurement m = MeasureChannel(s.table, 0, 1000, s.TickNs);
    EXPECT_EQ(m.width, " 500ns");
    EXPECT_EQ(m.period, " 1,000ns");
    EXPECT_EQ(m.frequency, "1,000,000 Hz");
    // Line 1 at half that rate.
    EXPECT_EQ(MeasureChannel(s.table, 1, 1000, s.TickNs).frequency, "500,000 Hz");
}

// What switching the instrument's analysis function leaves behind: the
// analyser's version word at the end of the analysis area.
void FlashAnalysisVersion(link::Link& link, std::uint32_t version) {
    link.FlashBlock(0, 0x0801F800, 0);
    std::vector<std::uint8_t> block(1024, 0x5A);
    for (int i = 0; i < 4; ++i) block[std::size_t(1020 + i)] = std::uint8_t(version >> (8 * i));
    link.SendDataBlock(true, block.data(), 1024);
    link.FlashBlock(1, 0x0801FC00, 1024);
}

TEST(AnalyzerEndToEnd, AGeneratedSquareWaveIsCapturedBackThroughTheLoopback) {
    SimulatedBox box(instrument::kWgVersion, true);
    ASSERT_TRUE(box.Ready());
    sim::Simulator& sim = box.sim;
    link::Link& link = box.link;

    AnalyzerState s;
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    AnalyzerControl control(link, s, [](int) {});
    WgDialogInput in;
    in.patterns.fill("L");
    in.patterns[3] = "(H1UL1U)";
    in.lengthText = "1m";
    auto applied = control.ApplyGeneratorDialog(in, true);
    ASSERT_EQ(applied.error, "");
    EXPECT_EQ(applied.buttons, (RunButtons{false, true}));
    sim.AdvanceLaClock(1000);

    // The output keeps playing while the instrument runs the analyser.
    FlashAnalysisVersion(link, instrument::kLaVersion);
    ASSERT_FALSE(link.LinkFailed());
    s.AnalyzerMode = AnalyzerModeKind::LogicAnalyzer;
    s.config = LaDefaults();
    TriggerSettings dialog;
    dialog.Fill(s.config);
    dialog.Click(3, TriggerButton::U);
    control.ApplyTriggerDialog(dialog, true);
    sim.AdvanceLaClock(5'000'000);
    PollResult r;
    for (int i = 0; i < 8; ++i) r = control.TimerLPTimer(true);
    ASSERT_TRUE(r.captureShown);
    ASSERT_GT(s.table.RecordCount, 512);
    EXPECT_TRUE(s.table.records[s.table.TriggerIndex].value & 0x08);
    Measurement m = MeasureChannel(s.table, 3, std::uint64_t(s.table.TriggerTicks) + 50, s.TickNs);
    EXPECT_EQ(m.width, " 1,000ns");
    EXPECT_EQ(m.period, " 2,000ns");
    EXPECT_EQ(m.frequency, "500,000 Hz");
}

// An apply whose merged table is empty (nothing kept, nothing compiled) stops
// the generator and sends no table: the box would read its set-up as 65536
// steps. The wave played before stays in the instrument, held where it stopped.
TEST(AnalyzerEndToEnd, AnEmptyGeneratorTableIsNeverDownloaded) {
    SimulatedBox box(instrument::kWgVersion);
    ASSERT_TRUE(box.Ready());
    sim::Simulator& sim = box.sim;
    link::Link& link = box.link;

    AnalyzerState s;
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    AnalyzerControl control(link, s, [](int) {});
    WgDialogInput in;
    in.patterns.fill("L");
    in.patterns[3] = "H";  // one step: line 3 high for the whole millisecond
    in.lengthText = "1m";
    ASSERT_EQ(control.ApplyGeneratorDialog(in, true).error, "");
    sim.AdvanceLaClock(300'000);  // 30000 of the 100000 ticks
    ASSERT_EQ(link.LaReadReg(4) & la_status::Complete, la_status::Complete) << "running";

    s.table.RecordCount = 0;  // the window shows nothing (a capture stopped before any sample)
    in.patterns.fill("");     // every channel kept from that empty table
    auto applied = control.ApplyGeneratorDialog(in, false);
    EXPECT_EQ(applied.error, "");
    EXPECT_EQ(s.table.RecordCount, 0);
    EXPECT_EQ(applied.buttons, (RunButtons{true, false}));
    ASSERT_FALSE(link.LinkFailed());
    EXPECT_EQ(link.LaReadReg(4) & la_status::Complete, 0) << "stopped";
    link::LaPosition p = link.LaReadPosition();
    EXPECT_EQ(p.outputValue, 0x08) << "the old step is still there";
    EXPECT_EQ(p.stepIndex, 1);
    EXPECT_EQ(p.ticksLeft, 70000u);
}

}  // namespace
}  // namespace quillon::analyzer
