// The settings dialog on a driver session against the simulated instrument,
// built offscreen: what it shows after the connect, what it undoes, what it
// writes into the options and the algorithm grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "armdriver/tests/probe_fixture.h"
#include "armdriver/ui/driver_ui.h"
#include "armdriver/ui/set_opt.h"
#include "update/tests/fixtures.h"
#include "update/tests/http_server.h"

namespace quillon::arm::ui {
namespace {

using quillon::arm::testing::ProbeInstrument;
namespace fs = std::filesystem;

class SetOptTest : public ::testing::Test {
protected:
    void Open(sim::ArmTargetConfig config, const std::string& optionString) {
        // The variable is set before the instrument and the session are built, as the analyser
        // window test also does.
        setenv("QUILLON_NO_SYSFS", "1", 1);
        // Each Open builds a new simulated instrument; the read-IDCODE test later resets this
        // pointer to take the instrument away under the open dialog.
        instrument = std::make_unique<ProbeInstrument>(config);
        Session::Config c;
        // The session's port directory is the instrument's own, so the connect and every
        // re-identification reach the simulated probe.
        c.ports = platform::PortDirectory(instrument->portsDir());
        // The IDE's program in <root>/UV4: the driver's folder is <root>/ARM/BIN.
        c.commandLine = (root.path() / "UV4" / "UV4.exe").string();
        // The config is moved into the session, so the command line and ports must be set on it
        // first.
        session = std::make_unique<Session>(std::move(c));
        session->SetMessageSink(&boxes);
        // The installation: <root>/ARM/BIN/QUILL_ARM.so, algorithms in <root>/ARM/Flash.
        fs::create_directories(root.path() / "ARM" / "BIN");
        fs::create_directories(root.path() / "ARM" / "Flash");
        // Exactly these two algorithm files make up the algorithm folder, and the grid test
        // expects the add dialog to list two rows.
        for (const char* f : {"STM32F10x_512.FLM", "STM32F4xx_2048.FLM"})
            fs::copy_file(fs::path(QUILLON_CORPUS_DIR) / "flm" / f, root.path() / "ARM" / "Flash" / f,
                          fs::copy_options::overwrite_existing);
        // The driver path given here lies in ARM/BIN beside the Flash folder; the option string of
        // each test is parsed into the session's options before the driver windows are attached.
        LoadOptions(session->options(), std::nullopt, (root.path() / "ARM" / "BIN" / "QUILL_ARM.so").string(),
                    optionString);
        ASSERT_TRUE(AttachForTest(*session));
        // The dialog is found only through the window set registered as "TSetOpt", which exists
        // once AttachForTest has succeeded.
        dialog = SettingsDialogOf(FindWindowSet("TSetOpt"));
        ASSERT_NE(dialog, nullptr);
        // As the settings entry does: connect, then fill the dialog.
        dialog->Open(session->options(), session->Connect());
    }
    // TearDown runs before the members are destroyed, so the windows are detached while the
    // session still exists.
    void TearDown() override { DetachForTest(); }

