// The main window offscreen, connected to the built-in simulated instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "link/instrument_constants.h"
#include "link/update.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/panel/ui/hdl_form.h"
#include "workbench/shell/desktop_file.h"
#include "workbench/shell/ui/workbench_app.h"

using namespace quillon::workbench;
using namespace quillon::workbench::ui;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(50);
    return done();
}

TEST(MainWindow, ConnectsToTheBuiltInInstrumentAndKeepsTheDesktop) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "bin");
    StartOptions o;
    o.programPath = (root.path() / "bin" / "quillon").string();
    o.simulator = true;
    {
        Workbench wb(o);
        TEDAForm& w = wb.main();
        EXPECT_EQ(w.pgHost->count(), 4);
        EXPECT_EQ(w.pgHost->tabText(0), "结构框图");
        EXPECT_EQ(w.pgHost->tabText(1), "逻辑分析仪");
        EXPECT_EQ(w.pgHost->tabText(2), "外部设备");
        EXPECT_EQ(w.pgHost->tabText(3), "IO管脚定义");
        EXPECT_EQ(w.pgHost->currentIndex(), 0);
        EXPECT_EQ(w.pgLeft->width(), 137);
        EXPECT_EQ(w.windowTitle(), "QUILLON : 无模式");
        // The application's title is what the desktop shows for the program.
        EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), ApplicationTitle());
        EXPECT_TRUE(QGuiApplication::applicationDisplayName().startsWith("QUILLON FPGA/DSP/SOPC 通用实验开发系统 "));
        EXPECT_EQ(wb.settings().folders.RootFolder, root.path().string() + "/");

        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.windowTitle().endsWith("已连接 QUILLON 实验仪   (无模式)"); }, 8000))
            << w.windowTitle().toStdString();
        EXPECT_TRUE(w.windowTitle().startsWith("QUILLON FPGA/DSP/SOPC 通用实验开发系统  "));

        wb.settings().AnalyzerMode = 1;
        w.close();
    }
    auto saved = LoadDSK(root.path() / "bin" / kDesktopFileName);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->AnalyzerMode, 1);

    // The next start restores the waveform generator's role.
    Workbench again(o);
    EXPECT_EQ(again.settings().AnalyzerMode, 1);
    EXPECT_EQ(again.main().pgHost->tabText(1), "波形发生器");
    EXPECT_EQ(again.main().LAForm->bLOGIC->text(), "->逻辑分析仪");
}

// Counts the times a window is shown.
class ShowCounter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
    int shows = 0;
};

std::vector<std::uint8_t> FlashArea(const quillon::sim::Simulator& box, std::uint32_t start, std::uint32_t length) {
    auto flash = box.FlashSnapshot();
    auto from = flash.begin() + (start - quillon::instrument::kFlashBase);
    return std::vector<std::uint8_t>(from, from + length);
}

