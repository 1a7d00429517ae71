#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "install/tests/test_files.h"
#include "install/ui/driver_form.h"
#include "install/ui/main_form.h"
#include "install/ui/win_info_form.h"
#include "platform/process.h"
#include "testing/pty_peer.h"

using namespace quillon::install;
using namespace quillon::install::ui;
using namespace quillon::install::test;
namespace fs = std::filesystem;

namespace {

class InstallerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        medium_ = dir_.path() / "medium";
        fs::copy(Fixture("installer"), medium_, fs::copy_options::recursive);
        wine_ = dir_.path() / "wine";
        fs::create_directories(wine_ / "dosdevices");
        fs::create_directories(wine_ / "drive_c");
        fs::create_directory_symlink("../drive_c", wine_ / "dosdevices" / "c:");
        context_.installerFolder = medium_;
        context_.prefix = WinePrefix(wine_);
        context_.udev.installDir = dir_.path() / "rules";
        context_.udev.ruleDirs = {dir_.path() / "rules"};
        context_.osRelease = Fixture("os-release");
        context_.session = {false, false, true};
        context_.launch = [this](const std::vector<std::string>& argv) {
            launched_.push_back(argv);
            return true;
        };
        context_.run = [this](const std::vector<std::string>& argv) {
            runs_.push_back(argv);
            return 0;
        };
        context_.boxes = &boxes_;
        context_.maker = {"Tarn Instruments Co., Ltd.", "Tel. 000", "www.tarn.example"};
    }

    std::unique_ptr<TForm1> Start() { return std::unique_ptr<TForm1>(StartInstaller(context_)); }

    std::vector<std::string> VisibleCaptions(const TForm1& f) {
        std::vector<std::string> out;
        for (QPushButton* b : f.CMD)
            if (!b->isHidden()) out.push_back(b->text().toStdString());
        return out;
    }

    fs::path MakeKeil() {
        fs::path keil = wine_ / "drive_c" / "Keil";
        fs::create_directories(keil);
        fs::copy_file(Fixture("TOOLS.INI"), keil / "TOOLS.INI");
        WriteAll(keil / "C51" / "BIN" / "C51.EXE", "");
        WriteAll(keil / "ARM" / "BIN" / "ARM.dll", "");
        return keil;
    }

    // Answers the next modal dialog: OK, or closing it by its frame.
    void AnswerInfoDialog(bool ok, bool tick) {
        QTimer::singleShot(0, [ok, tick] {
            auto* info = qobject_cast<TWinInfoF*>(QApplication::activeModalWidget());
            ASSERT_NE(info, nullptr);
            EXPECT_FALSE(info->Valid->isChecked());
            if (tick) info->Valid->setChecked(true);
            if (ok) QTest::mouseClick(info->OkButton, Qt::LeftButton);
            else info->reject();
        });
    }

    quillon::testing::TempDir dir_;
    fs::path medium_, wine_;
    InstallerContext context_;
    quillon::platform::RecordingMessageBoxes boxes_;
    std::vector<std::vector<std::string>> launched_, runs_;
};

}  // namespace

