// The window against the simulated instrument on a real pseudo-terminal: a
// triggered capture of the built-in test signals, and a pattern generated in
// generator mode captured back through the loopback after switching the
// analysis function with bLOGIC.
#include <QApplication>
#include <gtest/gtest.h>

#include "analyzer/ui/la_dialogs.h"
#include "analyzer/ui/la_form.h"
#include "link/instrument_constants.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"

using namespace quillon;
using namespace quillon::analyzer;
using analyzer::ui::LAFormOptions;
using analyzer::ui::TLAForm;

namespace {

class LAFormInstrument : public ::testing::Test {
protected:
    void Start(std::uint32_t analysisVersion, bool loopback) {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        sim::Options o;
        o.portsDir = dir.path();
        o.analysisVersion = analysisVersion;
        o.laLoopback = loopback;
        o.manualLaClock = true;  // the analyser's time passes only when the test says so
        box = std::make_unique<sim::Simulator>(o);
        ASSERT_TRUE(box->Start());
        link.OpenLink(static_cast<std::uint16_t>(link.FindInstrumentPort()));
        link.Identify(1, 0);
        link.ReadInstrumentInfo();  // as the connection does: tells a simulated instrument
        ASSERT_FALSE(link.LinkFailed());
        link.SetInstrumentReady(true);
        updater = std::make_unique<link::FirmwareUpdater>(link, link::InstrumentImages::Placeholder());
        StartUp(state, AnalyzerModeKind::LogicAnalyzer);
        LAFormOptions opts;
        opts.pause = [](int) {};
        form = std::make_unique<TLAForm>(state, link, boxes, updater.get(), nullptr, nullptr, opts);
        updater->SetRoleView([this](bool la) { form->ShowRole(la); });
        form->resize(1000, 400);
        form->show();
        QCoreApplication::processEvents();
        form->TimerLP->stop();  // the test drives the poll
    }

    // Sets a rising-edge trigger on `channel` in the dialog and presses Start.
    void StartOnRisingEdge(int channel) {
        form->RunDialog = [channel](QDialog& d) {
            auto& t = dynamic_cast<ui::TFLASet&>(d);
            t.LA[channel][1]->click();
            t.StartBtn->click();
            return d.result();
        };
        form->bSetLA->click();
    }

    // Eight ticks of the 200 ms timer: one pass of the poll's body.
    void Poll() {
        for (int i = 0; i < 8; ++i) form->TimerLPTimer();
    }