// The whole update through the windows, against an instrument that answers
// at the pace of the real USB line: the connection tick, the panel poll and
// the analyser's poll keep quiet while it runs, so it is done in one go, with
// one progress window, and every poll runs again afterwards.
TEST(MainWindow, UpdatesTheInstrumentInOneGoAtTheLinesPace) {
    namespace ins = quillon::instrument;
    struct Case {
        const char* name;
        bool builtInBlank;  // quillon --simulator-blank; else an instrument of its own with old firmware
        int restarts;
    };
    for (const Case& c : {Case{"blank built-in instrument", true, 1}, Case{"old firmware", false, 2}}) {
        SCOPED_TRACE(c.name);
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        quillon::testing::TempDir root, ports;
        std::filesystem::create_directories(root.path() / "bin");
        quillon::platform::RecordingMessageBoxes boxes;
        StartOptions o;
        o.programPath = (root.path() / "bin" / "quillon").string();
        o.boxes = &boxes;
        std::unique_ptr<quillon::sim::Simulator> own;
        if (c.builtInBlank) {
            o.simulator = o.simulatorBlank = true;
        } else {
            quillon::sim::Options so;  // the line as the simulator has it by default
            so.portsDir = ports.path();
            so.firmwareVersion = 150;
            own = std::make_unique<quillon::sim::Simulator>(so);
            ASSERT_TRUE(own->Start());
            o.portsDir = ports.path();
        }
        Workbench wb(o);
        quillon::sim::Simulator& box = own ? *own : *wb.simulator();
        TEDAForm& w = wb.main();
        ShowCounter progressShows;
        wb.initForm().installEventFilter(&progressShows);
        w.show();
        ASSERT_TRUE(WaitFor([&] { return w.connection().InstrumentConnected() && box.InApplication(); }, 60000))
            << w.windowTitle().toStdString();
        EXPECT_EQ(progressShows.shows, 1);
        EXPECT_EQ(box.Reenumerations(), c.restarts);
        auto images = quillon::link::InstrumentImages::Placeholder();
        EXPECT_TRUE(FlashArea(box, ins::kFirmwareStart, ins::kFirmwareLength) == images.firmware);
        EXPECT_TRUE(FlashArea(box, ins::kAnalysisStart, ins::kAnalysisLength) == images.la);
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_TRUE(w.StrucForm->Timer1->isActive() || !wb.settings().ExperimentRunning);
        EXPECT_TRUE(w.LAForm->TimerLP->isActive());
        for (const auto& b : boxes.boxes()) ADD_FAILURE() << b.text;
        w.close();
    }
}

// A real instrument (one that does not say it is simulated) that needs an
// update, and only the build's stand-ins at hand: one error box that names
// the missing files and their folder, and the instrument stays as it was,
// however many ticks come.
TEST(MainWindow, LeavesARealInstrumentAloneWithOnlyStandInsAtHand) {
    struct Case {
        const char* name;
        bool blank;
    };
    for (const Case& c : {Case{"boot loader only", true}, Case{"old firmware", false}}) {
        SCOPED_TRACE(c.name);
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        quillon::testing::TempDir root, ports;
        std::filesystem::create_directories(root.path() / "bin");
        quillon::sim::Options so;
        so.portsDir = ports.path();
        so.blank = c.blank;
        so.firmwareVersion = 150;
        so.identifyAsSimulator = false;
        quillon::sim::Simulator box(so);
        ASSERT_TRUE(box.Start());
        auto before = box.FlashSnapshot();
        quillon::platform::RecordingMessageBoxes boxes;
        StartOptions o;
        o.programPath = (root.path() / "bin" / "quillon").string();
        o.portsDir = ports.path();
        o.boxes = &boxes;
        Workbench wb(o);
        ShowCounter progressShows;
        wb.initForm().installEventFilter(&progressShows);
        wb.main().show();
        ASSERT_TRUE(WaitFor([&] { return !boxes.boxes().empty(); }, 5000));
        QTest::qWait(3000);  // later ticks try again
        auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        const auto& b = shown[0];
        EXPECT_EQ(b.kind, quillon::platform::BoxKind::Error);
        EXPECT_NE(b.text.find("FIRMWARE.BIN、LA.BIN、WG.BIN"), std::string::npos) << b.text;
        EXPECT_NE(b.text.find((root.path() / "FIRMWARE").string()), std::string::npos) << b.text;
        EXPECT_EQ(progressShows.shows, 0);
        EXPECT_EQ(box.Reenumerations(), 0);
        EXPECT_TRUE(box.FlashSnapshot() == before);
        wb.main().close();
    }
}

TEST(PortChoice, TheCurrentRowIsTakenHoweverTheDialogCloses) {
    TCOMF dialog;
    std::vector<std::string> names{"USB Serial Device (COM3)", "USB Serial Device (COM4)"};
    QTimer::singleShot(100, [&] {
        dialog.COMGrid->setCurrentCell(1, 0);
        dialog.reject();  // the window's close box
    });
    EXPECT_EQ(dialog.ChooseRow(names), 1);
    EXPECT_EQ(dialog.bOK->text(), "Ok");
    EXPECT_EQ(dialog.COMGrid->rowCount(), 2);
    EXPECT_FALSE(dialog.isVisible());

    QTimer::singleShot(100, [&] { dialog.bOK->click(); });
    EXPECT_EQ(dialog.ChooseRow(names), 0);
}

