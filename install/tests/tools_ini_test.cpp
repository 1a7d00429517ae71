#include <gtest/gtest.h>
#include <unistd.h>

#include "install/tools_ini.h"
#include "install/tests/test_files.h"
#include "testing/pty_peer.h"

using namespace quillon::install;
using namespace quillon::install::test;
namespace fs = std::filesystem;

namespace {

const char* kValue = "\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")";

std::vector<std::string> Lines(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

}  // namespace

TEST(ToolsIni, RegistrationInOneSection) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        const char* section;
        const char* file;
        Registration result;
        std::vector<std::string> out;  // when Written
    };
    const std::vector<Case> cases = {
        {"the new number follows the largest, the line follows the last TDRV line",
         Lines({"[C51]", "TDRV3=BIN\\A.DLL (\"A\")", "TDRV7=BIN\\B.DLL (\"B\")", "RTOS1=X", "[A51]", "TDRV9=Z"}),
         "[C51]", "QUILL51.DLL", Registration::Written,
         Lines({"[C51]", "TDRV3=BIN\\A.DLL (\"A\")", "TDRV7=BIN\\B.DLL (\"B\")",
                "TDRV8=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")", "RTOS1=X", "[A51]", "TDRV9=Z"})},
        {"the last line is not always the largest number; header and keys in small letters",
         Lines({"[c51]", "tdrv12=X", "TDRV2=Y"}), "[C51]", "QUILL51.DLL", Registration::Written,
         Lines({"[c51]", "tdrv12=X", "TDRV2=Y", "TDRV13=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")"})},
        {"registered already, written in capitals",
         Lines({"[C51]", "TDRV8=C:\\KEIL\\C51\\BIN\\QUILL51.DLL(\"x\")"}),
         "[C51]",
         "QUILL51.DLL",
         Registration::AlreadyRegistered,
         {}},
        {"registered already, INSTALL.INI in small letters",
         Lines({"[C51]", "TDRV8=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"x\")"}),
         "[C51]",
         "quill51.dll",
         Registration::AlreadyRegistered,
         {}},
        {"the name in another section does not count", Lines({"[C51]", "TDRV1=A", "[A51]", "TDRV2=QUILL51.DLL"}),
         "[C51]", "QUILL51.DLL", Registration::Written,
         Lines({"[C51]", "TDRV1=A", "TDRV2=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")", "[A51]",
                "TDRV2=QUILL51.DLL"})},
        {"a missing [C51] section is a failure",
         Lines({"[UV2]", "TDRV1=A"}),
         "[C51]",
         "QUILL51.DLL",
         Registration::Failed,
         {}},
        {"a missing [KARM] section is no failure",
         Lines({"[ARM]", "TDRV1=A"}),
         "[KARM]",
         "Q.DLL",
         Registration::NoSection,
         {}},
        {"a section without TDRV lines is a failure",
         Lines({"[C51]", "PATH=x", "[A51]", "TDRV1=A"}),
         "[C51]",
         "QUILL51.DLL",
         Registration::Failed,
         {}},
        {"the ARM sections extend the CPUDLL lines above the new line",
         Lines({"[ARM]", "CPUDLL0=SARM.DLL(TDRV0,TDRV1)", "CPUDLL1=SARMCM0.DLL", "cpudll2=S.DLL(TDRV1)(X)", "TDRV0=A",
                "TDRV1=B", "CPUDLL3=LATE.DLL(TDRV0)", "[ARMADS]", "CPUDLL0=OTHER.DLL(TDRV0)"}),
         "[ARM]", "QUILL51.DLL", Registration::Written,
         Lines({"[ARM]", "CPUDLL0=SARM.DLL(TDRV0,TDRV1,TDRV2)", "CPUDLL1=SARMCM0.DLL", "cpudll2=S.DLL(TDRV1,TDRV2)(X)",
                "TDRV0=A", "TDRV1=B", "TDRV2=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")",
                "CPUDLL3=LATE.DLL(TDRV0)", "[ARMADS]", "CPUDLL0=OTHER.DLL(TDRV0)"})},
        {"[C51] keeps its CPUDLL lines", Lines({"[C51]", "CPUDLL0=S51.DLL(TDRV0)", "TDRV0=A"}), "[C51]", "QUILL51.DLL",
         Registration::Written,
         Lines({"[C51]", "CPUDLL0=S51.DLL(TDRV0)", "TDRV0=A",
                "TDRV1=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")"})},
    };
    for (const Case& c : cases) {
        ToolsIniEdit edit = RegisterInLines(c.in, c.section, "C:\\Keil", kValue, c.file);
        EXPECT_EQ(edit.result, c.result) << c.name;
        if (c.result == Registration::Written) {
            EXPECT_EQ(edit.lines, c.out) << c.name;
        }
    }
}

TEST(ToolsIni, TheFileIsRewrittenWithCrLfAndTwiceIsOnce) {
    quillon::testing::TempDir dir;
    fs::path ini = dir.path() / "TOOLS.INI";
    // An editor on Linux may have left LF line ends and no end at the last line.
    WriteAll(ini, "[C51]\nTDRV3=A\nTDRV7=B\nRTOS1=C");
    EXPECT_EQ(RegisterInFile(ini, "[C51]", "C:\\Keil", kValue, "QUILL51.DLL"), Registration::Written);
    const std::string once = ReadAll(ini);
    EXPECT_EQ(once,
              "[C51]\r\nTDRV3=A\r\nTDRV7=B\r\nTDRV8=C:\\Keil\\C51\\BIN\\QUILL51.DLL(\"QUILLON C51 Driver\")\r\n"
              "RTOS1=C\r\n");
    // Installing again, in capitals and in small letters, leaves the file as it was.
    EXPECT_EQ(RegisterInFile(ini, "[C51]", "C:\\Keil", kValue, "QUILL51.DLL"), Registration::AlreadyRegistered);
    EXPECT_EQ(RegisterInFile(ini, "[C51]", "C:\\Keil", kValue, "quill51.dll"), Registration::AlreadyRegistered);
    EXPECT_EQ(ReadAll(ini), once);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    EXPECT_EQ(RegisterInFile(dir.path() / "MISSING.INI", "[C51]", "C:\\Keil", kValue, "QUILL51.DLL"),
              Registration::Failed);
    EXPECT_EQ(RegisterInFile(dir.path() / "MISSING.INI", "[ARM]", "C:\\Keil", kValue, "QUILL51.DLL"),
              Registration::Failed);
}

TEST(ToolsIni, AFailedWriteLeavesTheOldFileWhole) {
    if (::geteuid() == 0) GTEST_SKIP() << "an administrator may write into a read-only folder";
    quillon::testing::TempDir dir;
    fs::path keil = dir.path() / "Keil";
    fs::path ini = keil / "TOOLS.INI";
    WriteAll(ini, "[C51]\r\nTDRV1=A\r\n");
    fs::permissions(keil, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(RegisterInFile(ini, "[C51]", "C:\\Keil", kValue, "QUILL51.DLL"), Registration::Failed);
    fs::permissions(keil, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(ini), "[C51]\r\nTDRV1=A\r\n");
}
