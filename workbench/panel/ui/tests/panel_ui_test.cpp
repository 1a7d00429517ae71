// The panel's windows offscreen: the diagram, its dialogs, the peripheral
// window, the pin table, the mode window and the experiment dialogs, on a
// real panel model and a real link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <thread>

#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/panel/mode_file.h"
#include "workbench/panel/ui/ana_form.h"
#include "workbench/panel/ui/dev_form.h"
#include "workbench/panel/ui/ex_sel.h"
#include "workbench/panel/ui/hdl_form.h"
#include "workbench/panel/ui/io_form.h"
#include "workbench/panel/ui/struc_form.h"

using namespace quillon;
using namespace quillon::panel;
using namespace quillon::panel::ui;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Everything the panel's windows are handed, as the workbench hands it in.
struct PanelFixture : ::testing::Test {
    // Declaration order matters here: link is built on dir's path, ctx binds the model, link,
    // settings and boxes declared above it, and the forms come last so they are destroyed before
    // the context they refer to.
    quillon::testing::TempDir dir;
    platform::RecordingMessageBoxes boxes;
    link::Link link{platform::PortDirectory(dir.path())};
    workbench::WorkbenchSettings settings;
    PanelModel model;
    PanelContext ctx{model, link, settings, boxes};
    // Counts calls to ctx.StopExperiment; several tests check for exactly one stop per refused or
    // applied change.
    int stops = 0;
    std::string caption;
    std::unique_ptr<TAnaForm> ana;
    std::unique_ptr<TStrucForm> struc;
    std::unique_ptr<TDevForm> dev;
    std::unique_ptr<TIOForm> io;

    // The folders point into the temporary directory, except PictureFolder, which reads the
    // pictures kept in the source tree.
    void SetUp() override {
        settings.folders.RootFolder = dir.path();
        settings.folders.ModeFolder = dir.path() / "MODE";
        settings.folders.PictureFolder = std::filesystem::path(QUILLON_ROOT_DIR) / "JPG";
        std::filesystem::create_directories(settings.folders.ModeFolder);
        // Mirrors the shell's stop (stop the box, clear the running flag, release sbSTART) and
        // counts each call.
        ctx.StopExperiment = [this] {
            ++stops;
            link.BoxStop();
            settings.ExperimentRunning = false;
            if (ana) ana->ReleaseStart();
        };
        ctx.SetCaption = [this](const std::string& c) { caption = c; };
        ana = std::make_unique<TAnaForm>(ctx);
        struc = std::make_unique<TStrucForm>(ctx);
        dev = std::make_unique<TDevForm>(ctx);
        io = std::make_unique<TIOForm>(ctx);
        // The panel is reset after the forms have subscribed and is then fully redrawn, so every
        // test starts from an empty panel.
        model.ResetPanel();
        struc->RefreshPanel();
        // Shown at 900×650, so PlaceSidePanel puts Panel1 at x 648 and lays the special keys out
        // against a 650 px bottom.
        struc->resize(900, 650);
        struc->show();  // the side panel follows the window's size once it is laid out
    }

    // Sets an element up the way its dialog would: it starts from DialogRecord, replaces all the
    // pins and asserts that the model refused nothing. Pin values are IO numbers plus one (6 is
    // IO5), as the comments beside the calls pair them.
    void Wire(int index, uint8_t kind, std::vector<uint8_t> pins) {
        PanelElement e = model.DialogRecord(index);
        e.Kind = kind;
        e.Pins = {};
        for (size_t j = 0; j < pins.size(); ++j) e.Pins[j] = pins[j];
        ASSERT_TRUE(model.ApplyElementDialog(index, e).empty());
    }

    // The texts of every message box raised so far, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes.boxes()) t.push_back(b.text);
        return t;
    }
};

// Runs `action` once the next modal dialog is up.
void WhenModal(std::function<void(QWidget*)> action) {
    // Re-queues itself on zero-delay timers until a modal widget is active, then runs action on
    // it. Tests call it before the click that opens the dialog.
    QTimer::singleShot(0, [action] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            WhenModal(action);
            return;
        }
        action(w);
    });
}

TEST_F(PanelFixture, ElementsSitWhereTheBoxHasThem) {
    struct Case {
        int index;
        QRect rect;
    } cases[] = {
        {1, {490, 4, 41, 57}},    {8, {154, 4, 41, 57}},   {9, {76, 4, 41, 57}},    {10, {28, 4, 41, 57}},
        {11, {498, 230, 22, 23}}, {19, {84, 230, 22, 23}}, {30, {36, 300, 22, 23}}, {31, {498, 370, 22, 23}},
        {41, {490, 550, 41, 41}}, {50, {28, 550, 41, 41}},
    };
    // Traced through ElementRect: LED 11 is at 1026 − 48·11 = 498, LED 30 is the tenth of row 1 at
    // 36, and key 41 is at 2458 − 1968 = 490.
    for (const Case& c : cases) EXPECT_EQ(struc->Button(c.index)->geometry(), c.rect) << c.index;
    EXPECT_EQ(struc->Panel1->geometry(), QRect(900 - 252, 0, 252, 650));
    // Special keys from the bottom of the side panel, their LEDs beside them.
    EXPECT_EQ(struc->Button(kModeKey)->geometry(), QRect(157, 650 + 58 * 51 - 3210, 41, 41));
    // kClk0Led is four past kClk0Key (index 54): 45 px to its right and 10 px lower.
    EXPECT_EQ(struc->Button(kClk0Led)->geometry(), QRect(202, 650 + 58 * 54 - 3210 + 10, 22, 23));
    // Key 41's bottom edge is at 590, and its name sits 7 px lower.
    EXPECT_EQ(struc->Name(41)->geometry().top(), 597);
    EXPECT_EQ(struc->Name(1)->toolTip(), "按右键进行设置");
    // Label 14 belongs to key 41.
    EXPECT_EQ(struc->IoLabel(14)->geometry().top(), 717 - 13 * 14);
    EXPECT_EQ(struc->Button(kClk1Key)->caption(), "CLK1");
}

