// The analyser window offscreen: scroll bar, markers and measurements,
// popup, the dialogs as the user fills them, wave files through the window.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

#include "analyzer/ui/la_dialogs.h"
#include "analyzer/ui/la_form.h"
#include "analyzer/wave_file.h"
#include "testing/pty_peer.h"

using namespace quillon;
using namespace quillon::analyzer;
using analyzer::ui::LAFormOptions;
using analyzer::ui::TLAForm;

namespace {

// A pulse train on channel 0: high 100 ticks, low 300 ticks, 20 times.
void PulseTrain(AnalyzerState& s) {
    int n = 0;
    for (int i = 0; i < 20; ++i) {
        s.table.records[n++] = {0x01, 100};
        s.table.records[n++] = {0x00, 300};
    }
    s.table.RecordCount = n;
    s.table.TotalTicks = SumDurations(s.table, n);
    s.table.TriggerIndex = -1;
    s.table.TriggerTicks = -1;
    s.table.MarkerM0Ticks = 0;
}

class LAFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No instrument: every command is skipped, as with a lost link.
        link.SetLinkFailed();
        StartUp(state, AnalyzerModeKind::LogicAnalyzer);
        LAFormOptions o;
        o.pause = [](int) {};
        form = std::make_unique<TLAForm>(state, link, boxes, nullptr, nullptr, nullptr, o);
        form->resize(900, 400);
        form->show();
        QCoreApplication::processEvents();
        form->TimerLP->stop();
    }

    // Runs the next modal dialog through `fill`, which presses its buttons.
    void OnDialog(std::function<void(QDialog&)> fill) {
        form->RunDialog = [fill](QDialog& d) {
            d.setResult(0);
            fill(d);
            return d.result();
        };
    }

    quillon::testing::TempDir dir;
    link::Link link{platform::PortDirectory(dir.path())};
    AnalyzerState state;
    platform::RecordingMessageBoxes boxes;
    std::unique_ptr<TLAForm> form;
};

TEST_F(LAFormTest, StartsAsTheAnalyserWithItsCaptionsAndRunButtonsOff) {
    EXPECT_EQ(form->windowTitle().toStdString(), "逻辑分析仪");
    EXPECT_EQ(form->bLOGIC->text().toStdString(), "->波形发生器");
    EXPECT_EQ(form->bSetLA->text().toStdString(), "触发设置...");
    EXPECT_EQ(form->bRunLA->text().toStdString(), "启动逻辑分析仪");
    EXPECT_EQ(form->sCOND->toolTip().toStdString(), "剩余触发次数");
    EXPECT_EQ(form->sCOND->text().toStdString(), "C:------");
    EXPECT_EQ(form->ResetBtn->text().toStdString(), "复位");
    // Automatic mode at start: nothing to run or stop until a trigger is set.
    EXPECT_FALSE(form->bRunLA->isEnabled());
    EXPECT_FALSE(form->bStopLA->isEnabled());
    EXPECT_EQ(form->UpBar->text().toStdString(), "C:----");
    EXPECT_EQ(form->Frequence->text().toStdString(), "频率: 0 Hz");
    // The view spans the picture less the name column.
    EXPECT_EQ(state.view.ViewColumns, form->Bitmap().width() - 88 - 8);
}

TEST_F(LAFormTest, ScrollBarClampsToItsPageAndMovesTheView) {
    PulseTrain(state);
    for (int i = 0; i < 4; ++i) form->bZoomIn->click();
    ASSERT_EQ(state.view.ViewZoom, 16u);
    TScrollbar32& bar = form->HBarModel();
    EXPECT_EQ(bar.PageSize(), 30001 / 16);
    // Bottom: the last page, never past it.
    form->HBar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(bar.Position(), 30000 - 1875 + 1);
    EXPECT_EQ(form->HBar->value(), bar.Position());
    EXPECT_EQ(state.view.ViewStart, std::uint64_t(bar.Position()) * std::uint64_t(state.table.TotalTicks) / 30001);
    // A page down at the end changes nothing; a page up moves by the large change.
    int before = bar.Position();
    form->HBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar.Position(), before);
    form->HBar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar.Position(), before - (1875 - 1875 / 2));
    form->HBar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(state.view.ViewStart, 0u);
    // Zoom all: one page covers everything.
    form->bZoomAll->click();
    EXPECT_EQ(bar.PageSize(), 30001);
    EXPECT_EQ(bar.Position(), 0);
}