    // With these defaults the dialog shows a Cortex-M3, as the later tests expect; the first test
    // passes other values and expects Cortex-M4.
    static sim::ArmTargetConfig Target(std::uint32_t idcode = 0x1BA01477, std::uint32_t cpuid = 0x411FC231) {
        auto c = ProbeInstrument::DefaultConfig();
        c.idcode = idcode;
        c.cpuid = cpuid;
        return c;
    }
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so
    // it is emitted by hand to run the dialog's handler as a real pick would.
    static void Choose(QComboBox* box, const QString& text) {
        int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    quillon::testing::TempDir root;
    std::unique_ptr<ProbeInstrument> instrument;
    std::unique_ptr<Session> session;
    platform::RecordingMessageBoxes boxes;
    TSetOpt* dialog = nullptr;
};

TEST_F(SetOptTest, OpeningShowsTheInstrumentAndTheChipAndForcesTheSevenSettings) {
    Open(Target(0x2BA01477, 0x410FC241), "-O32768 -WC6 -WD3 -WO0 -WJ0 -WN2 -WT3 -WL2");
    auto& o = session->options();
    EXPECT_EQ(dialog->eSerial->text(), "QUILLON SWD V1.00");
    EXPECT_EQ(dialog->eFirmware->text().toStdString(), VersionText(o.firmwareVersion));
    EXPECT_EQ(dialog->eSoftware->text(), "V1.00");
    EXPECT_EQ(dialog->eIDCODE->text(), "0x2BA01477");
    EXPECT_FALSE(dialog->eIDCODE->isEnabled());
    EXPECT_EQ(dialog->eDeviceName->text(), "Cortex-M4");
    EXPECT_EQ(dialog->eDeviceType->currentText(), "Cortex-M4");
    EXPECT_FALSE(dialog->eDeviceName->isEnabled());  // automatic configuration
    EXPECT_EQ(o.coreType, 148u);
    const std::pair<QComboBox*, const char*> shown[] = {
        {dialog->eJTAGVolt, "3.3V"}, {dialog->eJTAGTCK, "1M"},     {dialog->ePower, "Output (100m ON delay)"},
        {dialog->ePort, "SWD"},      {dialog->eConnect, "Normal"}, {dialog->eReset, "Auto Detect"}};
    // The object name labels a failure with the combo that showed the wrong text.
    for (auto [box, text] : shown) EXPECT_EQ(box->currentText().toStdString(), text) << box->objectName().toStdString();
    // The forced values are checked in the options themselves, not only in the combos: opening
    // writes them back even though the option string asked for others.
    EXPECT_EQ(o.voltageIndex, 4u);
    EXPECT_EQ(o.clockIndex, 6u);
    EXPECT_EQ(o.powerIndex, 4u);
    EXPECT_EQ(o.port, 1u);
    EXPECT_EQ(o.connect, 0u);
    EXPECT_EQ(o.reset, 0u);
    EXPECT_EQ(o.functionSelect, 0u);
    // The dialog always opens on the debug page, whatever page was shown last.
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->DebugPage);
    EXPECT_EQ(dialog->windowTitle(), "QUILLON ARM Driver Setup");
}

TEST_F(SetOptTest, FiveVoltsAndSpdAreUndoneAtOnce) {
    Open(Target(), "-O32768");
    auto& o = session->options();
    // The handler reverts the combo at once; neither the text nor voltageIndex keeps the 5.0V
    // choice.
    Choose(dialog->eJTAGVolt, "5.0V");
    EXPECT_EQ(dialog->eJTAGVolt->currentText(), "3.3V");
    EXPECT_EQ(o.voltageIndex, 4u);
    Choose(dialog->ePort, "SPD");
    EXPECT_EQ(dialog->ePort->currentText(), "SWD");
    EXPECT_EQ(o.port, 1u);
    // Rejecting SPD leaves the clock index untouched too.
    EXPECT_EQ(o.clockIndex, 6u);
    // Each choice re-identified the chip through the instrument.
    EXPECT_EQ(dialog->eIDCODE->text(), "0x1BA01477");
    EXPECT_EQ(dialog->eDeviceName->text(), "Cortex-M3");
}

TEST_F(SetOptTest, ManualConfigurationTakesTheTypedDeviceTypeInAnyCase) {
    Open(Target(), "-O32768");
    auto& o = session->options();
    // Button 1 of JTAGSelect is the manual configuration: it clears kAutoDetect in O, which
    // enables the device type and name fields.
    dialog->JTAGSelect->buttons()->button(1)->click();
    EXPECT_EQ(o.O & DriverOptions::kAutoDetect, 0u);
    ASSERT_TRUE(dialog->eDeviceType->isEnabled());
    dialog->eDeviceType->setEditText("arm11");
    // setEditText does not emit editingFinished, so the signal is sent by hand; the dialog stores
    // the type only when the field is left. Lowercase "arm11" is still matched, and an unknown
    // name stores 0.
    emit dialog->eDeviceType->lineEdit()->editingFinished();
    EXPECT_EQ(o.chips[0].type, 192u);
    dialog->eDeviceName->setText(QString(50, 'x'));
    emit dialog->eDeviceName->editingFinished();
    // A 50-character name is cut to 40 characters when stored.
    EXPECT_EQ(o.chips[0].name, std::string(40, 'x'));
    dialog->eDeviceType->setEditText("no such core");
    emit dialog->eDeviceType->lineEdit()->editingFinished();
    EXPECT_EQ(o.chips[0].type, 0u);
}

TEST_F(SetOptTest, ApplyWritesTheChoicesIntoTheOptionString) {
    Open(Target(), "-O32768 -F7 -TO1022");
    auto& o = session->options();
    // Each click writes into the options at once; no OK is needed for these checks.
    dialog->cCacheMemory->click();
    dialog->EraseSelect->buttons()->button(0)->click();  // full chip
    dialog->cRun->click();
    dialog->cSoftwareBP->click();
    // Worked value: -O32768 is 0x8000, plus 4 and 0x4000 gives 0xC004, which is 49156, the -O49156
    // expected in the written string.
    EXPECT_EQ(o.O, 0x8000u | 4u | 0x4000u);
    EXPECT_EQ(o.F, 0x11u | 2u | 4u | 8u);
    EXPECT_EQ(o.traceOptions, 0u);
    dialog->EraseSelect->buttons()->button(2)->click();  // no erase
    // Choosing no erase drops the 0x11 bits: 0x1F becomes 2|4|8 = 14, written as -F14.
    EXPECT_EQ(o.F, 2u | 4u | 8u);
    // Leading spaces and a 0x prefix are accepted.
    dialog->eAStart->setText("  0x20001000");
    emit dialog->eAStart->editingFinished();
    dialog->eASize->setText("4096");
    emit dialog->eASize->editingFinished();
    // A rejected entry restores the field to the stored value, shown as eight hex digits.
    dialog->eASize->setText("12z");  // not a number: the old value stays
    emit dialog->eASize->editingFinished();
    EXPECT_EQ(dialog->eASize->text(), "0x00001000");
    std::string written = WriteOptionString(o);
    // Each part is padded with spaces or followed by another option, so a match cannot be a prefix
    // of a longer number.
    for (const char* part : {" -O49156 -F14 ", " -TO0 ", " -AB20001000 -AS00001000", " -WC4 -WE0 -WO4 -WJ1 "})
        EXPECT_NE(written.find(part), std::string::npos) << part << " in " << written;
}

TEST_F(SetOptTest, TheAlgorithmGridShowsAddsEditsAndRemovesSlots) {
    Open(Target(), "-O32768 -Q0\"STM32F10x_512.FLM\" -J01 -L008000000 -N000080000 -M000000000");
    auto& o = session->options();
    // Worked range: start 0x08000000 and size 0x80000 give an end of 0x08000000 + 0x80000 - 1 =
    // 0x0807FFFF in the third column.
    ASSERT_EQ(dialog->AlgoGrid->rowCount(), 1);
    auto cell = [this](int r, int c) { return dialog->AlgoGrid->item(r, c)->text().toStdString(); };
    EXPECT_EQ(cell(0, 0), "STM32F10x High-density Flash");
    EXPECT_EQ(cell(0, 1), "On-chip Flash");
    EXPECT_EQ(cell(0, 2), "0x08000000 - 0x0807FFFF");
    EXPECT_EQ(cell(0, 3), "0x00000000");
    EXPECT_EQ(dialog->eStart->text(), "0x08000000");

    // The add-algorithm dialog lists the files of the algorithm directory with their devices.
    QTimer::singleShot(0, [] {
        auto* add = dynamic_cast<TfFlashAlgoFile*>(QApplication::activeModalWidget());
        ASSERT_NE(add, nullptr);
        ASSERT_EQ(add->FileList->rowCount(), 2);
        EXPECT_EQ(add->FileList->item(1, 0)->text().toStdString(), "STM32F4xx 2MB Flash");
        EXPECT_EQ(add->FileList->item(1, 1)->text().toStdString(), "On-chip Flash");
        add->FileList->selectRow(1);
        add->OKBtn->click();
    });
    // This returns only after the lambda has pressed OK.
    dialog->bAdd->click();
    ASSERT_EQ(dialog->AlgoGrid->rowCount(), 2);
    // The new file goes into slot 1, after the one in use, with the start and size that the file
    // itself declares.
    EXPECT_EQ(o.algorithms[1].fileName, "STM32F4xx_2048.FLM");
    EXPECT_EQ(o.algorithms[1].start, 0x08000000u);
    EXPECT_EQ(o.algorithms[1].size, 0x200000u);
    EXPECT_EQ(o.algorithms[1].type, 1u);

    // Editing the selected row's offset rewrites the row.
    EXPECT_EQ(dialog->AlgoGrid->currentRow(), 1);
    dialog->eOffset->setText("0x100000");
    emit dialog->eOffset->editingFinished();
    // The offset is written into the slot and the grid cell is rebuilt in eight-digit hex.
    EXPECT_EQ(o.algorithms[1].offset, 0x100000u);
    EXPECT_EQ(cell(1, 3), "0x00100000");

    // Removing the first moves the second up.
    dialog->AlgoGrid->selectRow(0);
    // Removing slot 0 moves slot 1 down; the last slot is left unused rather than holding a copy.
    dialog->bRemove->click();
    ASSERT_EQ(dialog->AlgoGrid->rowCount(), 1);
    EXPECT_EQ(o.algorithms[0].fileName, "STM32F4xx_2048.FLM");
    EXPECT_FALSE(o.algorithms[1].InUse());
    dialog->bRemove->click();
    // With no rows left, remove and the slot edit fields are disabled.
    EXPECT_EQ(dialog->AlgoGrid->rowCount(), 0);
    EXPECT_FALSE(dialog->bRemove->isEnabled());
    EXPECT_FALSE(dialog->eStart->isEnabled());
}

TEST_F(SetOptTest, AdvancedStoresTheEndianAndTheFolderChooserTheDirectory) {
    Open(Target(), "-O32768");
    auto& o = session->options();
    // As in the grid test, the timer lets the lambda act on the modal form that bAdvanced opens.
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TAdvancedForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // The form's title carries the identified device name.
        EXPECT_EQ(form->windowTitle(), "Cortex-M3 Setting");
        form->eEndian->setCurrentIndex(1);
        form->OKBtn->click();
    });
    dialog->bAdvanced->click();
    // Index 1 of the endian combo is stored as endian 1 once OK is pressed.
    EXPECT_EQ(o.endian, 1u);

