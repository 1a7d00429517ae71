// The driver build of the analyser: the trigger and serial dialogs in the
// driver's words and the trigger dialog's 4096-step scale, and a debug
// session with the logic analyser selected driving the analyser window
// against the simulated instrument's probe.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "analyzer/ui/la_dialogs.h"
#include "armdriver/driver_text.h"
#include "armdriver/tests/probe_fixture.h"
#include "armdriver/ui/la_window.h"

namespace quillon::arm {
namespace {

using analyzer::Build;
using analyzer::ChannelColours;
using analyzer::LaConfig;
using analyzer::LaDefaults;
using analyzer::ui::TFLASet;
using analyzer::ui::TWG232;

TextSource In(Language language) {
    return [language](int n) { return DriverText(n, language); };
}

struct DialogWords {
    Language language;
    const char* form;
    const char* mode;
    const char* modeAuto;
    const char* modeUser;
    const char* port;
    const char* portP2;
    const char* portExt;
    const char* position;
    const char* counter;
    const char* start;
    const char* ok;
};

TEST(DriverTriggerDialog, CaptionsInBothLanguages) {
    const DialogWords cases[] = {
        {Language::English, "Trigger Setting", "Trigger mode", "Auto (controlled by emulator)", "User define",
         "Logic analyzer INPUT", "PORT P2  (Freq < 20M)", "EXT PORT (Freq > 20M)", "Trigger position", "Event CNT",
         "Start", "OK"},
        {Language::Chinese, "触发设置", "触发方式", "自动(由仿真器控制)", "用户定义", "逻辑分析仪输入端口",
         "端口 P2  (信号频率 < 20M)", "扩展端口 (信号频率 > 20M)", "触发位置", "事件记数", "开始", "好"},
    };
    for (const DialogWords& w : cases) {
        TFLASet t(Build::Driver, ChannelColours, nullptr, DriverTriggerCaptions(In(w.language)));
        EXPECT_EQ(t.windowTitle().toStdString(), w.form);
        EXPECT_EQ(t.TriggerMode->title().toStdString(), w.mode);
        EXPECT_EQ(t.TriggerModeAuto->text().toStdString(), w.modeAuto);
        EXPECT_EQ(t.TriggerModeCondition->text().toStdString(), w.modeUser);
        EXPECT_EQ(t.LAPSEL->title().toStdString(), w.port);
        EXPECT_EQ(t.LAPSELP2->text().toStdString(), w.portP2);
        EXPECT_EQ(t.LAPSELExt->text().toStdString(), w.portExt);
        EXPECT_EQ(t.TriggerPosition->text().toStdString(), w.position);
        EXPECT_EQ(t.TriggerCounter->text().toStdString(), w.counter);
        EXPECT_EQ(t.StartBtn->text().toStdString(), w.start);
        EXPECT_EQ(t.OkBtn->text().toStdString(), w.ok);
    }
    TFLASet english(Build::Driver, ChannelColours, nullptr, DriverTriggerCaptions(In(Language::English)));
    EXPECT_EQ(english.Cancel->text().toStdString(), "Cancel");
    EXPECT_EQ(english.Help->text().toStdString(), "Help");
}

// The driver's slider covers the 4096 samples the box can be told to store
// after the trigger, in steps of 256; its last step stores none.
TEST(DriverTriggerDialog, PositionScaleAndTheEnablingOfTheConditionControls) {
    TFLASet t(Build::Driver, ChannelColours);
    struct Step {
        int position;
        std::uint16_t postTrigger;
    };
    for (Step s : {Step{0, 4095}, Step{1, 3839}, Step{8, 2047}, Step{14, 511}, Step{15, 255}, Step{16, 0}}) {
        LaConfig c = LaDefaults();
        t.Fill(c);
        t.TriggerModeCondition->click();
        t.TrackBar1->setValue(s.position);
        t.Model().Apply(c);
        EXPECT_EQ(c.PostTrigger, s.postTrigger) << s.position;
        t.Fill(c);  // and back: the position the setting was made with
        EXPECT_EQ(t.TrackBar1->value(), s.position) << s.postTrigger;
    }

    // Automatic (as the emulator starts it): the condition controls rest.
    LaConfig c = LaDefaults();
    t.Fill(c);
    EXPECT_TRUE(t.TriggerModeAuto->isChecked());
    EXPECT_TRUE(t.LAPSELP2->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{t.StartBtn, t.TrackBar1, t.TriggerPosition, t.TriggerCounter,
                                                      t.STriggerCounter, t.LA[0][0], t.LA[7][3]})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(t.OkBtn->isEnabled());
    EXPECT_TRUE(t.LAPS[0]->isEnabled());
    t.TriggerModeCondition->click();
    for (QWidget* w : std::initializer_list<QWidget*>{t.StartBtn, t.TrackBar1, t.TriggerPosition, t.TriggerCounter,
                                                      t.STriggerCounter, t.LA[0][0], t.LA[7][3]})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    t.LAPSELExt->click();
    t.Model().Apply(c);
    EXPECT_EQ(c.LaControl & analyzer::la_control::ExtensionPort, analyzer::la_control::ExtensionPort);
    EXPECT_EQ(c.LaControl & analyzer::la_control::Automatic, 0);
    // Back to automatic: the box is told so, and the ports stay as chosen.
    t.Fill(c);
    t.TriggerModeAuto->click();
    EXPECT_FALSE(t.StartBtn->isEnabled());
    t.Model().Apply(c);
    EXPECT_EQ(c.LaControl & analyzer::la_control::Automatic, analyzer::la_control::Automatic);
    EXPECT_EQ(c.LaControl & analyzer::la_control::ExtensionPort, analyzer::la_control::ExtensionPort);
}

// Slider position 0 of the driver stores 4095 samples after the trigger, more
// than one read-out of 1024 holds: the trigger lies before the records, and
// nothing is read beyond them.
TEST(DriverTriggerDialog, APositionBeyondTheReadOutLeavesTheTriggerOutside) {
    for (std::uint16_t post : {std::uint16_t(4095), std::uint16_t(3071), std::uint16_t(2047), std::uint16_t(1024)}) {
        analyzer::RecordTable table;
        analyzer::InitRecordTable(table);
        LaConfig c = LaDefaults();
        c.LaControl = analyzer::la_control::Run;
        c.PostTrigger = post;
        std::vector<analyzer::SampleEntry> samples;
        for (std::uint32_t i = 0; i < 1024; ++i) samples.push_back({std::uint8_t(i & 1), i * 3});
        analyzer::LaBuildRecords(table, samples, analyzer::la_status::Complete | analyzer::la_status::Wrapped, 0, c);
        EXPECT_EQ(table.RecordCount, 1024);
        EXPECT_EQ(table.TriggerIndex, -1) << post;
        EXPECT_EQ(table.TriggerTicks, -1) << post;
    }
}

TEST(DriverSerialDialog, ItemsLabelsAndErrorsInTheDriversWords) {
    platform::RecordingMessageBoxes boxes;
    analyzer::SerialDefinition def;
    TWG232 english(def, boxes, nullptr, DriverSerialTexts(In(Language::English)));
    EXPECT_EQ(english.windowTitle().toStdString(), "SCI setting");
    EXPECT_EQ(english.WGBaudrate->text().toStdString(), "Baudrate");
    EXPECT_EQ(english.WGStop->text().toStdString(), "Stop bit(s)");
    EXPECT_EQ(english.SData->currentText().toStdString(), "8 bits");
    EXPECT_EQ(english.SParity->itemText(2).toStdString(), "Odd");
    EXPECT_EQ(english.SStop->itemText(1).toStdString(), "1.5 stop bits");
    english.SParity->setEditText("Even");
    english.OkBtn->click();
    EXPECT_EQ(def.parity, 1);
    english.SBaudrate->setEditText("fast");
    english.OkBtn->click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Error: Baudrate");

    boxes.Clear();
    TWG232 chinese(def, boxes, nullptr, DriverSerialTexts(In(Language::Chinese)));
    EXPECT_EQ(chinese.windowTitle().toStdString(), "串口定义");
    EXPECT_EQ(chinese.SData->currentText().toStdString(), "8 个数据位");
    EXPECT_EQ(chinese.SParity->currentText().toStdString(), "偶校验");
    chinese.SStop->setEditText("3");
    chinese.OkBtn->click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "错误: 停止位");
}

struct Host {
    static void Post(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) {}
    static std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
    HostWindowObject window{&Post, &Send};
};

// A debug session with the logic analyser selected: the window waits hidden
// and still; the first run arms a capture, brings the window up and starts
// its poll, which reads the capture back; a driver box pauses the poll.
TEST(DriverAnalyzerWindow, ARunWithTheLogicAnalyserSelectedCapturesThroughTheWindow) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    testing::ProbeInstrument instrument;
    Session::Config config;
    config.ports = platform::PortDirectory(instrument.portsDir());
    Session session(std::move(config));
    platform::RecordingMessageBoxes boxes;
    session.SetMessageSink(&boxes);
    Host host;
    session.Init(0x30A, &host.window);
    session.options().functionSelect = kLogicAnalyzer;