TEST_F(LAFormTest, PointerOverATraceShowsItsPulseMeasurements) {
    PulseTrain(state);
    form->FormResize();
    const int nameWidth = form->Layout().NameWidth;
    // Channel 0 is the lowest row: y 25 + 7·20 … ; the first pulse is at column 0.
    int y = 25 + 7 * 20 + 5;
    form->MouseMove(nameWidth + 1, y, false);
    EXPECT_EQ(form->WidthBar->text().toStdString(), "W: 1,000ns");
    EXPECT_EQ(form->PeriodBar->text().toStdString(), "P: 4,000ns");
    EXPECT_EQ(form->FreqBar->text().toStdString(), "F:250,000 Hz");
    // M0 = M1 = 0: no count.
    EXPECT_EQ(form->UpBar->text().toStdString(), "C:----");
    // Onto the name column: every field back to "----".
    form->MouseMove(nameWidth / 2, y, false);
    for (QLabel* l : {form->UpBar, form->WidthBar, form->PeriodBar, form->FreqBar})
        EXPECT_EQ(l->text().mid(2).toStdString(), "----") << l->objectName().toStdString();
}

TEST_F(LAFormTest, MarkersGiveTimesDifferenceAndChangeCount) {
    PulseTrain(state);  // 8000 ticks
    form->FormResize();
    WindowLayout& l = form->Layout();
    // M1 dragged by its flag to the middle of the window.
    int m1x = l.NameWidth + l.m1Column;
    form->MouseDown(m1x, 10, true);
    int target = l.NameWidth + state.view.ViewColumns / 2;
    form->MouseMove((target + m1x) / 2, 10, true);  // a marker moves twice the pointer's step
    form->MouseUp((target + m1x) / 2, 10);
    std::int64_t m1 = state.table.MarkerM1Ticks;
    EXPECT_NEAR(double(m1), 4000.0, 8000.0 / state.view.ViewColumns * 2 + 1);
    EXPECT_EQ(form->M1Bar->text().toStdString(), "M1: " + FormatNs(m1, 10));
    EXPECT_EQ(form->M0Bar->text().toStdString(), "M0: 0ns");
    EXPECT_EQ(form->M0M1Bar->text().toStdString(), "dM: " + FormatNs(m1, 10));
    // Between 0 and ~4000 ticks channel 0 changes twice per 400 ticks.
    form->MouseMove(l.NameWidth + 1, 25 + 7 * 20 + 5, false);
    std::string count = form->UpBar->text().toStdString();
    ASSERT_EQ(count.substr(0, 2), "C:");
    int changes = std::stoi(count.substr(2));
    // m1 is a few thousand ticks: exact as a double.
    EXPECT_NEAR(changes, static_cast<double>(2 * m1 / 400), 2);

    // The popup's "设置 M0" puts M0 under the pointer; it is drawn in red.
    int x = l.NameWidth + 40;
    form->PopupMenu1Popup(x, 60);
    form->SetM01->trigger();
    EXPECT_EQ(state.table.MarkerM0Ticks, std::int64_t(ColumnTime(state.view, state.table.TotalTicks, 40)));
    std::int64_t column = TimeToColumn(state.view, state.table.TotalTicks, state.table.MarkerM0Ticks);
    EXPECT_EQ(form->Bitmap().pixelColor(l.NameWidth + int(column), 100), QColor(255, 0, 0));
    EXPECT_LE(std::abs(int(column) - 40), 1);
}