TEST_F(PanelFixture, APollRedrawsOnlyTheElementsThatChanged) {
    Wire(1, DigitHex, {9, 10, 11, 12});  // Bit 3 = IO8 … Bit 0 = IO11
    Wire(11, LedIo, {4});
    Wire(41, KeyCounter, {1 + 20, 1 + 21, 1 + 22, 1 + 23});
    struc->RefreshPanel();
    // The label lists the digit's four lines in pin order.
    EXPECT_EQ(struc->IoLabel(1)->text(), "IO 08,09,10,11");
    // isVisible is only true in a shown window, so this check also passes when the form is not on
    // screen.
    EXPECT_TRUE(struc->IoLabel(1)->isVisible() || !struc->isVisible());
    EXPECT_EQ(struc->IoLabel(1)->toolTip(), "芯片管脚: P119,P120,P121,P125");
    settings.ExperimentRunning = true;

    std::array<int, kElementCount + 1> before{};
    for (int i = 1; i <= kElementCount; ++i) before[i] = struc->Button(i)->redraws();
    BoxState s;
    // Group 1 is IO8…IO15, with bit 0 = IO8.
    s.GroupInputs[1] = 0x05;  // IO8 and IO10 high
    model.ApplyBoxState(s);
    struc->DrawChangedElements();
    EXPECT_EQ(struc->Button(1)->list(), &SEGImgs());
    // IO8 is Bit 3 and IO10 is Bit 1, so the digit reads 8 + 2 = 10, which is image 10 of SEGImgs.
    EXPECT_EQ(struc->Button(1)->imageIndex(), 10);  // "A"
    // Only digit 1's lines changed, so every other button keeps its old count.
    for (int i = 2; i <= kElementCount; ++i) EXPECT_EQ(struc->Button(i)->redraws(), before[i]) << i;
    // Grid 1 holds group 1: row 1 is IO8 (high), row 2 is IO9 (low), and column 2 is the level.
    EXPECT_EQ(io->Grids[1]->item(1, 2)->text(), "1");
    EXPECT_EQ(io->Grids[1]->item(2, 2)->text(), "0");

    // The same reading again: nothing is drawn.
    for (int i = 1; i <= kElementCount; ++i) before[i] = struc->Button(i)->redraws();
    // A repeated reading must leave every count unchanged.
    model.ApplyBoxState(s);
    struc->DrawChangedElements();
    for (int i = 1; i <= kElementCount; ++i) EXPECT_EQ(struc->Button(i)->redraws(), before[i]) << i;

    // Every line changes: the LED lights, the counter key shows its count and its active line.
    s.GroupInputs = {0x08, 0x05, 0, 0, 0, 0};
    s.BoxKeyValues[0] = 7;
    s.KeyLevels = 1;
    model.ApplyBoxState(s);
    struc->DrawChangedElements();
    EXPECT_EQ(struc->Button(11)->imageIndex(), 1);  // green, lit
    EXPECT_EQ(struc->Button(41)->caption(), "7");
    EXPECT_EQ(struc->Button(41)->imageIndex(), 4);  // counter, active

    // Stopped: the diagram keeps the look of the last poll.
    settings.ExperimentRunning = false;
    // The cleared inputs reach the model, but DrawChangedElements returns before drawing while the
    // experiment is stopped.
    s.GroupInputs = {};
    model.ApplyBoxState(s);
    struc->DrawChangedElements();
    EXPECT_EQ(struc->Button(11)->imageIndex(), 1);
}

// A full redraw shows every key with the picture of its kind (active); the
// LED dialog shows the LED lit in its chosen colour; a poll then shows levels.
TEST_F(PanelFixture, KeysAndFreshlyWiredLedsShowTheirOwnPictures) {
    // These are wired without being drawn; the RefreshPanel below draws each one with
    // Drawn::Refreshed.
    Wire(42, KeyRising, {6});
    Wire(43, KeyToggle, {7});
    Wire(41, KeyCounter, {1 + 20, 1 + 21, 1 + 22, 1 + 23});
    Wire(12, LedIo, {9});
    struc->RefreshPanel();
    struct Case {
        int index, image;
    } afterRefresh[] = {{41, 4}, {42, 1}, {43, 3}, {44, 0}, {12, 1 + 4}};  // LED 12: green row, unlit (value 0)
    // Key images are the kind's offset from KeyOff, and key 44 is not wired so it shows 0. LED
    // 12's line reads low, so it gets +4.
    for (const Case& c : afterRefresh) EXPECT_EQ(struc->Button(c.index)->imageIndex(), c.image) << c.index;

    PanelElement led = model.DialogRecord(13);
    led.Kind = LedIo;
    led.Color = 2;  // blue
    led.Pins[0] = 11;
    // Goes through the form, so DrawElement runs with Drawn::Wired and the LED shows lit (colour
    // 2, no +4) even though its line IO10 is low.
    struc->ApplyElementDialog(13, led);
    EXPECT_EQ(struc->Button(13)->imageIndex(), 2) << "lit in its colour";
    PanelElement key = model.DialogRecord(45);
    key.Kind = KeyFalling;
    key.Pins[0] = 12;
    struc->ApplyElementDialog(45, key);
    // A freshly wired key shows its kind's picture: falling is KeyOff + 2.
    EXPECT_EQ(struc->Button(45)->imageIndex(), 2) << "the falling-edge key, active";

    // A full redraw shows the LED's level again (its line is low).
    struc->RefreshPanel();
    // A refresh adds the unlit offset again, 2 + 4 = 6, while the key's picture stays the same.
    EXPECT_EQ(struc->Button(13)->imageIndex(), 6);
    EXPECT_EQ(struc->Button(45)->imageIndex(), 2);
}

