// The connection tick against the simulated instrument on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "link/instrument_constants.h"
#include "platform/clock.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/shell/connection.h"

using namespace quillon;
namespace ins = quillon::instrument;

namespace {

// Keeps the last caption the connection set and counts its releases of the start button, so a test
// can check that an unconnected tick releases it once.
class RecordingView : public workbench::ShellView {
public:
    void SetCaption(const std::string& c) override { caption = c; }
    void ReleaseStartButton() override { ++releases; }
    std::string caption;
    int releases = 0;
};

// Keeps each progress window's caption and maximum in order and counts steps; Hide only clears
// visible, so the counts survive it.
class CountingProgress : public link::ProgressSink {
public:
    void Show(const std::string& caption, int maximum) override {
        captions.push_back(caption);
        maxima.push_back(maximum);
        visible = true;
    }
    void Step() override { ++steps; }
    void Hide() override { visible = false; }
    std::vector<std::string> captions;
    std::vector<int> maxima;
    int steps = 0;
    bool visible = false;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLON_NO_SYSFS", "1", 1); }

    void StartSimulator(sim::Options o) {
        // The simulator opens its port in the same temporary folder the link searches, which is
        // how the two find each other.
        o.portsDir = dir.path();
        simulator = std::make_unique<sim::Simulator>(o);
        ASSERT_TRUE(simulator->Start());
    }