TEST_F(LAFormTest, TracesAreDrawnInTheChannelColours) {
    // One record of all-high: flat lines at the high level across the window.
    state.table.records[0] = {0xFF, 1000};
    state.table.RecordCount = 1;
    state.table.TotalTicks = 1000;
    form->Layout().m1Column = 0;
    form->FormResize();
    const QImage& img = form->Bitmap();
    int x = form->Layout().NameWidth + state.view.ViewColumns / 2;
    for (int k = 0; k < 8; ++k) {
        int high = ChannelLowLine(25, k) - 14;
        EXPECT_EQ(img.pixelColor(x, high), ui::ToQColor(ChannelColours[k])) << k;
        EXPECT_EQ(img.pixelColor(x, high + 14), QColor(0xC0, 0xC0, 0xC0)) << k;
    }
    // Background and frames.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
}

TEST_F(LAFormTest, ZoomRectangleOfFivePixelsOrLessChangesNothing) {
    PulseTrain(state);
    form->FormResize();
    int x0 = form->Layout().NameWidth + 100;
    form->MouseDown(x0, 60, true);
    form->MouseMove(x0 + 5, 60, true);
    EXPECT_TRUE(form->zoomRectShown);
    form->MouseUp(x0 + 5, 60);
    EXPECT_FALSE(form->zoomRectShown);
    EXPECT_EQ(state.view.ViewZoom, 1u);
    EXPECT_EQ(state.view.ViewStart, 0u);
    // A wider one to the right zooms in and starts at its left edge.
    form->MouseDown(x0, 60, true);
    form->MouseMove(x0 + 60, 60, true);
    form->MouseUp(x0 + 60, 60);
    EXPECT_GT(state.view.ViewZoom, 1u);
    EXPECT_EQ(state.view.ViewStart, ColumnTime(ViewState{1, 0, state.view.ViewColumns}, state.table.TotalTicks, 100));
}

TEST_F(LAFormTest, PopupTogglesTheBusRenamesAndExportsVcd) {
    PulseTrain(state);
    form->FormResize();
    QMenu* menu = form->PopupMenu1Popup(50, 25 + 8 + 5);  // over channel 7's row
    EXPECT_TRUE(form->E_C_Bus->isVisible());
    EXPECT_EQ(form->E_C_Bus->text().toStdString(), "收缩: LAPOD");
    EXPECT_EQ(form->Modify1->text().toStdString(), "修改信号名: LAPOD.7");
    EXPECT_EQ(form->TimeBase1->text().toStdString(), "触发设置...");
    EXPECT_EQ(form->trig1->text().toStdString(), "触发点");
    EXPECT_TRUE(form->Backup1->isVisible());
    EXPECT_EQ(form->a1->text().toStdString(), "组: LAPOD");
    EXPECT_FALSE(form->FindC->isVisible());
    EXPECT_EQ(form->ExportVcd->text().toStdString(), "导出 VCD");
    EXPECT_TRUE(menu->actions().contains(form->ExportVcd));

    // Rename: the entry is cut to ten characters.
    OnDialog([](QDialog& d) {
        auto& r = dynamic_cast<ui::TChgNForm&>(d);
        EXPECT_EQ(r.windowTitle().toStdString(), "修改信号名: LAPOD.7");
        EXPECT_EQ(r.Label->text().toStdString(), "修改为");
        r.Edit->setText("CLOCK_SIGNAL");
        r.OkBtn->click();
    });
    form->Modify1->trigger();
    EXPECT_EQ(state.groups[0].channels[7].name, "CLOCK_SIGN");

    // The VCD names the wire after the channel.
    auto vcd = dir.path() / "out.vcd";
    form->ChooseFile = [&](bool save, const std::string&, const std::string&, const std::string&) {
        EXPECT_TRUE(save);
        return vcd.string();
    };
    form->ExportVcd->trigger();
    std::ifstream in(vcd);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("CLOCK_SIGN"), std::string::npos);
    EXPECT_NE(text.find("$timescale"), std::string::npos);

    // Bus: the group collapses to one row, the probe panel to its summary.
    form->PopupMenu1Popup(50, 40);
    form->E_C_Bus->trigger();
    EXPECT_EQ(state.groups[0].AsBus, 1);
    EXPECT_EQ(state.groups[0].height, 25);
    for (int n = 0; n < 7; ++n) EXPECT_EQ(form->LP[n]->property("image").toInt(), 5) << n;
    form->PopupMenu1Popup(50, 40);
    EXPECT_EQ(form->E_C_Bus->text().toStdString(), "展开: LAPOD");
    EXPECT_FALSE(form->Modify1->isVisible());
    // Double-click on the name column expands it again.
    form->DoubleClick(30, 35);
    EXPECT_EQ(state.groups[0].AsBus, 0);
    EXPECT_EQ(state.groups[0].height, 166);
}