    ui::AnalyzerWindows windows(session, [](int) {});
    analyzer::ui::TLAForm& form = windows.form();
    analyzer::AnalyzerState& state = windows.service().state();
    EXPECT_EQ(session.services().analysis, &windows.service());
    EXPECT_TRUE(form.isHidden());
    EXPECT_FALSE(form.TimerLP->isActive());

    ASSERT_EQ(session.Init(0x100, nullptr), 0) << (boxes.boxes().empty() ? "" : boxes.boxes()[0].text);
    ASSERT_EQ(session.Init(0x40D, nullptr), 0);
    QTRY_VERIFY(form.TimerLP->isActive());
    EXPECT_FALSE(form.isHidden());
    EXPECT_EQ(form.windowTitle().toStdString(), "逻辑分析仪");
    EXPECT_TRUE(state.LaRunning);

    // In automatic mode the emulator ends the capture; the stop button reads
    // out what the instrument holds.
    form.bStopLAClick();
    EXPECT_FALSE(state.LaRunning);
    EXPECT_GT(state.table.RecordCount, 0);

    // Around a box of the driver the poll rests.
    bool polling = session.services().analysis->PausePolling();
    EXPECT_TRUE(polling);
    QTRY_VERIFY(!form.TimerLP->isActive());
    session.services().analysis->RestorePolling(polling);
    QTRY_VERIFY(form.TimerLP->isActive());

    // A later run with the generator selected starts its wave over.
    session.options().functionSelect = kWaveGenerator;
    state.gen.WgPosition = 1234;
    ASSERT_EQ(session.Init(0x40D, nullptr), 0);
    QTRY_COMPARE(form.windowTitle().toStdString(), std::string("波形发生器"));
    EXPECT_EQ(state.gen.WgPosition, 0);
    EXPECT_EQ(state.table.TriggerTicks, 0);
}

}  // namespace
}  // namespace quillon::arm