TEST(ProgressWindow, CountsItsSteps) {
    TInitForm form;
    EXPECT_EQ(form.windowTitle(), "Init Torvane II");
    form.Show("更新固件", 172);
    for (int i = 0; i < 171; ++i) form.Step();
    EXPECT_EQ(form.windowTitle(), "更新固件");
    EXPECT_EQ(form.ProgressBar->maximum(), 172);
    EXPECT_EQ(form.ProgressBar->value(), 171);
    form.Hide();
    EXPECT_FALSE(form.isVisible());
}

}  // namespace

namespace {

// The desktop names experiment 1: the workbench starts with its mode, wired
// on the diagram, and the programming flow asks for a file for the FPGA it finds.
TEST(MainWindow, StartsWithTheDesktopsExperimentAndProgramsThroughTheFlow) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "bin");
    std::filesystem::create_directories(root.path() / "MODE");
    std::filesystem::copy_file(std::filesystem::path(QUILLON_BUILD_DIR) / "MODE" / "M1.MOD",
                               root.path() / "MODE" / "M1.MOD");
    DesktopRecord r;
    r.ExperimentNumber = 1;
    r.ModeFileName = "/nowhere/OTHER.MOD";  // the experiment wins over a stored name
    r.DeviceClass = 1;
    ASSERT_TRUE(SaveDSK(root.path() / "bin" / kDesktopFileName, r));

    quillon::platform::RecordingMessageBoxes boxes;
    StartOptions o;
    o.programPath = (root.path() / "bin" / "quillon").string();
    o.simulator = true;
    o.boxes = &boxes;
    Workbench wb(o);
    TEDAForm& w = wb.main();
    std::string m1 = (root.path() / "MODE" / "M1.MOD").string();
    EXPECT_EQ(w.windowTitle().toStdString(), "QUILLON : " + m1);
    EXPECT_EQ(wb.settings().CurrentModeName, m1);
    EXPECT_EQ(w.panelModel().Element(41).Kind, quillon::panel::KeyToggle);
    EXPECT_EQ(w.StrucForm->Name(41)->text(), "ain");
    EXPECT_EQ(w.StrucForm->Panel10->text(), "GW1NR9");
    EXPECT_EQ(w.IOForm->cbSelect->currentIndex(), 1);
    EXPECT_EQ(w.AnaForm->ExperimentFolder, root.path() / "EP1C6_VHD");
    EXPECT_TRUE(boxes.boxes().empty());

    ASSERT_TRUE(w.AnaForm->sbFPGA->isEnabled());
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.connection().InstrumentConnected(); }, 8000));
    std::string asked;
    w.fpgaHost()->Choose = [&](const std::string& title, const std::string&) {
        asked = title;
        return std::optional<std::filesystem::path>();
    };
    w.AnaForm->sbFPGA->click();
    EXPECT_FALSE(asked.empty());                // the chain answered and the file dialog came up
    EXPECT_EQ(w.fpgaFlow()->DeviceClass(), 0);  // the simulated box carries the EP4CE15
    EXPECT_EQ(wb.settings().DeviceClass, 0);
    EXPECT_EQ(w.IOForm->cbSelect->currentIndex(), 0);
    EXPECT_TRUE(w.Timer1->isActive());  // restored after the flow
    for (const auto& b : boxes.boxes()) ADD_FAILURE() << b.text;
    w.close();
}

// A workbench in `root` on its built-in simulated instrument, its boxes recorded.
StartOptions OnTheSimulator(const quillon::testing::TempDir& root, quillon::platform::RecordingMessageBoxes& boxes) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    std::filesystem::create_directories(root.path() / "bin");
    StartOptions o;
    o.programPath = (root.path() / "bin" / "quillon").string();
    o.simulator = true;
    o.boxes = &boxes;
    return o;
}