TEST_F(PanelFixture, KeyPressesSendTheKeyStatesWhileRunning) {
    // The pseudo-terminal plays the box: each frame the form sends is read and answered from a
    // thread while the clicks run on this one.
    quillon::testing::PtyPeer peer(dir.path());
    link.OpenLink(static_cast<std::uint16_t>(peer.number()));
    ASSERT_FALSE(link.LinkFailed());
    link.SetInstrumentReady(true);
    Wire(41, KeyToggle, {6});               // K0 toggles IO5
    Wire(42, KeyRising, {7});               // K1 rising on IO6
    Wire(43, KeyCounter, {9, 10, 11, 12});  // K2 counts on IO8…IO11
    settings.ExperimentRunning = true;
    // The counter K2 starts at 15 so that its press shows the wrap.
    model.Element(43).Value = 15;
    // IO5 reads high, so the toggle key's first press sets its state to 0.
    model.Box.GroupInputs[0] = 1 << 5;  // IO5 reads high

    std::vector<Bytes> frames;
    std::thread box([&] {
        // Each of the five mouse events below sends one frame while running.
        for (int n = 0; n < 5; ++n) {
            frames.push_back(peer.ReadFrame());
            peer.Reply(2, {19});
        }
    });
    QTest::mousePress(struc->Button(41), Qt::LeftButton);    // toggle on a high line: 0
    QTest::mouseRelease(struc->Button(41), Qt::LeftButton);  // nothing new, but sent again
    QTest::mousePress(struc->Button(42), Qt::LeftButton);    // rising: 1 while held
    QTest::mouseRelease(struc->Button(42), Qt::LeftButton);  // back to 0
    QTest::mousePress(struc->Button(43), Qt::LeftButton);    // counter 15 wraps to 0
    box.join();
    ASSERT_EQ(frames.size(), 5u);
    // Every frame starts with the same four bytes; bytes 4…6 are the states of K0, K1 and K2.
    for (const Bytes& f : frames) ASSERT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{24, 1, 19, 6}));
    auto keys = [&](int n) { return Bytes(frames[n].begin() + 4, frames[n].begin() + 7); };
    EXPECT_EQ(keys(0), (Bytes{0, 0, 0}));
    EXPECT_EQ(keys(1), (Bytes{0, 0, 0}));
    EXPECT_EQ(keys(2), (Bytes{0, 1, 0}));
    EXPECT_EQ(keys(3), (Bytes{0, 0, 0}));
    EXPECT_EQ(keys(4), (Bytes{0, 0, 0}));

    // Stopped: a press changes the states only.
    settings.ExperimentRunning = false;
    QTest::mousePress(struc->Button(42), Qt::LeftButton);
    // K1 is held at 1 in the model, but no frame reaches the peer within 100 ms.
    EXPECT_EQ(model.KeyStates[1], 1);
    EXPECT_TRUE(peer.Drain(100).empty());
    // The MODE key sends its unchanged states while running.
    settings.ExperimentRunning = true;
    std::thread again([&] {
        frames.push_back(peer.ReadFrame());
        peer.Reply(2, {19});
    });
    // MODE sends the states unchanged: K1 is still 1 from the press made while stopped.
    QTest::mousePress(struc->Button(kModeKey), Qt::LeftButton);
    again.join();
    EXPECT_EQ(Bytes(frames.back().begin() + 4, frames.back().begin() + 7), (Bytes{0, 1, 0}));
}

