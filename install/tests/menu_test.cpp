#include <gtest/gtest.h>

#include "install/installer_text.h"
#include "install/menu.h"
#include "install/paths.h"
#include "platform/codepage.h"
#include "testing/pty_peer.h"
#include "install/tests/test_files.h"

using namespace quillon::install;
using namespace quillon::install::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Files(const Menu& m) {
    std::vector<std::string> out;
    for (const auto& e : m.entries) out.push_back(std::to_string(e.kind) + ":" + e.file);
    return out;
}

}  // namespace

TEST(InstallIni, LinesAndTheirErrors) {
    struct Case {
        const char* name;
        std::string text;
        int errorLine;
        std::vector<std::string> entries;  // kind:file|chinese|english
    };
    const Case cases[] = {
        {"blanks, bell bytes and a small keyword between items",
         " tarn , \"a.exe\" ,\x07\"甲\",  \"A\"  \r\nKEIL_C51,\"B.DLL\",\"乙\",\"B\"\r\n",
         0,
         {"3:a.exe|甲|A", "4:B.DLL|乙|B"}},
        {"a line whose first item is a comma or a string is ignored",
         ",\"x\",\"y\",\"z\"\n  \"TARN\",\"a\",\"b\",\"c\"\nKEIL_ARM,\"C.DLL\",\"丙\",\"C\"\n",
         0,
         {"5:C.DLL|丙|C"}},
        {"strings run to the next quotation mark, commas inside kept",
         "TARN,\"x, y.exe\",\"中,文\",\"E, n\"\n",
         0,
         {"3:x, y.exe|中,文|E, n"}},
        {"a blank line in the middle stops reading", "TARN,\"a\",\"b\",\"c\"\n\nTARN,\"d\",\"e\",\"f\"\n", 2, {}},
        {"a line of blanks counts as blank", "TARN,\"a\",\"b\",\"c\"\r\n   \r\nTARN,\"d\",\"e\",\"f\"\r\n", 2, {}},
        {"one blank last line is the end of the file", "TARN,\"a\",\"b\",\"c\"\n\n", 0, {"3:a|b|c"}},
        {"two blank lines at the end: the first is before the end", "TARN,\"a\",\"b\",\"c\"\n\n\n", 2, {}},
        {"another keyword", "TARN,\"a\",\"b\",\"c\"\nSETUP,\"a\",\"b\",\"c\"\n", 2, {}},
        {"a line that ends before its third string", "TARN,\"a\",\"b\"\n", 1, {}},
        {"a string that is not closed", "KEIL_C51,\"a\",\"b\",\"c\n", 1, {}},
        {"a keyword alone", "TARN\n", 1, {}},
        {"no file end after the last line", "TARN,\"a\",\"b\",\"c\"", 0, {"3:a|b|c"}},
    };
    for (const Case& c : cases) {
        IniLines ini = ParseInstallIni(c.text);
        EXPECT_EQ(ini.errorLine, c.errorLine) << c.name;
        std::vector<std::string> got;
        if (!ini.errorLine)
            for (const auto& e : ini.entries)
                got.push_back(std::to_string(e.kind) + ":" + e.file + "|" + e.chinese + "|" + e.english);
        EXPECT_EQ(got, c.entries) << c.name;
    }
}

TEST(InstallIni, CaptionsWrittenInCodePage936AndLongStrings) {
    std::string gbk = *quillon::platform::Utf8ToGbk("TARN,\"安装.exe\",\"安装程序\",\"Setup\"\r\n");
    IniLines ini = ParseInstallIni(gbk);
    ASSERT_EQ(ini.entries.size(), 1u);
    EXPECT_EQ(ini.entries[0].file, "安装.exe");
    EXPECT_EQ(ini.entries[0].chinese, "安装程序");

    std::string longCaption(300, 'x');
    ini = ParseInstallIni("TARN,\"a\",\"" + longCaption + "\",\"b\"");
    ASSERT_EQ(ini.entries.size(), 1u);
    EXPECT_EQ(ini.entries[0].chinese.size(), 255u);
}

TEST(InstallerMenu, EntriesAreBuiltInPlusIniAndOnlyVisibleOnesStay) {
    auto exists = [](const std::string& f) { return f != "missing.exe" && f != "GONE.DLL"; };
    const std::string ini =
        "TARN,\"setup.exe\",\"安装\",\"Setup\"\n"
        "TARN,\"missing.exe\",\"缺\",\"Missing\"\n"
        "KEIL_C51,\"Q51.DLL\",\"甲\",\"C51 driver\"\n"
        "KEIL_ARM,\"GONE.DLL\",\"乙\",\"ARM driver\"\n";

    Menu m = BuildMenu(ini, true, exists);
    EXPECT_EQ(Files(m), (std::vector<std::string>{"1:", "2:", "3:setup.exe"}));
    ASSERT_EQ(m.keilDrivers.size(), 1u);
    EXPECT_EQ(m.keilDrivers[0].file, "Q51.DLL");
    EXPECT_EQ(m.entries[0].Caption(Language::English), "Install USB Driver");
    EXPECT_EQ(m.entries[1].Caption(Language::Chinese), "安装 KEIL 驱动");

    // No Keil driver available, and the device access already in place.
    m = BuildMenu(std::string("TARN,\"setup.exe\",\"a\",\"b\"\n"), false, exists);
    EXPECT_EQ(Files(m), (std::vector<std::string>{"3:setup.exe"}));

    // A missing INSTALL.INI leaves the built-in entries.
    m = BuildMenu(std::nullopt, true, exists);
    EXPECT_EQ(Files(m), (std::vector<std::string>{"1:"}));
    EXPECT_EQ(m.ErrorText(), "");

    // An error empties the whole menu, built-in entries and Keil drivers too.
    m = BuildMenu(ini + "\nTARN,\"setup.exe\",\"a\",\"b\"\n", true, exists);
    EXPECT_TRUE(m.entries.empty());
    EXPECT_TRUE(m.keilDrivers.empty());
    EXPECT_EQ(m.ErrorText(), "INSTALL.INI Error (Line: 5)");

    // More than eight entries stay in the list; only the first eight get buttons.
    std::string many;
    for (int i = 0; i < 10; ++i) many += "TARN,\"setup.exe\",\"a\",\"b" + std::to_string(i) + "\"\n";
    m = BuildMenu(many, false, exists);
    EXPECT_EQ(m.entries.size(), 10u);
    EXPECT_EQ(m.entries[9].english, "b9");
}