bool ShownAndConnected(TEDAForm& w) {
    w.show();
    return WaitFor([&] { return w.connection().InstrumentConnected(); }, 8000);
}

// A good programming says so in the main window's status line, with the
// device and the file, once the progress window has closed; a failed one
// keeps its error box and leaves no claim of success behind.
TEST(MainWindow, SaysInItsStatusLineWhatWasProgrammed) {
    quillon::testing::TempDir root;
    quillon::platform::RecordingMessageBoxes boxes;
    Workbench wb(OnTheSimulator(root, boxes));
    TEDAForm& w = wb.main();
    ASSERT_TRUE(ShownAndConnected(w));
    boxes.Clear();

    const std::filesystem::path svf = root.path() / "bypass.svf";
    std::ofstream(svf) << "SIR 10 TDI (3FF);\nRUNTEST 10 TCK;\n";
    std::filesystem::path offered = svf;
    w.fpgaHost()->Choose = [&](const std::string&, const std::string&) { return std::optional(offered); };
    w.AnaForm->sbFPGA->click();
    for (const auto& b : boxes.boxes()) ADD_FAILURE() << b.text;
    EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "FPGA 编程完成: EP4CE15, 文件 " + svf.string());

    offered = root.path() / "none.svf";
    w.AnaForm->sbFPGA->click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "文件未找到：" + offered.string());
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
    w.close();
}

// 编译 HDL, then "编程 FPGA" from the build window: the file just built plays
// through the ordinary flow into the simulated FPGA without its file dialog.
TEST(MainWindow, ProgramsTheDesignItJustBuilt) {
    quillon::testing::TempDir root;
    quillon::platform::RecordingMessageBoxes boxes;
    Workbench wb(OnTheSimulator(root, boxes));
    TEDAForm& w = wb.main();
    ASSERT_TRUE(ShownAndConnected(w));
    boxes.Clear();

    const std::filesystem::path design = root.path() / "fa.v";
    std::ofstream(design) << "module fa(input IO2, IO3, IO4, output IO24, IO25);\n"
                             "  assign IO24 = IO2 ^ IO3 ^ IO4;\n"
                             "  assign IO25 = (IO2 & IO3) | (IO4 & (IO2 ^ IO3));\nendmodule\n";
    w.AnaForm->ChooseDesignFiles = [&](const QString&, const QString&) {
        return QStringList{QString::fromStdString(design.string())};
    };
    w.fpgaHost()->Choose = [](const std::string&, const std::string&) {
        ADD_FAILURE() << "the file dialog was asked for a file already chosen";
        return std::optional<std::filesystem::path>();
    };
    quillon::panel::ui::THdlForm& build = *w.AnaForm->HdlForm;
    bool ok = false, finished = false;
    QObject::connect(&build, &quillon::panel::ui::THdlForm::Finished, [&](bool good) {
        ok = good;
        finished = true;
    });
    w.AnaForm->sbHDL->click();
    ASSERT_TRUE(WaitFor([&] { return finished; }, 120000));
    ASSERT_TRUE(ok) << build.Messages->toPlainText().toStdString();
    ASSERT_TRUE(build.btnProgram->isEnabled());
    build.btnProgram->click();
    for (const auto& b : boxes.boxes()) ADD_FAILURE() << b.text;
    EXPECT_EQ(w.statusBar()->currentMessage().toStdString(),
              "FPGA 编程完成: EP4CE15, 文件 " + (root.path() / "fa.SVF").string());
    w.close();
}

TEST(FpgaHost, FilterPairsBecomeDialogFilters) {
    EXPECT_EQ(DialogFilter("*.SVF;*.SOF|*.SVF;*.SOF|*.*|*.*|"), "*.SVF;*.SOF (*.SVF *.svf *.SOF *.sof);;*.* (*.*)");
}

}  // namespace