TEST_F(PanelFixture, KeyDialogRefusesALineAnotherKeyDrives) {
    Wire(41, KeyRising, {6});  // K0 on IO5
    struc->RefreshPanel();
    settings.ExperimentRunning = true;
    WhenModal([this](QWidget* w) {
        ASSERT_EQ(w, struc->FKEYSet);
        EXPECT_EQ(w->windowTitle(), "键设置");
        struc->FKEYSet->rgConnect->Item(1)->click();  // 上升沿（常低）
        EXPECT_TRUE(struc->FKEYSet->RowList(1)->isVisibleTo(w));
        EXPECT_FALSE(struc->FKEYSet->RowList(2)->isVisibleTo(w));
        EXPECT_EQ(struc->FKEYSet->RowLabel(1)->text(), "连接IO");
        struc->FKEYSet->RowList(1)->setCurrentIndex(6);  // IO5
        struc->FKEYSet->Edit1->setText("clock_in_long");
        struc->FKEYSet->bOK->click();
    });
    // The right click on K1's name opens FKEYSet through BTMouseUp; the dialog then picks IO5,
    // which K0 already drives.
    QTest::mouseClick(struc->Name(42), Qt::RightButton);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"IO5被KEY0占用"}));
    EXPECT_EQ(boxes.boxes()[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(model.Element(42).Kind, KeyRising);
    // The refused line is dropped (pin 0), while the kind and the name are kept.
    EXPECT_EQ(model.Element(42).Pin(1), 0);
    // The name is cut to its first 10 characters.
    EXPECT_EQ(model.Element(42).Name, "clock_in_l");
    EXPECT_EQ(struc->Name(42)->text(), "clock_in_l");
    EXPECT_EQ(model.IoOwner[5], 41);
    // "==" marks a key line that is left unconnected.
    EXPECT_EQ(struc->IoLabel(15)->text(), "IO ==");
    // Stopped once, before the model refused the line.
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(settings.ExperimentRunning);
}

TEST_F(PanelFixture, CounterKeyRowsOnOneLineLoseTheUpperRow) {
    WhenModal([this](QWidget*) {
        auto* d = struc->FKEYSet;
        d->rgConnect->Item(4)->click();  // 4位计数器
        EXPECT_EQ(d->RowLabel(1)->text(), "Bit 3");
        EXPECT_EQ(d->RowLabel(4)->text(), "Bit 0");
        int lines[4] = {4, 4, 5, 6};  // IO3, IO3, IO4, IO5
        for (int j = 1; j <= 4; ++j) d->RowList(j)->setCurrentIndex(lines[j - 1]);
        d->bOK->click();
    });
    QTest::mouseClick(struc->Button(44), Qt::RightButton);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Bit3 和 Bit2 使用相同的 IO3"}));
    // Bit 3 lost its line, so pin slot 0 is 0 and IO3 is owned through Bit 2.
    EXPECT_EQ(model.Element(44).Pins, (std::array<uint8_t, 8>{0, 4, 5, 6, 0, 0, 0, 0}));
    EXPECT_EQ(model.IoOwner[3], 44);
    EXPECT_EQ(model.IoOwner[5], 44);
    // Label 17 belongs to key 44; the lost bit shows as "==".
    EXPECT_EQ(struc->IoLabel(17)->text(), "IO ==,03,04,05");
}

TEST_F(PanelFixture, ClockKeysAlwaysDriveTheirClockLine) {
    WhenModal([this](QWidget* w) {
        auto* d = struc->FCLK1KEYSet;
        ASSERT_EQ(w, d);
        EXPECT_EQ(d->rgConnect->Item(0)->text(), "Clock 1");
        // CLK1's only choice is IO1.
        EXPECT_EQ(d->RowList(1)->count(), 1);
        EXPECT_EQ(d->RowList(1)->itemText(0), "IO1");
        d->rgConnect->Item(3)->click();  // 高/低
        d->bOK->click();
    });
    QTest::mouseClick(struc->Button(kClk1Key), Qt::RightButton);
    EXPECT_EQ(model.Element(kClk1Key).Kind, KeyToggle);
    // Pin 2 is IO1.
    EXPECT_EQ(model.Element(kClk1Key).Pin(1), 2);
    EXPECT_EQ(model.IoOwner[1], kClk1Key);
}

TEST_F(PanelFixture, DialogsShowTheRecordAndCancelChangesNothing) {
    // IO47 is pin 48.
    Wire(45, KeyRising, {48});  // K4 on IO47
    Wire(12, LedIo, {10});
    model.Element(12).Color = 2;
    // Lets pending events run before the dialog opens.
    QApplication::processEvents();
    WhenModal([this](QWidget*) {
        EXPECT_EQ(struc->FKEYSet->RowList(1)->currentText(), "IO47");
        EXPECT_EQ(struc->FKEYSet->rgConnect->ItemIndex(), 1);
        struc->FKEYSet->rgConnect->Item(0)->click();
        struc->FKEYSet->bCancel->click();
    });
    QTest::mouseClick(struc->Button(45), Qt::RightButton);
    // Cancelling after changing the connection leaves the kind as it was and stops nothing.
    EXPECT_EQ(model.Element(45).Kind, KeyRising);
    EXPECT_EQ(stops, 0);

    WhenModal([this](QWidget*) {
        auto* d = struc->FLEDSet;
        EXPECT_EQ(d->rgConnect->ItemIndex(), 2);
        EXPECT_EQ(d->cbConnect->currentText(), "IO9");
        EXPECT_EQ(d->cbColor->currentText(), "兰色");
        d->rgConnect->Item(0)->click();
        d->cbConnect->setCurrentIndex(4);  // choosing a line wires the LED again
        EXPECT_EQ(d->rgConnect->ItemIndex(), 2);
        d->bOK->click();
    });
    QTest::mouseClick(struc->Name(12), Qt::RightButton);
    EXPECT_EQ(model.Element(12).Kind, LedIo);
    // Index 4 of the list is IO3.
    EXPECT_EQ(model.Element(12).Pin(1), 4);
    // Label 11 lists row 0's LEDs left to right as they stand on screen, LED 20 first, so LED 12
    // is ninth and LED 11 tenth.
    EXPECT_EQ(struc->IoLabel(11)->text(), "IO ==,==,==,==,==,==,==,==,03,==");

    // The CLK1 indicator LED has nothing to set: no dialog comes up.
    QTest::mouseClick(struc->Button(kClk1Led), Qt::RightButton);
    // DialogFor gives no dialog for indicator LEDs, so no modal widget appears, which is why no
    // WhenModal is queued.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    WhenModal([this](QWidget*) {
        auto* d = struc->FSEGSet;
        EXPECT_TRUE(d->rbNC8->isChecked());
        d->rbBIN->click();
        EXPECT_EQ(d->RowLabel(8)->text(), "Seg h");
        EXPECT_TRUE(d->BINImg->isVisibleTo(d));
        EXPECT_FALSE(d->HEXImg->isVisibleTo(d));
        d->rbHEX->click();
        EXPECT_EQ(d->RowLabel(1)->text(), "Bit 3");
        EXPECT_FALSE(d->RowList(5)->isVisibleTo(d));
        // List indices 9…12 are IO8…IO11.
        for (int j = 1; j <= 4; ++j) d->RowList(j)->setCurrentIndex(8 + j);
        d->bOK->click();
    });
    QTest::mouseClick(struc->Button(3), Qt::RightButton);
    EXPECT_EQ(model.Element(3).Kind, DigitHex);
    EXPECT_EQ(struc->IoLabel(3)->text(), "IO 08,09,10,11");
}