TEST_F(LAFormTest, TriggerDialogRulesAppliedThroughTheDialog) {
    OnDialog([](QDialog& d) {
        auto& t = dynamic_cast<ui::TFLASet&>(d);
        EXPECT_EQ(t.windowTitle().toStdString(), "Trigger Setting");
        EXPECT_EQ(t.TriggerPosition->text().toStdString(), "触发位置");
        EXPECT_EQ(t.TriggerCounter->text().toStdString(), "事件记数");
        EXPECT_EQ(t.StartBtn->text().toStdString(), "开始");
        EXPECT_EQ(t.LAPS[3]->text().toStdString(), "LAPOD.3");
        // Filled from the defaults: every channel checked, count 1, middle position.
        for (auto* b : t.LAPS) EXPECT_TRUE(b->isChecked());
        EXPECT_EQ(t.STriggerCounter->text().toStdString(), "1");
        EXPECT_EQ(t.TrackBar1->value(), 8);

        t.LA[5][3]->click();  // LA5D
        t.LA[5][2]->click();  // LA5H replaces it in its group
        t.LA[5][3]->click();  // and back to LA5D
        t.LA[6][2]->click();  // LA6H
        t.LA[3][1]->click();  // LA3U releases LA5D, LA6H stays
        EXPECT_FALSE(t.LA[5][3]->isChecked());
        EXPECT_TRUE(t.LA[6][2]->isChecked());
        EXPECT_TRUE(t.LA[3][1]->isChecked());
        t.LA[1][0]->click();           // LA1L
        t.LAPS[6]->setChecked(false);  // a level on an unchecked channel
        t.STriggerCounter->setText("x7");
        t.TrackBar1->setValue(0);
        t.OkBtn->click();
    });
    form->bSetLA->click();
    const LaConfig& c = state.config;
    EXPECT_EQ(c.ChannelMask, 0xBF);
    EXPECT_EQ(c.EdgeMask, 0x08);
    EXPECT_TRUE(c.LaControl & la_control::RisingEdge);
    EXPECT_FALSE(c.LaControl & la_control::Automatic);
    EXPECT_EQ(c.LevelMask, 0x02);    // LA6H dropped with its channel
    EXPECT_EQ(c.LevelValues, 0x40);  // but its value stays
    EXPECT_EQ(c.EventCount, 0);      // "x7" is not a number: 1
    EXPECT_EQ(c.PostTrigger, 1023);
    // Condition triggering: the run button is now usable.
    EXPECT_TRUE(form->bRunLA->isEnabled());
    EXPECT_FALSE(form->bStopLA->isEnabled());
    EXPECT_EQ(form->sCOND->text().toStdString(), "C:1");

    // Opened again, the dialog shows what was applied; cancelling changes nothing.
    OnDialog([](QDialog& d) {
        auto& t = dynamic_cast<ui::TFLASet&>(d);
        EXPECT_TRUE(t.LA[3][1]->isChecked());
        EXPECT_TRUE(t.LA[1][0]->isChecked());
        EXPECT_FALSE(t.LAPS[6]->isChecked());
        EXPECT_EQ(t.STriggerCounter->text().toStdString(), "1");
        EXPECT_EQ(t.TrackBar1->value(), 0);
        t.LA[3][1]->click();
        t.Cancel->click();
    });
    form->TimeBase1->trigger();
    EXPECT_EQ(state.config.EdgeMask, 0x08);
}

