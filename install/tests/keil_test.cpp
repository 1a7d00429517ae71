#include <gtest/gtest.h>

#include <sstream>

#include "install/command.h"
#include "install/keil.h"
#include "install/tests/test_files.h"
#include "testing/pty_peer.h"

using namespace quillon::install;
using namespace quillon::install::test;
namespace fs = std::filesystem;

namespace {

// A Wine prefix as winecfg leaves it: drive C in drive_c, Z for the whole
// file system, and here a drive D elsewhere.
class WineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path() / "wine";
        fs::create_directories(root_ / "dosdevices");
        fs::create_directories(root_ / "drive_c" / "windows");
        fs::create_directories(dir_.path() / "second");
        fs::create_directory_symlink("../drive_c", root_ / "dosdevices" / "c:");
        fs::create_directory_symlink(dir_.path() / "second", root_ / "dosdevices" / "d:");
        fs::create_directory_symlink("/", root_ / "dosdevices" / "z:");
        installer_ = dir_.path() / "medium";
        fs::copy(Fixture("installer"), installer_, fs::copy_options::recursive);
    }

    // A Keil installation below `folder` with the parts asked for.
    fs::path MakeKeil(const fs::path& folder, bool c51, bool arm, bool toolsIni = true) {
        fs::create_directories(folder);
        if (toolsIni) fs::copy_file(Fixture("TOOLS.INI"), folder / "TOOLS.INI");
        if (c51) WriteAll(folder / "C51" / "BIN" / "C51.EXE", "");
        if (arm) WriteAll(folder / "ARM" / "BIN" / "ARM.dll", "");
        return folder;
    }

    WinePrefix Prefix() const { return WinePrefix(root_); }
    fs::path DriveC() const { return root_ / "drive_c"; }

    quillon::testing::TempDir dir_;
    fs::path root_, installer_;
};

std::vector<std::string> Logged(const KeilInstallResult& r) { return r.log; }

}  // namespace

TEST_F(WineFixture, TheFolderSearchLooksAtTheDrivesFromCToZ) {
    EXPECT_EQ(FindKeilFolder(Prefix()), std::nullopt);
    // Drive D holds it in small letters, as a Linux copy may.
    MakeKeil(dir_.path() / "second" / "keil", true, false);
    fs::rename(dir_.path() / "second" / "keil" / "TOOLS.INI", dir_.path() / "second" / "keil" / "tools.ini");
    EXPECT_EQ(FindKeilFolder(Prefix()), "D:\\Keil");
    MakeKeil(DriveC() / "Keil", true, false);
    EXPECT_EQ(FindKeilFolder(Prefix()), "C:\\Keil");
    // The default prefix: $WINEPREFIX first.
    ::setenv("WINEPREFIX", root_.c_str(), 1);
    EXPECT_EQ(WinePrefix::FromEnvironment().root(), root_);
    ::unsetenv("WINEPREFIX");
    EXPECT_EQ(WinePrefix::FromEnvironment().root().filename(), ".wine");
}

TEST_F(WineFixture, WindowsAndNativeNamesOfTheKeilFolder) {
    fs::path keil = MakeKeil(DriveC() / "Keil_v5", true, true);
    WinePrefix p = Prefix();
    EXPECT_EQ(p.ToNative("c:\\KEIL_V5"), fs::canonical(keil));
    EXPECT_EQ(p.ToNative("C:\\Keil_v5\\New Folder"), fs::canonical(keil) / "New Folder");
    EXPECT_EQ(p.ToNative("Q:\\Keil"), std::nullopt);
    EXPECT_EQ(p.ToWindows(keil), "C:\\Keil_v5");
    EXPECT_EQ(p.ToWindows(dir_.path() / "second" / "x"), "D:\\x");
    EXPECT_EQ(p.ToWindows("/usr/share"), "Z:\\usr\\share");

    KeilFolder k = ResolveKeilFolder("C:\\Keil_v5   ", p);
    EXPECT_EQ(k.windows, "C:\\Keil_v5");
    EXPECT_EQ(k.native, fs::canonical(keil));
    k = ResolveKeilFolder(keil.string(), p);
    EXPECT_EQ(k.windows, "C:\\Keil_v5");
}