TEST_F(PanelFixture, DeviceClaimsMeetKeysAndConflictGroups) {
    Wire(43, KeyRising, {10});  // K2 on IO9
    // Clicking a device asks the model to claim its lines. IO9 is held by K2, so the claim is
    // refused, the box is unchecked and the experiment is stopped.
    dev->Device(DevParallelAdc)->click();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"IO9被KEY2占用"}));
    EXPECT_FALSE(dev->Device(DevParallelAdc)->isChecked());
    EXPECT_FALSE(model.DeviceSelected(DevParallelAdc));
    EXPECT_EQ(model.IoOwner[9], 43);
    EXPECT_EQ(stops, 1);

    boxes.Clear();
    // VGA and the serial DAC are in one conflict group, so the later one is refused with a single
    // message and unchecked.
    dev->Device(DevVga)->click();
    dev->Device(DevSerialDac)->click();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], "并行DA, 串行DA, VGA, PS2 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件");
    EXPECT_FALSE(dev->Device(DevSerialDac)->isChecked());
    EXPECT_TRUE(dev->Device(DevVga)->isChecked());
    dev->Device(DevPs2)->click();
    EXPECT_TRUE(dev->Device(DevPs2)->isChecked());

    // Readings of the selected devices follow the box.
    settings.ExperimentRunning = true;
    BoxState s;
    // Group 2 is IO16…IO23: bit 1 is IO17 and bit 7 is IO23.
    s.GroupInputs[2] = 0b10000010;  // IO17 and IO23
    model.ApplyBoxState(s);
    struc->DrawChangedElements();
    auto vga = dev->Readings(DevVga);
    ASSERT_EQ(vga.size(), 5u);
    EXPECT_EQ(vga[0]->text(), "01");                           // R: IO16 then IO17
    EXPECT_EQ(vga[4]->text(), "1");                            // VS = IO23
    EXPECT_EQ(dev->Readings(DevParallelDac)[1]->text(), "0");  // not selected: not refreshed
}

TEST_F(PanelFixture, PinTableFollowsTheBoard) {
    EXPECT_EQ(io->Grids[0]->item(0, 0)->text(), "IO号");
    EXPECT_EQ(io->Grids[0]->item(1, 0)->text(), "IO00");
    EXPECT_EQ(io->Grids[5]->item(8, 0)->text(), "IO47");
    // Grids 4 and 5 sit side by side at y 288, 136 px apart.
    EXPECT_EQ(io->Grids[4]->geometry(), QRect(48, 288, 126, 156));
    EXPECT_EQ(io->Grids[5]->geometry(), QRect(184, 288, 126, 156));
    settings.ExperimentRunning = true;
    // Choosing board 1 stores it as DeviceClass, stops the experiment, and refreshes both the pin
    // table and the diagram's chip name.
    io->cbSelect->setCurrentIndex(1);
    EXPECT_EQ(settings.DeviceClass, 1);
    EXPECT_EQ(io->Grids[0]->item(1, 1)->text(), " P122 ");
    EXPECT_EQ(struc->Panel10->text(), "GW1NR9");
    EXPECT_FALSE(settings.ExperimentRunning);
    EXPECT_EQ(stops, 1);
    // Bit 7 of group 5 is IO47, which is row 8 of grid 5.
    model.Box.GroupInputs[5] = 0x80;
    io->RefreshPinStates();
    EXPECT_EQ(io->Grids[5]->item(8, 2)->text(), "1");
}