TEST_F(InstallerWindow, ButtonsFromTheFixtureIni) {
    auto form = Start();
    form->show();
    EXPECT_EQ(form->size(), QSize(407, 489));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(VisibleCaptions(*form),
              (std::vector<std::string>{"Install USB Driver", "Install KEIL Driver", "Demo program", "Manual"}));
    for (QPushButton* b : form->CMD) {
        EXPECT_EQ(b->size(), QSize(310, 30));
        EXPECT_TRUE(b->isFlat());
    }
    EXPECT_LT(form->CMD[0]->y(), form->CMD[1]->y());
    EXPECT_EQ(form->findChild<QPushButton*>("CMD3"), form->CMD[2]);
    EXPECT_EQ(form->MakerName->text(), "Tarn Instruments Co., Ltd.");
    EXPECT_EQ(form->MakerContact->text(), "Tel. 000");
    EXPECT_GT(form->MakerName->y(), form->CMD[7]->y());

    QTest::mouseClick(form->CMD[2], Qt::LeftButton);
    QTest::mouseClick(form->CMD[3], Qt::LeftButton);
    emit form->WebLink->linkActivated("#");
    ASSERT_EQ(launched_.size(), 3u);
    EXPECT_EQ(launched_[0], std::vector<std::string>{(medium_ / "Setup" / "demo.sh").string()});
    EXPECT_EQ(launched_[1], (std::vector<std::string>{"xdg-open", (medium_ / "Docs" / "Manual.txt").string()}));
    EXPECT_EQ(launched_[2], (std::vector<std::string>{"xdg-open", "https://www.tarn.example"}));
    EXPECT_TRUE(boxes_.boxes().empty());

    // A file that went away after the start is reported, not started.
    fs::remove(medium_ / "Docs" / "Manual.txt");
    QTest::mouseClick(form->CMD[3], Qt::LeftButton);
    EXPECT_EQ(launched_.size(), 3u);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text.rfind("Driver File not found: ", 0), 0u);
}

TEST_F(InstallerWindow, LanguageRuleAndIniErrors) {
    context_.language = Language::Chinese;
    WriteAll(dir_.path() / "rules" / "70-quillon.rules", UdevRuleText());
    auto form = Start();
    EXPECT_EQ(VisibleCaptions(*form), (std::vector<std::string>{"安装 KEIL 驱动", "演示程序", "说明书"}));

    WriteAll(medium_ / "INSTALL.INI", "TARN,\"Setup\\demo.sh\",\"a\",\"b\"\r\n\r\nTARN,\"x\",\"a\",\"b\"\r\n");
    form = Start();
    EXPECT_TRUE(VisibleCaptions(*form).empty());
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].kind, quillon::platform::BoxKind::Error);
    EXPECT_EQ(boxes_.boxes()[0].text, "INSTALL.INI Error (Line: 2)");
}

TEST_F(InstallerWindow, TheKeilDriverWindowInstallsIntoTheWinePrefix) {
    fs::path keil = MakeKeil();
    auto form = Start();
    QTest::mouseClick(form->CMD[1], Qt::LeftButton);
    TDriverForm* d = form->DriverForm;
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "Install Keil Driver");
    EXPECT_EQ(d->KeilGroup->title(), "Keil Destination");
    EXPECT_EQ(d->DirBtnKeil->text(), "Browse...");
    EXPECT_EQ(d->Install->text(), "Install");
    EXPECT_TRUE(d->Install->isDefault());
    EXPECT_EQ(d->PathKeil->text(), "C:\\Keil");

    d->PathKeil->setText("C:\\Keil  ");
    QTest::mouseClick(d->Install, Qt::LeftButton);
    EXPECT_EQ(d->Memo1->toPlainText().toStdString(),
              "C51: QUILL51.DLL(\"QUILLON C51 Driver\")  KEIL Driver installed\nPlease select TV2 driver in "
              "Keil/Option/Debug\n"
              "ARM: QUILL_ARM.DLL(\"QUILLON ARM Driver\")  KEIL Driver installed\nPlease select TV2 driver in "
              "Keil/Option/Debug");
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), ReadAll(Fixture("TOOLS.expected.INI")));

    // Closing hides the window; the next click shows the same one.
    d->close();
    EXPECT_FALSE(d->isVisible());
    QTest::mouseClick(form->CMD[1], Qt::LeftButton);
    EXPECT_EQ(form->DriverForm, d);
    EXPECT_TRUE(d->isVisible());

    // The folder chooser walks the prefix's drives.
    TDirForm* dir = d->DirForm;
    dir->Prepare("C:\\Keil");
    EXPECT_EQ(dir->DriveBox->currentText(), "C:");
    EXPECT_EQ(dir->Chosen(), "C:\\Keil");
    EXPECT_EQ(dir->windowTitle(), "Keil Destination");
    auto items = dir->FolderList->findItems("ARM", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    emit dir->FolderList->itemActivated(items[0]);
    EXPECT_EQ(dir->Chosen(), "C:\\Keil\\ARM");
    EXPECT_EQ(dir->FolderLabel->text(), "C:\\Keil\\ARM");
    emit dir->FolderList->itemActivated(dir->FolderList->item(0));  // ".."
    emit dir->FolderList->itemActivated(dir->FolderList->item(0));
    EXPECT_EQ(dir->Chosen(), "C:\\");
    EXPECT_EQ(dir->FolderList->findItems("..", Qt::MatchExactly).size(), 0);
}