    std::string chosen = (root.path() / "ARM" / "BIN").string();
    QTimer::singleShot(0, [chosen] {
        auto* form = dynamic_cast<TDirForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Algorithm directory");
        // The folder is taken from SelectDir's text, so setting it stands in for browsing the
        // tree.
        form->SelectDir->setText(QString::fromStdString(chosen));
        form->OKBtn->click();
    });
    dialog->DirBtn->click();
    EXPECT_EQ(o.algorithmDir, chosen);
    EXPECT_EQ(dialog->eAlgoDirectory->text().toStdString(), chosen);
}

TEST_F(SetOptTest, ReadIdCodeWithoutAnInstrumentEmptiesTheInstrumentFields) {
    Open(Target(), "-O32768");
    // Destroying the instrument after Open leaves the dialog open with no probe behind it.
    instrument.reset();
    dialog->bReadIDCODE->click();
    // A failed read leaves core id 0 and clears the instrument and chip fields rather than keeping
    // stale ones.
    EXPECT_EQ(dialog->LastCoreId(), 0);
    EXPECT_TRUE(dialog->eSerial->text().isEmpty());
    EXPECT_TRUE(dialog->eIDCODE->text().isEmpty());
    EXPECT_TRUE(dialog->eDeviceName->text().isEmpty());
}