TEST_F(LAFormTest, DriverBuildDisablesTheConditionControlsInAutomaticMode) {
    ui::TFLASet t(Build::Driver, ChannelColours);
    LaConfig c = LaDefaults();  // automatic
    t.Fill(c);
    ASSERT_NE(t.TriggerModeAuto, nullptr);
    EXPECT_TRUE(t.TriggerModeAuto->isChecked());
    EXPECT_FALSE(t.StartBtn->isEnabled());
    EXPECT_FALSE(t.LA[0][0]->isEnabled());
    t.TriggerModeCondition->click();
    EXPECT_TRUE(t.StartBtn->isEnabled());
    EXPECT_TRUE(t.TrackBar1->isEnabled());
    // The workbench build has no such selectors.
    ui::TFLASet w(Build::Workbench, ChannelColours);
    EXPECT_EQ(w.TriggerModeAuto, nullptr);
}

TEST_F(LAFormTest, WaveFilesThroughTheWindow) {
    PulseTrain(state);
    state.groups[0].channels[2].name = "DATA";
    auto file = dir.path() / "A.LA";
    form->ChooseFile = [&](bool, const std::string& title, const std::string& filter, const std::string& ext) {
        EXPECT_EQ(filter, "波形文件|*.LA|*.*|*.*");
        EXPECT_EQ(ext, "LA");
        return file.string();
    };
    form->SaveFile1Click();
    ASSERT_EQ(std::filesystem::file_size(file), WaveFileSize);
    EXPECT_TRUE(boxes.boxes().empty());

    // Saving again over it asks first; No writes nothing.
    state.table.records[0].duration = 555;
    boxes.QueueAnswer(platform::Answer::No);
    form->SaveFile1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "文件已存在, 重写? " + file.string());
    AnalyzerState check;
    ASSERT_TRUE(LoadWaveFile(file, check));
    EXPECT_EQ(check.table.records[0].duration, 100u);

    // Loading brings the records and names back.
    InitCapture(state);
    state.groups[0].channels[2].name = "X";
    form->LoadFile1Click();
    EXPECT_EQ(state.table.RecordCount, 40);
    EXPECT_EQ(state.table.records[1], (CaptureRecord{0x00, 300}));
    EXPECT_EQ(state.groups[0].channels[2].name, "DATA");

    // A file that is not a wave file is refused with the window's message.
    auto bad = dir.path() / "B.LA";
    std::ofstream(bad) << "not a wave file";
    boxes.Clear();
    file = bad;
    form->LoadFile1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(boxes.boxes()[0].text, "读文件错:  " + bad.string());
    EXPECT_EQ(state.table.RecordCount, 40);
}