    bool EndsWith(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    // The start is an instrument address such as kFirmwareStart; kFlashBase is subtracted to index
    // the snapshot.
    std::vector<std::uint8_t> FlashArea(std::uint32_t start, std::uint32_t length) {
        auto flash = simulator->FlashSnapshot();
        auto from = flash.begin() + (start - ins::kFlashBase);
        return std::vector<std::uint8_t>(from, from + length);
    }

    quillon::testing::TempDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    // Members are built in declaration order, so the link exists before the updater that uses it,
    // and both exist before the connection that holds them with settings and view.
    link::Link link{platform::PortDirectory(dir.path())};
    link::FirmwareUpdater updater{link, link::InstrumentImages::Placeholder()};
    workbench::WorkbenchSettings settings;
    RecordingView view;
    CountingProgress progress;
    workbench::Connection connection{link, updater, settings, view, "Tarn"};
};

TEST_F(ConnectionTest, WithoutInstrumentTheTitleSaysNotConnected) {
    updater.SetProgress(&progress);
    connection.Timer1Timer();
    EXPECT_FALSE(connection.InstrumentConnected());
    EXPECT_EQ(view.caption, "QUILLON FPGA/DSP/SOPC 通用实验开发系统  Tarn  ===>  未连接 QUILLON 实验仪   (无模式)");
    EXPECT_EQ(view.releases, 1);
    EXPECT_TRUE(progress.captions.empty());
}

TEST_F(ConnectionTest, CurrentInstrumentConnectsWithoutUpdate) {
    StartSimulator({});
    updater.SetProgress(&progress);
    settings.CurrentModeName = "M1";
    connection.Timer1Timer();
    EXPECT_TRUE(connection.InstrumentConnected());
    EXPECT_TRUE(EndsWith(view.caption, "===> 已连接 QUILLON 实验仪   (M1)")) << view.caption;
    EXPECT_TRUE(progress.captions.empty());
    // Firmware that is already current needs no restart.
    EXPECT_EQ(simulator->Reenumerations(), 0);

    // Connected ticks only poll.
    auto frames = simulator->FramesReceived();
    connection.Timer1Timer();
    // Exactly one more frame: a connected tick sends a single poll and nothing else.
    EXPECT_EQ(simulator->FramesReceived(), frames + 1);
}

TEST_F(ConnectionTest, BlankInstrumentGetsTheFirmwareThroughItsBootLoader) {
    sim::Options o;
    o.blank = true;
    StartSimulator(o);
    updater.SetProgress(&progress);
    connection.Timer1Timer();
    EXPECT_TRUE(connection.InstrumentConnected()) << view.caption;
    EXPECT_EQ(progress.captions, std::vector<std::string>{"更新固件"});
    // The firmware update opens one progress window with maximum 172 and takes 171 steps.
    EXPECT_EQ(progress.maxima, std::vector<int>{172});
    EXPECT_EQ(progress.steps, 171);
    // Already in the boot loader: only the final restart into the application.
    EXPECT_EQ(simulator->Reenumerations(), 1);
    EXPECT_TRUE(simulator->InApplication());
    EXPECT_EQ(FlashArea(ins::kFirmwareStart, ins::kFirmwareLength), updater.FirmwareImage());
    EXPECT_EQ(FlashArea(ins::kAnalysisStart, ins::kAnalysisLength), updater.AnalysisCopy());
}

TEST_F(ConnectionTest, OldFirmwareIsReplacedAndTheAnalysisFunctionFollowsTheMode) {
    sim::Options o;
    o.firmwareVersion = 150;
    StartSimulator(o);
    updater.SetProgress(&progress);
    connection.Timer1Timer();
    ASSERT_TRUE(connection.InstrumentConnected());
    EXPECT_EQ(progress.steps, 171);
    // Old firmware costs two restarts, where a blank instrument already in its boot loader costs
    // one.
    EXPECT_EQ(simulator->Reenumerations(), 2);  // into the boot loader and back
    EXPECT_EQ(FlashArea(ins::kFirmwareStart, ins::kFirmwareLength), updater.FirmwareImage());

    // Switching to the waveform generator rewrites only the analysis function.
    progress = CountingProgress{};
    updater.SetAnalyzerMode(1);
    updater.UpdateAnalysisFunction();
    EXPECT_EQ(progress.captions, std::vector<std::string>{"更新分析功能"});
    EXPECT_EQ(progress.maxima, std::vector<int>{100});
    EXPECT_EQ(progress.steps, 99);
    EXPECT_FALSE(link.LinkFailed());
    auto analysis = FlashArea(ins::kAnalysisStart, ins::kAnalysisLength);
    EXPECT_EQ(analysis, link::InstrumentImages::Placeholder().wg);
    // The last four bytes of the analysis area hold the waveform generator's version, read
    // little-endian.
    EXPECT_EQ(link::LittleEndianWord(analysis, ins::kAnalysisLength - 4), ins::kWgVersion);
}

TEST_F(ConnectionTest, AnUnplugDuringTheUpdateRecoversOnALaterTick) {
    sim::Options o;
    o.blank = true;
    // The simulator drops off the line partway through the update.
    o.fault = "unplug-after=60";
    StartSimulator(o);
    updater.SetProgress(&progress);
    connection.Timer1Timer();
    // The tick that saw the unplug may reconnect to the boot loader; polls
    // then fail and later ticks repeat the update from the start.
    for (int tick = 0; tick < 20 && !(connection.InstrumentConnected() && simulator->InApplication()); ++tick) {
        platform::SleepMs(1000);
        connection.Timer1Timer();
    }
    ASSERT_TRUE(connection.InstrumentConnected()) << view.caption;
    EXPECT_TRUE(simulator->InApplication());
    EXPECT_EQ(FlashArea(ins::kFirmwareStart, ins::kFirmwareLength), updater.FirmwareImage());
}

TEST_F(ConnectionTest, PullingThePlugStopsTheExperiment) {
    StartSimulator({});
    connection.Timer1Timer();
    ASSERT_TRUE(connection.InstrumentConnected());
    // Set by hand, so the test can see the disconnect tick clear it.
    settings.ExperimentRunning = true;
    simulator->Unplug();
    connection.Timer1Timer();
    EXPECT_FALSE(connection.InstrumentConnected());
    EXPECT_FALSE(settings.ExperimentRunning);
    EXPECT_TRUE(EndsWith(view.caption, " 未连接 QUILLON 实验仪   (无模式)"));
    simulator->Replug();
    // Gives the replugged port time to appear before the next tick looks for it.
    platform::SleepMs(500);
    connection.Timer1Timer();
    EXPECT_TRUE(connection.InstrumentConnected());
}

}  // namespace