TEST_F(PanelFixture, ModeWindowMakesSavesAndLoadsModes) {
    // Each group label shows its eight bits followed by their hex value.
    EXPECT_EQ(ana->GS[0]->text(), "G0: 00000000(00)");
    EXPECT_EQ(ana->GS[7]->toolTip(), "组G7：IO63..IO56");
    EXPECT_FALSE(ana->GS[6]->isVisibleTo(ana.get()));
    EXPECT_EQ(ana->cbClock0->itemText(10), "   1Hz");

    ana->sbNew->click();
    EXPECT_EQ(caption, "QUILLON : 新建模式");
    EXPECT_EQ(settings.CurrentModeName, "新建模式");
    // A new mode selects clock index 10, the 1 Hz entry.
    EXPECT_EQ(ana->cbClock0->currentIndex(), 10);
    Wire(41, KeyToggle, {3});
    ana->cbClock1->setCurrentIndex(3);
    EXPECT_EQ(model.Clock1Index, 3);

    std::filesystem::path file = dir.path() / "MODE" / "MINE.MOD";
    QString folderAsked;
    ana->ChooseSaveFile = [&](const QString& title, const QString& folder) {
        EXPECT_EQ(title, "保存QUILLON模式文件");
        folderAsked = folder;
        return QString::fromStdString((dir.path() / "MODE" / "MINE").string());  // the extension is added
    };
    ana->sbSAVE->click();
    // The save dialog is asked to open in the mode folder.
    EXPECT_EQ(folderAsked.toStdString(), (dir.path() / "MODE").string());
    // The written mode file is 1373 bytes long.
    ASSERT_EQ(std::filesystem::file_size(file), 1373u);
    EXPECT_EQ(settings.CurrentModeName, file.string());
    EXPECT_EQ(caption, "QUILLON : " + file.string());

    // Saving over it and answering No leaves the file and the name.
    ana->sbNew->click();
    // The queued No answers the overwrite question that the next save asks.
    boxes.QueueAnswer(platform::Answer::No);
    ana->sbSAVE->click();
    EXPECT_EQ(Texts().back(), "文件存在，覆盖吗?");
    EXPECT_EQ(settings.CurrentModeName, "新建模式");
    // The file still holds clock index 3 from the first save.
    EXPECT_EQ(ReadModeFile(file).mode->Clock1Index, 3);

    ana->ChooseOpenFile = [&](const QString& title, const QString&) {
        EXPECT_EQ(title, "打开QUILLON模式文件");
        return QString::fromStdString(file.string());
    };
    settings.ExperimentNumber = 5;
    // Opening a file clears the experiment number, records the file name and loads the panel;
    // label 14 then shows K0 on IO2 (pin 3).
    ana->sbOPEN->click();
    EXPECT_EQ(settings.ExperimentNumber, 0);
    EXPECT_EQ(settings.ModeFileName, file.string());
    EXPECT_EQ(model.Element(41).Kind, KeyToggle);
    EXPECT_EQ(ana->cbClock1->currentIndex(), 3);
    EXPECT_EQ(struc->IoLabel(14)->text(), "IO 02");
    // Opening a mode also writes ModeFile.C into the mode folder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "MODE" / "ModeFile.C"));

    // Start and pause.
    ana->sbSTART->click();
    EXPECT_TRUE(settings.ExperimentRunning);
    EXPECT_TRUE(ana->sbSTART->isChecked());
    ana->sbSTART->click();
    EXPECT_FALSE(settings.ExperimentRunning);
    EXPECT_FALSE(ana->sbSTART->isChecked());

    // A file that is not a mode: refused, the mode stays.
    std::ofstream(dir.path() / "BAD.MOD") << "short";
    boxes.Clear();
    // A file that is too short gives one box, and the panel and the mode name are kept.
    EXPECT_FALSE(ana->OpenModeFile(dir.path() / "BAD.MOD").changed);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(model.Element(41).Kind, KeyToggle);
    EXPECT_EQ(settings.CurrentModeName, file.string());

    // A missing one: a warning and no mode.
    boxes.Clear();
    // A missing file gives a warning box, and the caption falls back to no mode.
    ana->OpenModeFile(dir.path() / "GONE.MOD");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, platform::BoxKind::Warning);
    EXPECT_EQ(boxes.boxes()[0].text, "模式文件 " + (dir.path() / "GONE.MOD").string() + " 不存在!");
    EXPECT_EQ(caption, "QUILLON : 无模式");
}

TEST_F(PanelFixture, SelectingAnExperimentLoadsItsModeEvenWhenCancelled) {
    // Uses the experiment modes kept in the source tree.
    settings.folders.ModeFolder = std::filesystem::path(QUILLON_ROOT_DIR) / "MODE";
    settings.ExperimentNumber = 0;
    WhenModal([this](QWidget* w) {
        auto* d = ana->FEx_Sel;
        ASSERT_EQ(w, d);
        EXPECT_EQ(d->windowTitle(), "实验选择");
        EXPECT_EQ(d->cbExamSel->count(), 26);
        EXPECT_EQ(d->cbExamSel->currentIndex(), 0);  // 0 shows as experiment 1
        d->cbExamSel->setCurrentIndex(3);
        d->rgSelect->Item(1)->click();  // Verilog: the choice stays
        EXPECT_EQ(d->cbExamSel->currentIndex(), 3);
        d->bOK->click();
    });
    ana->sbSelect->click();
    // Index 3 is experiment 4, and the Verilog choice sets UseVerilog and picks the experiment
    // folder.
    EXPECT_EQ(settings.ExperimentNumber, 4);
    EXPECT_EQ(settings.UseVerilog, 1);
    EXPECT_EQ(ana->ExperimentFolder, dir.path() / "EP4CE15_V");
    EXPECT_EQ(caption, "QUILLON : " + (settings.folders.ModeFolder / "M4.MOD").string());

    WhenModal([this](QWidget*) {
        ana->FEx_Sel->cbExamSel->setCurrentIndex(7);
        ana->FEx_Sel->bCancel->click();
    });
    caption.clear();
    // Cancelled: the number stays 4, yet the caption is set again to M4.MOD, showing its mode was
    // loaded again.
    ana->sbSelect->click();
    EXPECT_EQ(settings.ExperimentNumber, 4);
    EXPECT_EQ(caption, "QUILLON : " + (settings.folders.ModeFolder / "M4.MOD").string());
}