TEST_F(LAFormTest, GeneratorModeCompilesPatternsFromItsDialog) {
    form->bLOGIC->click();
    EXPECT_EQ(form->windowTitle().toStdString(), "波形发生器");
    EXPECT_EQ(form->bLOGIC->text().toStdString(), "->逻辑分析仪");
    EXPECT_EQ(form->bSetLA->text().toStdString(), "设置波形...");
    EXPECT_EQ(form->sCOND->toolTip().toStdString(), "当前位置");
    EXPECT_EQ(state.groups[0].name, "WGPOD");

    // A compile error: the box, and the dialog stays open.
    bool accepted = true;
    OnDialog([&](QDialog& d) {
        auto& g = dynamic_cast<ui::TWGSet&>(d);
        EXPECT_EQ(g.windowTitle().toStdString(), "设置波形");
        EXPECT_EQ(g.J[0]->text().toStdString(), "WGPOD.0");
        EXPECT_EQ(g.LengthS->text().toStdString(), "10m");
        g.JS[3]->setText("X");
        g.OkBtn->click();
        accepted = d.result() != 0;
    });
    form->bSetLA->click();
    EXPECT_FALSE(accepted);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "WGPOD.3 错误: 非法字符");

    // A 500 kHz square wave for 10 µs.
    OnDialog([&](QDialog& d) {
        auto& g = dynamic_cast<ui::TWGSet&>(d);
        g.JS[0]->setText("(H1UL1U)");
        g.LengthS->setText("10u");
        g.OkBtn->click();
        accepted = d.result() != 0;
    });
    form->bSetLA->click();
    EXPECT_TRUE(accepted);
    ASSERT_EQ(state.table.RecordCount, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(state.table.records[i], (CaptureRecord{std::uint8_t(i % 2 ? 0 : 1), 100})) << i;
    EXPECT_EQ(state.gen.channels[0].pattern, "(H1UL1U)");
    EXPECT_EQ(form->sDELAY->text().toStdString(), "D:10,000ns");

    // The serial definition refuses a rate that is not a number.
    OnDialog([&](QDialog& d) {
        auto& s = dynamic_cast<ui::TWG232&>(d);
        EXPECT_EQ(s.windowTitle().toStdString(), "串口定义");
        EXPECT_EQ(s.SBaudrate->currentText().toStdString(), "9600");
        EXPECT_EQ(s.SData->currentText().toStdString(), "8 个数据位");
        s.SBaudrate->setEditText("fast");
        s.OkBtn->click();
    });
    boxes.Clear();
    form->ShowSerialDialog();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "错误: 波特率");

    // Back to the analyser: its own names again.
    form->bLOGIC->click();
    EXPECT_EQ(state.groups[0].name, "LAPOD");
    EXPECT_EQ(state.groups[0].channels[0].name, "LAPOD.0");
    EXPECT_EQ(form->bRunLA->text().toStdString(), "启动逻辑分析仪");
}

// A pattern longer than the generator's memory is cut; the window says so
// beside the status fields until a compile fits again.
TEST_F(LAFormTest, AWaveCutToFitTheMemoryIsSaidInTheWindow) {
    form->bLOGIC->click();
    auto apply = [&](const char* length) {
        OnDialog([&](QDialog& d) {
            auto& g = dynamic_cast<ui::TWGSet&>(d);
            g.JS[0]->setText("(H1UL1U)");
            g.LengthS->setText(length);
            g.OkBtn->click();
        });
        form->bSetLA->click();
    };
    apply("10m");
    EXPECT_EQ(state.table.RecordCount, 2047);
    EXPECT_FALSE(form->sNOTE->isHidden());
    EXPECT_EQ(form->sNOTE->text().toStdString(),
              "波形超出发生器的存储器: 只保留 2047 步, 2,047,000ns (要求 10,000,000ns)");
    apply("1m");
    EXPECT_TRUE(form->sNOTE->isHidden());
    EXPECT_EQ(form->sNOTE->text().toStdString(), "");
}

// The channel names of the trigger dialog read on its background, and each
// swatch shows the trace's own colour: white and yellow included.
TEST_F(LAFormTest, TriggerDialogChannelNamesAreReadableInTheirColours) {
    ui::TFLASet t(Build::Workbench, ChannelColours);
    const QColor background = t.palette().color(QPalette::Window);
    for (int n = 0; n < 8; ++n) {
        QColor text = t.LAPS[n]->palette().color(QPalette::WindowText);
        EXPECT_GE(ui::ContrastRatio(text, background), 4.5) << "LAPOD." << n;
        QImage swatch = t.LAPS[n]->icon().pixmap(12, 12).toImage();
        EXPECT_EQ(swatch.pixelColor(6, 6), ui::ToQColor(ChannelColours[n])) << "LAPOD." << n;
    }
    // Dark colours keep their own shade.
    EXPECT_EQ(t.LAPS[5]->palette().color(QPalette::WindowText), ui::ToQColor(colour::Blue));
}