TEST_F(WineFixture, InstallCopiesAndRegistersBothDrivers) {
    fs::path keil = MakeKeil(DriveC() / "Keil", true, true);
    // A driver of an earlier installation in other letters is replaced, not doubled.
    WriteAll(keil / "ARM" / "BIN" / "quill_arm.dll", "old");
    Menu menu = LoadMenu(installer_, false);
    KeilInstallResult r = InstallKeilDrivers(menu.keilDrivers, installer_, "C:\\Keil", Prefix(), Language::English);
    EXPECT_EQ(Logged(r),
              (std::vector<std::string>{
                  "C51: QUILL51.DLL(\"QUILLON C51 Driver\")  KEIL Driver installed\r\nPlease select TV2 "
                  "driver in Keil/Option/Debug\r\n",
                  "ARM: QUILL_ARM.DLL(\"QUILLON ARM Driver\")  KEIL Driver installed\r\nPlease select TV2 "
                  "driver in Keil/Option/Debug\r\n"}));
    EXPECT_EQ(r.registered, 2);
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), ReadAll(Fixture("TOOLS.expected.INI")));
    EXPECT_EQ(ReadAll(keil / "C51" / "BIN" / "QUILL51.DLL"), ReadAll(installer_ / "QUILL51.DLL"));
    EXPECT_EQ(ReadAll(keil / "ARM" / "BIN" / "quill_arm.dll"), ReadAll(installer_ / "QUILL_ARM.DLL"));
    EXPECT_FALSE(fs::exists(keil / "ARM" / "BIN" / "QUILL_ARM.DLL"));

    // The second time everything is registered already and nothing changes.
    r = InstallKeilDrivers(menu.keilDrivers, installer_, "C:\\Keil", Prefix(), Language::Chinese);
    EXPECT_EQ(r.registered, 2);
    EXPECT_EQ(r.log[0].rfind("C51: QUILL51.DLL(\"QUILLON C51 驱动\")  KEIL 驱动已安装成功", 0), 0u);
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), ReadAll(Fixture("TOOLS.expected.INI")));
}

TEST_F(WineFixture, MissingPartsAndFailures) {
    Menu menu = LoadMenu(installer_, false);
    const std::string failed = "Can not modify KEIL\\TOOLS.INI, Install Driver failed ";

    // Only C51 installed: the ARM driver is skipped without a log line.
    fs::path keil = MakeKeil(DriveC() / "Keil", true, false);
    KeilInstallResult r = InstallKeilDrivers(menu.keilDrivers, installer_, "C:\\Keil", Prefix(), Language::English);
    EXPECT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.registered, 1);

    // A TOOLS.INI without [C51]: C51 fails, ARM (without [KARM] and the others) succeeds.
    fs::remove_all(keil);
    keil = MakeKeil(DriveC() / "Keil", true, true, false);
    WriteAll(keil / "TOOLS.INI", "[UV2]\r\nX=1\r\n");
    r = InstallKeilDrivers(menu.keilDrivers, installer_, "C:\\Keil", Prefix(), Language::English);
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0], failed + "QUILL51.DLL(\"QUILLON C51 Driver\")");
    EXPECT_EQ(r.log[1].rfind("ARM: ", 0), 0u);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), "[UV2]\r\nX=1\r\n");

    // No TOOLS.INI at all: both fail.
    fs::remove(keil / "TOOLS.INI");
    r = InstallKeilDrivers(menu.keilDrivers, installer_, "C:\\Keil", Prefix(), Language::English);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.log[1], failed + "QUILL_ARM.DLL(\"QUILLON ARM Driver\")");

    // The folder box still says that Keil is missing: nothing is done.
    r = InstallKeilDrivers(menu.keilDrivers, installer_, "Install Keil software first", Prefix(), Language::English);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.skipped, 2);
}

TEST_F(WineFixture, TheCommandLineRegistersAndReportsItsStatus) {
    fs::path keil = MakeKeil(DriveC() / "Keil", true, true);
    std::ostringstream out, err;
    EXPECT_EQ(RunKeilInstall(installer_, "C:\\Keil", Prefix(), Language::English, out, err), 0) << err.str();
    EXPECT_EQ(out.str(),
              "C51: QUILL51.DLL(\"QUILLON C51 Driver\")  KEIL Driver installed\nPlease select TV2 driver in "
              "Keil/Option/Debug\n"
              "ARM: QUILL_ARM.DLL(\"QUILLON ARM Driver\")  KEIL Driver installed\nPlease select TV2 driver in "
              "Keil/Option/Debug\n");
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), ReadAll(Fixture("TOOLS.expected.INI")));
    // Again, named by its native folder: registered already, still success.
    out.str("");
    EXPECT_EQ(RunKeilInstall(installer_, keil.string(), Prefix(), Language::English, out, err), 0);
    EXPECT_EQ(ReadAll(keil / "TOOLS.INI"), ReadAll(Fixture("TOOLS.expected.INI")));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* keilFolder;
        const char* error;
    };
    const Case cases[] = {
        {"no such folder", [] {}, "C:\\Nowhere", "Keil folder not found"},
        {"no TOOLS.INI", [&] { fs::remove(keil / "TOOLS.INI"); }, "C:\\Keil", ""},
        {"ARM part missing",
         [&] {
             fs::copy_file(Fixture("TOOLS.INI"), keil / "TOOLS.INI");
             fs::remove(keil / "ARM" / "BIN" / "ARM.dll");
         },
         "C:\\Keil", "skipped"},
        {"broken INSTALL.INI", [&] { WriteAll(installer_ / "INSTALL.INI", "TARN,\"a\"\n"); }, "C:\\Keil",
         "INSTALL.INI Error (Line: 1)"},
    };
    for (const Case& c : cases) {
        c.arrange();
        std::ostringstream o, e;
        EXPECT_EQ(RunKeilInstall(installer_, c.keilFolder, Prefix(), Language::English, o, e), 1) << c.name;
        EXPECT_NE(e.str().find(c.error), std::string::npos) << c.name << ": " << e.str();
    }
}