TEST_F(PanelFixture, PictureWindowSizesItselfToThePicture) {
    QImage wide(2000, 300, QImage::Format_RGB32);
    wide.fill(Qt::white);
    settings.folders.PictureFolder = dir.path();
    ASSERT_TRUE(wide.save(QString::fromStdString((dir.path() / "WIDE.JPG").string()), "JPG"));
    TFEx_JPG w(settings);
    w.Caption = "原理图";
    w.FileName = "WIDE.JPG";
    ASSERT_TRUE(w.FormShow());
    // The window is the picture plus 30 × 40, with the width capped at 640: 2000 → 640 and 300 →
    // 340.
    EXPECT_EQ(w.size(), QSize(640, 340));
    // The image itself keeps its full size.
    EXPECT_EQ(w.Image->width(), 2000);
    EXPECT_EQ(w.windowTitle(), "原理图");
    // A missing picture falls back to the stand-in; without that, nothing is shown
    // and the error names what could not be read.
    w.FileName = "NONE.JPG";
    // Neither the picture nor NoImg.JPG exists in this folder, so FormShow fails and the error
    // names both paths.
    EXPECT_FALSE(w.FormShow());
    EXPECT_EQ(w.LoadError(),
              "无法读取图片 " + (dir.path() / "NONE.JPG").string() + ", " + (dir.path() / "NoImg.JPG").string());
    // A picture that exists but cannot be read falls back the same way.
    std::ofstream(dir.path() / "BAD.JPG", std::ios::binary) << "not a JPEG at all";
    w.FileName = "BAD.JPG";
    EXPECT_FALSE(w.FormShow());
    EXPECT_EQ(w.LoadError(),
              "无法读取图片 " + (dir.path() / "BAD.JPG").string() + ", " + (dir.path() / "NoImg.JPG").string());
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::gray);
    ASSERT_TRUE(small.save(QString::fromStdString((dir.path() / "NoImg.JPG").string()), "JPG"));
    ASSERT_TRUE(w.FormShow());
    // That is 100 + 30 by 50 + 40.
    EXPECT_EQ(w.size(), QSize(130, 90)) << "the stand-in is shown";

    // The source tree's JPG folder holds NoImg.JPG and the device pictures.
    settings.folders.PictureFolder = std::filesystem::path(QUILLON_ROOT_DIR) / "JPG";
    ASSERT_TRUE(w.FormShow());
    EXPECT_EQ(w.width(),
              QImage(QString::fromStdString((settings.folders.PictureFolder / "NoImg.JPG").string())).width() + 30);
    // Each device tag 1…10 has its picture in that folder.
    for (int tag = 1; tag <= 10; ++tag)
        EXPECT_TRUE(std::filesystem::exists(settings.folders.PictureFolder / DevicePictureFile(tag))) << tag;
}

TEST(PanelImages, ListsHoldTheirPicturesAndScale) {
    // LEDImgs holds four colours lit, four unlit and one off.
    EXPECT_EQ(LEDImgs().count(), 9);
    EXPECT_EQ(SEGImgs().count(), 16);
    EXPECT_EQ(SEGRImg().count(), 9);
    EXPECT_EQ(KEYImgs().count(), 9);
    // Lit and unlit differ, and a doubled screen scale gives twice the pixels.
    QImage lit = LEDImgs().Pixmap(0).toImage(), unlit = LEDImgs().Pixmap(4).toImage();
    EXPECT_NE(lit, unlit);
    QPixmap big = SEGImgs().Pixmap(8, 2.0);
    // Scale 2 doubles the 37×51 digit.
    EXPECT_EQ(big.size(), QSize(74, 102));
    // The "8" lights every segment the overlays light one by one.
    QImage eight = SEGImgs().Pixmap(8).toImage();
    QImage composed(37, 51, QImage::Format_ARGB32_Premultiplied);
    composed.fill(Qt::transparent);
    {
        QPainter p(&composed);
        // 0x7F sets seven segment bits, and the composed overlays must match image 8 pixel for
        // pixel.
        DrawSegmentDigit(p, QRectF(0, 0, 37, 51), 0x7F);
    }
    EXPECT_EQ(eight.convertToFormat(QImage::Format_ARGB32_Premultiplied), composed);
    EXPECT_EQ(HexSegments(0xA), 0x77);
}