// The longest names the window gives, with their level, fit the name column
// at its start-up width.
TEST_F(LAFormTest, NamesWithTheirLevelFitTheNameColumn) {
    QFontMetrics fm(form->WaveFont());
    for (const char* name : {"WGPOD.7: 0", "LAPOD.7: 1", "LAPOD: FF", "WGPOD: FF"})
        EXPECT_LE(fm.horizontalAdvance(name), 88 - 1 - kNameLeft) << name;
}

TEST_F(LAFormTest, ProbeSelectionOutsideTheListIsTakenAsSeven) {
    form->LPSel->setEditText("9");
    form->LPSelChange();
    EXPECT_EQ(form->LPSel->currentText().toStdString(), "7");
    EXPECT_EQ(state.ProbeSelect & 0x0F, 7);
    form->LPSel->setEditText("3");
    form->ResetBtnClick();
    EXPECT_EQ(state.ProbeSelect & 0x0F, 3);
}

TEST_F(LAFormTest, DividerDragZoomLimitsAndPollPause) {
    PulseTrain(state);
    form->FormResize();
    const int width = form->Bitmap().width();
    // The divider follows the pointer within 20..100, and the wave area with it.
    form->MouseDown(88, 100, true);
    form->MouseMove(60, 100, true);
    form->MouseUp(60, 100);
    EXPECT_EQ(form->Layout().NameWidth, 60);
    EXPECT_EQ(state.view.ViewColumns, width - 60 - 8);
    form->MouseDown(60, 100, true);
    form->MouseMove(5, 100, true);
    form->MouseUp(5, 100);
    EXPECT_EQ(form->Layout().NameWidth, 20);

    // Zoom out at 1 and zoom in at the deepest zoom change nothing.
    form->bZoomOut->click();
    EXPECT_EQ(state.view.ViewZoom, 1u);
    state.view.ViewZoom = MaxZoom;
    form->bZoomIn->click();
    EXPECT_EQ(state.view.ViewZoom, MaxZoom);
    EXPECT_EQ(form->HBarModel().PageSize(), 1);
    // "转到 M0": the window starts at M0.
    state.table.MarkerM0Ticks = 1234;
    form->PopupMenu1Popup(200, 60);
    form->m01->trigger();
    EXPECT_EQ(state.view.ViewStart, 1234u);

    // Long link actions stop the poll and restore it as it was.
    form->TimerLP->start();
    bool was = form->PausePoll();
    EXPECT_TRUE(was);
    EXPECT_FALSE(form->TimerLP->isActive());
    form->ResumePoll(was);
    EXPECT_TRUE(form->TimerLP->isActive());
    form->TimerLP->stop();
    EXPECT_FALSE(form->PausePoll());
    form->ResumePoll(false);
    EXPECT_FALSE(form->TimerLP->isActive());
}

TEST(LAFormStartUp, GeneratorWindowBeforeTheInstrumentIsConnectedLeavesTheLinkAlone) {
    quillon::testing::TempDir dir;
    link::Link link{platform::PortDirectory(dir.path())};
    AnalyzerState state;
    StartUp(state, AnalyzerModeKind::WaveGenerator);
    platform::RecordingMessageBoxes boxes;
    TLAForm form(state, link, boxes);
    form.TimerLP->stop();
    EXPECT_FALSE(link.LinkFailed());
    EXPECT_EQ(form.windowTitle().toStdString(), "波形发生器");
    EXPECT_EQ(form.bSetLA->text().toStdString(), "设置波形...");
    EXPECT_EQ(state.groups[0].name, "WGPOD");
    EXPECT_TRUE(form.bRunLA->isEnabled());
    EXPECT_FALSE(form.bStopLA->isEnabled());
}

TEST_F(LAFormTest, ClosingOnlyHidesTheWindow) {
    form->close();
    EXPECT_FALSE(form->isVisible());
    form->show();
    EXPECT_TRUE(form->isVisible());
}

}  // namespace