TEST(InstallerMenu, LoadedFromAFolderWithFilesInAnyLetterCase) {
    Menu m = LoadMenu(Fixture("installer"), false);
    EXPECT_EQ(Files(m), (std::vector<std::string>{"2:", "3:Setup\\demo.sh", "3:Docs\\Manual.txt"}));
    ASSERT_EQ(m.keilDrivers.size(), 2u);
    EXPECT_EQ(m.keilDrivers[1].kind, kKeilArm);
    EXPECT_EQ(m.keilDrivers[1].chinese, "QUILLON ARM 驱动");

    // The medium's names in other letter cases, and INSTALL.INI named in small letters.
    quillon::testing::TempDir dir;
    fs::path medium = dir.path() / "medium";
    WriteAll(medium / "install.ini", "TARN,\"SETUP\\DEMO.SH\",\"a\",\"Demo\"\nTARN,\"..\\outside.sh\",\"a\",\"Out\"\n");
    WriteAll(medium / "setup" / "demo.sh", "#!/bin/sh\n");
    WriteAll(dir.path() / "outside.sh", "");
    m = LoadMenu(medium, false);
    EXPECT_EQ(Files(m), (std::vector<std::string>{"3:SETUP\\DEMO.SH"}));
}

TEST(InstallerFiles, NamesFromTheIniStayInsideTheInstallerFolder) {
    quillon::testing::TempDir dir;
    fs::path inside = dir.path() / "medium";
    WriteAll(inside / "Setup" / "run.sh", "x");
    WriteAll(dir.path() / "secret.txt", "x");
    fs::create_directory_symlink(dir.path(), inside / "link");
    EXPECT_TRUE(FindInsideFolder(inside, "setup\\RUN.SH"));
    EXPECT_TRUE(FindInsideFolder(inside, "Setup/run.sh"));
    for (const char* bad : {"..\\secret.txt", "Setup\\..\\..\\secret.txt", "\\etc\\passwd", "/etc/passwd",
                            "C:\\secret.txt", "link\\secret.txt", ""})
        EXPECT_FALSE(FindInsideFolder(inside, bad)) << bad;
}

TEST(InstallerFolders, TheDriverFolderRule) {
    quillon::testing::TempDir dir;
    fs::path withSetup = dir.path() / "a", withDrivers = dir.path() / "b", bin = dir.path() / "c" / "Bin",
             plain = dir.path() / "d";
    WriteAll(withSetup / kUsbSetup, "");
    WriteAll(withDrivers / "drivers" / "vcp_v1.3.1_setup.exe", "");
    fs::create_directories(bin);
    fs::create_directories(plain);
    EXPECT_EQ(FoldersFromInstallerFolder(withSetup).DriverFolder, withSetup);
    EXPECT_EQ(FoldersFromInstallerFolder(withDrivers).DriverFolder, withDrivers / "drivers");
    EXPECT_EQ(FoldersFromInstallerFolder(bin).DriverFolder, dir.path() / "c" / "Drivers");
    EXPECT_EQ(FoldersFromInstallerFolder(plain).DriverFolder, fs::path());

    InstallerFolders f = FoldersFromProgramPath("\"" + (withSetup / "quillon-install").string() + "\"");
    EXPECT_EQ(f.InstallerFolder, withSetup);
    EXPECT_EQ(f.DriverFolder, withSetup);
}

TEST(InstallerTexts, BothLanguagesAndUnknownNumbers) {
    EXPECT_EQ(InstallerText(137, Language::Chinese), "目标路径");
    EXPECT_EQ(InstallerText(145, Language::English), "Browse...");
    EXPECT_EQ(InstallerText(151, Language::English), "Can not modify KEIL\\TOOLS.INI, Install Driver failed");
    EXPECT_EQ(InstallerText(153, Language::Chinese),
              "KEIL 驱动已安装成功\r\n请在KEIL软件中选择相应的 TV2 驱动程序\"\r\n");
    EXPECT_EQ(InstallerText(153, Language::English),
              "KEIL Driver installed\r\nPlease select TV2 driver in Keil/Option/Debug\r\n");
    EXPECT_EQ(InstallerText(200, Language::English), "Driver File not found: ");
    EXPECT_EQ(InstallerText(150, Language::Chinese), "内部错误: 未定义错误");
    EXPECT_EQ(InstallerText(0, Language::English), "undefined error");
}
