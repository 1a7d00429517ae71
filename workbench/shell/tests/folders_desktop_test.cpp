/*
 * Checks the folder rule against Windows and POSIX program paths, then pins down the desktop
 * file's bytes. A save and load round trip checks each field's offset. Decoding is tried on
 * out-of-range classes, an oversized name length and a truncated file, and saving and loading are
 * tried in a folder that does not exist.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/codepage.h"
#include "testing/pty_peer.h"
#include "workbench/shell/desktop_file.h"
#include "workbench/shell/settings.h"

using namespace quillon::workbench;
namespace fs = std::filesystem;

TEST(Folders, TheBinFolderRule) {
    struct Case {
        const char* program;
        const char* program_folder;
        const char* root;
    };
    // The cases cover a lowercase bin, a quoted path with a blank in it, a POSIX bin, and "cabin",
    // which must not count as BIN.
    const Case cases[] = {
        {"C:\\Lab\\BIN\\QUILLON.EXE", "C:\\Lab\\BIN", "C:\\Lab\\"},
        {"C:\\Lab\\bin\\QUILLON.EXE", "C:\\Lab\\bin", "C:\\Lab\\"},
        {"C:\\Lab\\QUILLON.EXE", "C:\\Lab", "C:\\Lab"},
        {"\"C:\\My Lab\\Bin\\QUILLON.EXE\"", "C:\\My Lab\\Bin", "C:\\My Lab\\"},
        {"/opt/quillon/bin/quillon", "/opt/quillon/bin", "/opt/quillon/"},
        {"/home/x/build/cabin/quillon", "/home/x/build/cabin", "/home/x/build/cabin"},
    };
    for (const Case& c : cases) {
        Folders f = FoldersFromProgramPath(c.program);
        EXPECT_EQ(f.ProgramFolder.string(), c.program_folder) << c.program;
        EXPECT_EQ(f.RootFolder.string(), c.root) << c.program;
    }
    Folders f = FoldersFromProgramPath("/opt/quillon/bin/quillon");
    EXPECT_EQ(f.ModeFolder, fs::path("/opt/quillon/MODE"));
    EXPECT_EQ(f.PictureFolder, fs::path("/opt/quillon/JPG"));
    EXPECT_EQ(f.HelpFolder, fs::path("/opt/quillon/HELP"));
}

TEST(DesktopFile, RoundTripsThroughTheFileLayout) {
    quillon::testing::TempDir dir;
    DesktopRecord r;
    r.DeviceClass = 1;
    r.AnalyzerMode = 1;
    r.ModeFileName = "/tmp/实验一.MOD";
    r.ExperimentNumber = 3;
    r.UseVerilog = 1;
    fs::path file = dir.path() / kDesktopFileName;
    ASSERT_TRUE(SaveDSK(file, r));

    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string gbkName = quillon::platform::Utf8ToGbkLossy(r.ModeFileName);
    // The fixed part is 41 bytes, so the file's size follows the name's GBK length, not its UTF-8
    // length.
    ASSERT_EQ(bytes.size(), 41 + gbkName.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 22), "Tarn QUILLON Desk File");
    EXPECT_EQ(bytes[22], 0x1A);
    // Byte 23 holds the whole file's size; only its low byte is compared here.
    EXPECT_EQ(bytes[23], bytes.size());
    EXPECT_EQ(bytes[27], 1);
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(bytes[29], gbkName.size());
    EXPECT_EQ(std::string(bytes.begin() + 33, bytes.begin() + 33 + gbkName.size()), gbkName);
    // The fields after the name move with its length n: the experiment is at 33 + n and the
    // Verilog flag at 37 + n.
    EXPECT_EQ(bytes[33 + gbkName.size()], 3);
    EXPECT_EQ(bytes[37 + gbkName.size()], 1);

    auto back = LoadDSK(file);
    ASSERT_TRUE(back);
    // The GBK name in the file comes back as the same UTF-8 text.
    EXPECT_EQ(back->ModeFileName, r.ModeFileName);
    EXPECT_EQ(back->ExperimentNumber, 3);
    EXPECT_EQ(back->AnalyzerMode, 1);
    EXPECT_EQ(back->DeviceClass, 1);

    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DesktopFile, OddFilesReadSafely) {
    std::vector<std::uint8_t> base = EncodeDesktop({});
    {
        auto b = base;
        // Any class or mode other than 0 or 1 decodes to 0.
        b[27] = 2;  // board class out of range
        b[28] = 7;
        DesktopRecord r = DecodeDesktop(b);
        EXPECT_EQ(r.DeviceClass, 0);
        EXPECT_EQ(r.AnalyzerMode, 0);
    }
    {
        // 40 zero bytes: long enough to reach the experiment field, with a name length far beyond
        // the data.
        std::vector<std::uint8_t> b(40, 0);
        b[29] = 300 & 0xFF;
        b[30] = 300 >> 8;  // name length 300: ignored, the experiment field follows at 33
        b[33] = 5;
        DesktopRecord r = DecodeDesktop(b);
        EXPECT_EQ(r.ModeFileName, "");
        EXPECT_EQ(r.ExperimentNumber, 5);
    }
    {
        // Only 30 bytes: the name and everything after it read as zero or empty.
        std::vector<std::uint8_t> b(base.begin(), base.begin() + 30);  // cut short
        DesktopRecord r = DecodeDesktop(b);
        EXPECT_EQ(r.ExperimentNumber, 0);
        EXPECT_EQ(r.ModeFileName, "");
    }
    EXPECT_FALSE(LoadDSK("/nonexistent/QUILLON_.DSK").has_value());
    // Saving into a folder that does not exist reports false instead of throwing.
    EXPECT_FALSE(SaveDSK("/nonexistent/QUILLON_.DSK", {}));
}