TEST_F(InstallerWindow, TheUsbDriverJobInstallsTheUdevRule) {
    auto form = Start();
    ASSERT_EQ(form->CMD[0]->text(), "Install USB Driver");

    // Closed by its frame: nothing happens.
    AnswerInfoDialog(false, false);
    QTest::mouseClick(form->CMD[0], Qt::LeftButton);
    EXPECT_TRUE(runs_.empty());
    EXPECT_TRUE(boxes_.boxes().empty());

    // OK with the box clear: the repair answers, then the rule goes in.
    AnswerInfoDialog(true, false);
    QTest::mouseClick(form->CMD[0], Qt::LeftButton);
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0][0], "/bin/sh");
    EXPECT_EQ(runs_[0].back(), (dir_.path() / "rules" / "70-quillon.rules").string());
    auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "mdmcpq.inf not updated");
    EXPECT_EQ(boxes[1].text, "Instrument device access installed: " + runs_[0].back());

    // Ticked: no repair.
    boxes_.Clear();
    AnswerInfoDialog(true, true);
    QTest::mouseClick(form->CMD[0], Qt::LeftButton);
    EXPECT_EQ(runs_.size(), 2u);
    ASSERT_EQ(boxes_.boxes().size(), 1u);

    // No way to ask for administrator rights.
    boxes_.Clear();
    context_.session = {false, false, false};
    QTest::mouseClick(form->CMD[0], Qt::LeftButton);
    EXPECT_EQ(runs_.size(), 2u);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text.rfind("Administrator rights needed", 0), 0u);
}

TEST_F(InstallerWindow, TheSystemInformationDialog) {
    TWinInfoF info(context_);
    EXPECT_EQ(info.VersionLine->text().toStdString().rfind("12  Debian GNU/Linux ", 0), 0u);
    EXPECT_FALSE(info.Valid->isChecked());
    EXPECT_EQ(info.Valid->text(), "My window is official version");
    EXPECT_EQ(info.ValidMsg->text(), "none official version may miss usbser.sys, we try create one");
    info.Valid->setChecked(true);
    EXPECT_EQ(info.ValidMsg->text(), "");
    info.Prepare();
    EXPECT_FALSE(info.Valid->isChecked());
    EXPECT_FALSE(info.ValidMsg->text().isEmpty());
    EXPECT_TRUE(info.FileLine1->text().isEmpty());

    context_.systemFiles.mdmcpq = Fixture("mdmcpq.inf");
    info.Prepare();
    EXPECT_EQ(info.FileLine1->text().toStdString(), Fixture("mdmcpq.inf").string());
}

TEST_F(InstallerWindow, TheProgramRegistersWithoutAWindow) {
    fs::path keil = MakeKeil();
    ::setenv("WINEPREFIX", wine_.c_str(), 1);
    auto r = quillon::platform::RunProcess(
        {QUILLON_INSTALL_PROGRAM, "--install-folder", medium_.string(), "--keil-folder", "C:\\Keil"}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("ARM: QUILL_ARM.DLL(\"QUILLON ARM Driver\")  KEIL Driver installed"), std::string::npos)
        << r.output;
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), ReadAll(Fixture("TOOLS.expected.INI")));

    r = quillon::platform::RunProcess(
        {QUILLON_INSTALL_PROGRAM, "--install-folder", medium_.string(), "--keil-folder", "D:\\Keil"}, 60000);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Keil folder not found"), std::string::npos) << r.output;
    ::unsetenv("WINEPREFIX");

    r = quillon::platform::RunProcess({QUILLON_INSTALL_PROGRAM, "--help"}, 60000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("--keil-folder"), std::string::npos);
}