// 编译 HDL in the mode window: the design files the user picks are built with
// the real yosys for the board and mode the workbench has; the window shows
// the tools' own messages with file and line, and only a good build offers
// its file to "编程 FPGA".
TEST_F(PanelFixture, ModeWindowBuildsADesignForTheBoardAndModeItHas) {
    settings.folders.ModeFolder = std::filesystem::path(QUILLON_ROOT_DIR) / "MODE";
    settings.ExperimentNumber = 1;  // K0 … K2 on IO2 … IO4, LEDs G0, G1 on IO24, IO25
    ana->ApplyExperiment();
    ASSERT_NE(settings.CurrentModeName, workbench::kNoMode);
    std::vector<std::filesystem::path> programmed;
    // Records each file that the program button passes on.
    ana->SetProgramFpgaFile([&](const std::filesystem::path& f) { programmed.push_back(f); });

    const std::string adder =
        "module fa(input IO2, IO3, IO4, output IO24, IO25);\n"
        "    assign IO24 = IO2 ^ IO3 ^ IO4;\n"
        "    assign IO25 = (IO2 & IO3) | (IO4 & (IO2 ^ IO3));\nendmodule\n";
    struct Case {
        const char* file;
        std::string text;
        int board;
        const char* output;  // beside the design
        bool ok;
        const char* said;  // in the messages
    } cases[] = {
        {"fa.v", adder, 0, "fa.SVF", true, "IO25 -> IO25"},
        {"fa1.v", adder, 1, "fa1.BIN", true, "simulated GW1NR9 only"},
        {"typo.v", "module typo(input IO2, output IO24);\n  assign IO24 = IO2\nendmodule\n", 0, "typo.SVF", false,
         "typo.v:3: ERROR: syntax error"},
        {"unshown.v", "module unshown(input IO2, output IO40);\n  assign IO40 = IO2;\nendmodule\n", 0, "unshown.SVF",
         false, "output 'IO40' is on IO40, which nothing in the mode shows"},
    };
    // Board 0 writes a .SVF and board 1 a .BIN beside the design; a failed build writes neither.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path design = dir.path() / "designs" / c.file;
        std::filesystem::create_directories(design.parent_path());
        std::ofstream(design) << c.text;
        settings.DeviceClass = c.board;
        QString folderAsked;
        ana->ChooseDesignFiles = [&](const QString&, const QString& folder) {
            folderAsked = folder;
            return QStringList{QString::fromStdString(design.string())};
        };
        // The spy is attached before the click, because the build finishes later and reports its
        // result through Finished.
        QSignalSpy finished(ana->HdlForm, &THdlForm::Finished);
        ana->sbHDL->click();
        EXPECT_TRUE(ana->HdlForm->isVisible());
        // Allows up to 120 s for the tools to finish.
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_EQ(finished.front().front().toBool(), c.ok);
        const QString text = ana->HdlForm->Messages->toPlainText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        const std::filesystem::path output = design.parent_path() / c.output;
        EXPECT_EQ(std::filesystem::exists(output), c.ok);
        // The program button is enabled only after a good build.
        EXPECT_EQ(ana->HdlForm->btnProgram->isEnabled(), c.ok);
        if (c.ok) {
            ana->HdlForm->btnProgram->click();
            ASSERT_FALSE(programmed.empty());
            EXPECT_EQ(programmed.back(), output);
            // Programming closes the window.
            EXPECT_FALSE(ana->HdlForm->isVisible());
        }
        ana->HdlForm->close();
    }
    // Only the two good builds were programmed.
    EXPECT_EQ(programmed.size(), 2u);
}

}  // namespace

// The whole road through a real pseudo-terminal: experiment 1 against the
// simulated box running the full adder; keys pressed on the diagram, the box
// polled, and the sum and carry LEDs follow.
TEST_F(PanelFixture, FullAdderFollowsTheKeysEndToEnd) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    sim::Options o;
    o.portsDir = dir.path();
    o.design = "full-adder";
    // The simulated box serves the full adder on a port inside the temporary directory.
    sim::Simulator box(o);
    ASSERT_TRUE(box.Start());
    link.OpenLink(static_cast<std::uint16_t>(link.FindInstrumentPort()));
    link.Identify(1, 0);
    ASSERT_FALSE(link.LinkFailed());
    link.SetInstrumentReady(true);

    settings.folders.ModeFolder = std::filesystem::path(QUILLON_ROOT_DIR) / "MODE";
    settings.ExperimentNumber = 1;
    ana->ApplyExperiment();
    ASSERT_EQ(model.Element(41).Kind, KeyToggle);  // ain on IO2
    ASSERT_EQ(model.Element(11).Pin(1), 25);       // sum on IO24
    ASSERT_EQ(model.Element(12).Pin(1), 26);       // carry on IO25
    ana->sbSTART->click();
    ASSERT_TRUE(settings.ExperimentRunning);

    auto poll = [&] {
        // Calls the timer's slot three times directly, without waiting for Timer1.
        for (int n = 0; n < 3; ++n) struc->Timer1Timer();
    };
    // Lit LED images are 0…3.
    auto lit = [&](int led) { return struc->Button(led)->imageIndex() < 4; };
    struct Step {
        int key;  // pressed and released, toggling its line
        bool sum, carry;
    } steps[] = {{41, true, false}, {42, false, true}, {43, true, true}, {41, false, true}, {42, true, false}};
    poll();
    EXPECT_FALSE(lit(11));
    EXPECT_FALSE(lit(12));
    for (const Step& s : steps) {
        QTest::mouseClick(struc->Button(s.key), Qt::LeftButton);
        poll();
        EXPECT_EQ(lit(11), s.sum) << "after key " << s.key;
        EXPECT_EQ(lit(12), s.carry) << "after key " << s.key;
    }
    // Group 3 is IO24…IO31: after the last step IO24 (sum) is high and IO25 (carry) is low.
    EXPECT_EQ(ana->GS[3]->text(), "G3: 00000001(01)");  // sum high on IO24, carry low
    EXPECT_FALSE(link.LinkFailed());
    ana->sbSTART->click();
    EXPECT_FALSE(settings.ExperimentRunning);
}