    quillon::testing::TempDir dir;
    std::unique_ptr<sim::Simulator> box;
    link::Link link{platform::PortDirectory(dir.path())};
    std::unique_ptr<link::FirmwareUpdater> updater;
    AnalyzerState state;
    platform::RecordingMessageBoxes boxes;
    std::unique_ptr<TLAForm> form;
};

// From the connection on, the counter and frequency meter measure the probe
// input the box shows: choosing that input again changes nothing.
TEST_F(LAFormInstrument, TheProbeBoxAndTheMeasuredInputAgreeFromTheStart) {
    Start(instrument::kLaVersion, false);
    form->InstrumentConnected();
    box->AdvanceLaClock(1'100'000'000);  // one gate of the frequency meter
    Poll();
    const std::string shown = form->LPSel->currentText().toStdString();
    const std::string measured = form->Frequence->text().toStdString();
    EXPECT_EQ(state.ProbeSelect & 0x0F, std::stoi(shown));
    form->LPSelChange();                 // the same input, chosen by hand
    box->AdvanceLaClock(1'100'000'000);  // one gate of the frequency meter
    Poll();
    EXPECT_EQ(form->LPSel->currentText().toStdString(), shown);
    EXPECT_EQ(form->Frequence->text().toStdString(), measured);
    EXPECT_NE(measured, "频率: 0 Hz");
}

TEST_F(LAFormInstrument, TriggeredCaptureIsShownAndMeasured) {
    Start(instrument::kLaVersion, false);
    StartOnRisingEdge(4);  // line 4: the 10 kHz clock, first rise at 100 us
    ASSERT_TRUE(state.LaRunning);
    EXPECT_FALSE(form->bRunLA->isEnabled());
    EXPECT_TRUE(form->bStopLA->isEnabled());

    box->AdvanceLaClock(1'000'000);
    Poll();
    ASSERT_FALSE(link.LinkFailed());
    EXPECT_FALSE(state.LaRunning);
    EXPECT_TRUE(form->bRunLA->isEnabled());
    EXPECT_FALSE(form->bStopLA->isEnabled());
    ASSERT_GT(state.table.RecordCount, 512);
    EXPECT_EQ(state.table.TriggerIndex, state.table.RecordCount - 512);
    EXPECT_EQ(state.table.TriggerTicks, 10000);
    // All samples were stored after the trigger: nothing remaining.
    EXPECT_EQ(form->sDELAY->text().toStdString(), "D:0");

    // The trigger marker is drawn in blue where the trigger time falls.
    std::int64_t trg = TimeToColumn(state.view, state.table.TotalTicks, state.table.TriggerTicks);
    ASSERT_GE(trg, 0);
    const WindowLayout& l = form->Layout();
    EXPECT_EQ(form->Bitmap().pixelColor(l.NameWidth + int(trg), 200), QColor(0, 0, 255));

    // Zoomed in on the start, channel 0 (the counter's lowest line) reads 1 MHz.
    for (int i = 0; i < 6; ++i) form->bZoomIn->click();
    form->MouseMove(l.NameWidth + 10, 25 + 7 * 20 + 5, false);
    EXPECT_EQ(form->WidthBar->text().toStdString(), "W: 500ns");
    EXPECT_EQ(form->PeriodBar->text().toStdString(), "P: 1,000ns");
    EXPECT_EQ(form->FreqBar->text().toStdString(), "F:1,000,000 Hz");
    // "转到 触发点" puts the trigger at the left edge.
    form->PopupMenu1Popup(200, 60);
    form->trig1->trigger();
    EXPECT_EQ(state.view.ViewStart, 10000u);
}

TEST_F(LAFormInstrument, GeneratedPatternIsCapturedBackThroughTheLoopback) {
    Start(instrument::kLaVersion, true);
    form->bLOGIC->click();  // the instrument loads the generator
    ASSERT_FALSE(link.LinkFailed());
    EXPECT_EQ(form->windowTitle().toStdString(), "波形发生器");
    EXPECT_EQ(form->bLOGIC->text().toStdString(), "->逻辑分析仪");
    EXPECT_EQ(link.ReadMemoryWord(instrument::kAnalysisVersionAddress), instrument::kWgVersion);

    form->RunDialog = [](QDialog& d) {
        auto& g = dynamic_cast<ui::TWGSet&>(d);
        g.JS[3]->setText("(H1UL1U)");
        g.LengthS->setText("1m");
        g.StartBtn->click();
        return d.result();
    };
    form->bSetLA->click();
    ASSERT_TRUE(boxes.boxes().empty()) << boxes.boxes()[0].text;
    EXPECT_TRUE(state.gen.WgRunning);
    EXPECT_FALSE(form->bRunLA->isEnabled());
    EXPECT_TRUE(form->bStopLA->isEnabled());
    box->AdvanceLaClock(1000);

    // Back to the analyser: the generator keeps playing into its inputs.
    form->bLOGIC->click();
    ASSERT_FALSE(link.LinkFailed());
    EXPECT_EQ(form->windowTitle().toStdString(), "逻辑分析仪");
    StartOnRisingEdge(3);
    box->AdvanceLaClock(5'000'000);
    Poll();
    ASSERT_GT(state.table.RecordCount, 512);
    EXPECT_TRUE(state.table.records[std::size_t(state.table.TriggerIndex)].value & 0x08);
    Measurement m = MeasureChannel(state.table, 3, std::uint64_t(state.table.TriggerTicks) + 50, state.TickNs);
    EXPECT_EQ(m.width, " 1,000ns");
    EXPECT_EQ(m.period, " 2,000ns");
    EXPECT_EQ(m.frequency, "500,000 Hz");
}

}  // namespace