// The Update button asks a real HTTP server on 127.0.0.1 with the driver's
// own entry and version, says what it found in the driver's words, and on
// consent starts the updater of the driver's folder and closes the dialog.
TEST_F(SetOptTest, UpdateAsksTheServerForTheDriversEntry) {
    Open(Target(), "-O32768");
    update::testing::TestHttpServer server;
    const fs::path bin = root.path() / "ARM" / "BIN";
    // Appending an empty path gives a trailing separator, which ArmBinFolder is expected to
    // include.
    ASSERT_EQ(fs::path(session->ArmBinFolder()), bin / "");
    dialog->UpdateOptions.DefaultBase = server.Address();
    // The dialog is shown so that the visibility checks can tell whether the update closed it.
    dialog->show();
    struct Case {
        const char* list;  // nothing: the server fails
        int status;
        platform::BoxKind box;
        std::string text;
    } cases[] = {
        {"QUILLON.EXE, V121\r\nQUILL_ARM.DLL, V166\r\n", 200, platform::BoxKind::Information, session->Text(2121)},
        {"QUILL_ARM.DLL, V167\r\n", 200, platform::BoxKind::Confirmation, session->Text(2122)},
        {"QUILL_ARM.DLL, V165\r\n", 200, platform::BoxKind::Confirmation, session->Text(2122)},
        {"", 500, platform::BoxKind::Error, session->Text(2120) + "127.0.0.1:" + std::to_string(server.port())},
    };
    for (const Case& c : cases) {
        server.Set("/app/update/EMU/UPDATE.TXT", update::testing::Route{c.list, c.status});
        boxes.Clear();
        // Confirmation boxes are answered No, so no updater starts in these cases.
        boxes.QueueAnswer(platform::Answer::No);
        dialog->bUpdate->click();
        auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u) << c.list;
        EXPECT_EQ(shown[0].kind, c.box) << c.list;
        EXPECT_EQ(shown[0].text, c.text) << c.list;
        EXPECT_EQ(shown[0].caption, "QUILL_ARM");
        // Whatever the answer, the dialog stays and the button can be pressed again.
        EXPECT_TRUE(dialog->isVisible()) << c.list;
        EXPECT_TRUE(dialog->bUpdate->isEnabled()) << c.list;
    }

    // Nothing listening at all: the same error box, naming the update host.
    dialog->UpdateOptions.DefaultBase = update::testing::ClosedAddress();
    boxes.Clear();
    dialog->bUpdate->click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(boxes.boxes()[0].text, session->Text(2120) + update::HostOf(dialog->UpdateOptions.DefaultBase));

    // Yes: the updater beside the driver gets the address, the driver and the
    // entries to replace; the dialog closes as if cancelled.
    dialog->UpdateOptions.DefaultBase = server.Address();
    server.Set("/app/update/EMU/UPDATE.TXT", "QUILL_ARM.DLL, V170\r\n");
    const fs::path updater = bin / "tvu";
    // The script writes its arguments one per line to a temporary file and renames it, so the test
    // never reads a half-written args file.
    update::testing::WriteText(updater, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    // owner_all makes the script executable for the dialog to start it.
    fs::permissions(updater, fs::perms::owner_all);
    boxes.Clear();
    boxes.QueueAnswer(platform::Answer::Yes);
    dialog->bUpdate->click();
    ASSERT_EQ(boxes.boxes().size(), 1u) << boxes.boxes().back().text;
    EXPECT_FALSE(dialog->isVisible());
    // Starting the update closes the dialog with Rejected, as Cancel would.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    const fs::path args = bin / "tvu.args";
    // The updater runs on its own; the test polls for up to 500 × 10 ms, five seconds.
    for (int i = 0; i < 500 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // printf writes one line per argument, so this single line shows the updater got one argument:
    // the address, the driver path and the entry, joined by commas.
    EXPECT_EQ(update::testing::ReadText(args),
              server.Address() + "," + (bin / "QUILL_ARM.DLL").string() + ", EMU,QUILL_ARM.DLL\n");
}

}  // namespace
}  // namespace quillon::arm::ui
