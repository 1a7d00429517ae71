/*
 * Tests saving and opening mode files through a ModeSession bound to a PanelModel. They cover the
 * byte-for-byte round trip, the refusal of short, foreign or folder paths, and the clamping of odd
 * records on load. They also cover missing, empty and new modes, failed saves, the ModeFile.C
 * block appended on each load, file-name tokens, the experiment table and ApplyExperiment. Each
 * fixture test works in its own temporary folder, which SetUp empties and TearDown deletes, and
 * SetUp resets the shared panel so every test starts from the new-mode defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/codepage.h"
#include "workbench/panel/experiments.h"
#include "workbench/panel/mode_file.h"

namespace quillon::panel {
namespace {

namespace fs = std::filesystem;

// Reads in binary so CR LF pairs and GBK bytes are compared exactly as written; a file that cannot
// be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates so a shorter content replaces the whole file; used to plant crafted files beside a
// good one.
void WriteAll(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

class ModeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and separate tests from sharing files.
        dir = fs::temp_directory_path() /
            ("quillon_panel_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // ResetPanel, not the constructor, gives the new-mode defaults; the panel model tests show
        // the two differ.
        panel.ResetPanel();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A mode with something in every part of the format.
    void Wire(PanelModel& m) {
        // These indices reappear as single bytes at offsets 31 and 35 of the saved file.
        m.Clock0Index = 3;
        m.Clock1Index = 7;
        // Element(1) is S0; its pins name IO24 to IO27, since a pin value is the IO number plus
        // one and 0 means no line.
        PanelElement& s0 = m.Element(1);
        s0.Kind = DigitHex;
        s0.Pins = {25, 26, 27, 28, 0, 0, 0, 0};
        s0.Name = "和";
        // Element(11) is G0; its record is the tenth (0-based) in the file, so its name bytes sit
        // at 39 + 10 × 23 + 13.
        PanelElement& g0 = m.Element(11);
        g0.Kind = LedIo;
        g0.Pins[0] = 17;
        g0.Color = 2;
        g0.Name = "进位";
        PanelElement& k0 = m.Element(kFirstKey);
        k0.Kind = KeyRising;
        k0.Pins[0] = 3;
        k0.Name = "ain";
        // A counter key takes four lines.
        m.Element(kFirstKey + 1).Kind = KeyCounter;
        m.Element(kFirstKey + 1).Pins = {5, 6, 7, 8, 0, 0, 0, 0};
        m.Element(kClk0Key).Kind = KeyToggle;
        // Recomputes IoOwner from the keys just set, so the round trip below can compare owners.
        m.RebuildKeyOwners();
        m.DeviceFlags = (1u << 13) | (1u << DevSpeaker);  // bit 13: no control, kept as read
        // ASSERT inside a void helper only returns from Wire, so a failure here lets the calling
        // test carry on.
        ASSERT_TRUE(m.RefreshDevices().empty());
    }

    fs::path dir;
    PanelModel panel;
    // Declared after panel so the panel exists before the session binds to it.
    ModeSession session{panel};
};

TEST_F(ModeFiles, SaveAndLoadGiveBackTheSameMode) {
    Wire(panel);
    fs::path file = dir / "ADDER.MOD";
    ModeOutcome saved = session.SaveModeFile(file);
    EXPECT_TRUE(saved.changed);
    EXPECT_TRUE(saved.boxes.empty());
    EXPECT_EQ(session.CurrentModeName, file.string());
    EXPECT_EQ(session.Caption(), "QUILLON : " + file.string());

    std::string bytes = ReadAll(file);
    // 1373 = a 39-byte header plus 58 records of 23 bytes; the header holds the 23-byte signature
    // ending in 0x1A and a little-endian total length.
    ASSERT_EQ(bytes.size(), 1373u);
    EXPECT_EQ(bytes.substr(0, 23), std::string("Tarn QUILLON Mode File") + '\x1A');
    EXPECT_EQ(bytes.substr(23, 4), std::string("\x5D\x05\x00\x00", 4));  // 1373
    EXPECT_EQ(static_cast<uint8_t>(bytes[31]), 3);
    EXPECT_EQ(static_cast<uint8_t>(bytes[35]), 7);
    EXPECT_EQ(bytes.substr(39 + 10 * 23 + 13, 4), *platform::Utf8ToGbk("进位"));
    // Nothing but the mode is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    PanelModel loaded;
    ModeSession other(loaded);
    ModeOutcome out = other.OpenModeFile(file);
    EXPECT_TRUE(out.changed);
    EXPECT_TRUE(out.boxes.empty());
    // The loaded copy must match in records, flags, clocks, owners and the built box image.
    EXPECT_EQ(loaded.PanelElements(), panel.PanelElements());
    EXPECT_EQ(loaded.DeviceFlags, panel.DeviceFlags);
    EXPECT_EQ(loaded.Clock0Index, 3);
    EXPECT_EQ(loaded.Clock1Index, 7);
    EXPECT_EQ(loaded.IoOwner, panel.IoOwner);
    EXPECT_EQ(loaded.BuildPanelImage(), panel.BuildPanelImage());
    EXPECT_EQ(other.CurrentModeName, file.string());
    EXPECT_EQ(other.ModeFileName, file.string());
    // NewMode forgets the file name as well as the mode.
    other.NewMode();
    EXPECT_EQ(other.ModeFileName, "");
}

TEST_F(ModeFiles, ShortOrForeignFilesAreRefusedAndChangeNothing) {
    Wire(panel);
    fs::path good = dir / "GOOD.MOD";
    // A size of zero means the save raised no message box.
    ASSERT_FALSE(session.SaveModeFile(good).boxes.size());
    std::string bytes = ReadAll(good);

    std::string foreign = bytes;
    // Altering the first signature byte makes the file foreign; replacing byte 22, the 0x1A, does
    // too.
    foreign[0] = 'X';
    std::string noEof = bytes;
    noEof[22] = ' ';
    struct Case {
        const char* name;
        std::string content;
        const char* says;
    };
    // The short case is one byte under the 1373 the format needs.
    const Case cases[] = {
        {"SHORT.MOD", bytes.substr(0, 1372), "不完整"},  {"EMPTY.MOD", "", "不完整"},
        {"FOREIGN.MOD", foreign, "不是QUILLON模式文件"}, {"NOEOF.MOD", noEof, "不是QUILLON模式文件"},
        {"FOLDER.MOD", "", "不是QUILLON模式文件"},
    };

    PanelModel target;
    ModeSession s(target);
    // Loading a good file first gives a known state that every refused file must leave untouched.
    ASSERT_TRUE(s.OpenModeFile(good).changed);
    // This load exported a block to ModeFile.C; removing it lets the final check see only what
    // refused files did.
    fs::remove(dir / "ModeFile.C");
    auto before = target.PanelElements();
    auto owners = target.IoOwner;
    for (const Case& c : cases) {
        fs::path p = dir / c.name;
        // A folder carrying a .MOD name cannot be read as a file.
        if (std::string(c.name) == "FOLDER.MOD") fs::create_directory(p);
        else WriteAll(p, c.content);
        ModeOutcome out = s.OpenModeFile(p);
        EXPECT_FALSE(out.changed) << c.name;
        ASSERT_EQ(out.boxes.size(), 1u) << c.name;
        EXPECT_EQ(out.boxes[0].kind, platform::BoxKind::Error);
        // The error must name both the path and the reason.
        EXPECT_NE(out.boxes[0].text.find(p.string()), std::string::npos) << out.boxes[0].text;
        EXPECT_NE(out.boxes[0].text.find(c.says), std::string::npos) << out.boxes[0].text;
        EXPECT_EQ(target.PanelElements(), before) << c.name;
        EXPECT_EQ(target.IoOwner, owners) << c.name;
        EXPECT_EQ(target.DeviceFlags, panel.DeviceFlags) << c.name;
        EXPECT_EQ(s.CurrentModeName, good.string()) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "ModeFile.C")) << "a refused file is not exported";

    // A longer file holds the whole format: it loads.
    fs::path longer = dir / "LONG.MOD";
    // Trailing bytes after the 1373 are ignored.
    WriteAll(longer, bytes + std::string(100, '\0'));
    EXPECT_TRUE(s.OpenModeFile(longer).changed);
}

TEST_F(ModeFiles, LoadedRecordsAreMadeSafe) {
    Wire(panel);
    // ModeOf copies the wired panel into a ModeData, whose Elements index is the element number
    // minus one.
    ModeData mode = ModeOf(panel);
    mode.Elements[kFirstKey - 1].Pins[0] = 0xEE;  // far beyond IO47
    mode.Elements[0].Kind = 9;                    // a key kind on a digit
    mode.Elements[11].Color = 9;
    mode.Clock0Index = -4;
    mode.Clock1Index = 99;
    fs::path file = dir / "ODD.MOD";
    // WriteModeFile writes the record as given; an empty result means success.
    ASSERT_FALSE(WriteModeFile(mode, file).has_value());

    ASSERT_TRUE(session.OpenModeFile(file).changed);
    // On load the out-of-range pin becomes 0, the wrong kind becomes DigitOff, colour 9 becomes 0,
    // and both clocks outside the table fall back to 10.
    EXPECT_EQ(panel.Element(kFirstKey).Pins[0], 0);
    EXPECT_EQ(panel.Element(1).Kind, DigitOff);
    EXPECT_EQ(panel.Element(12).Color, 0);
    EXPECT_EQ(panel.Clock0Index, 10);
    EXPECT_EQ(panel.Clock1Index, 10);
}

TEST_F(ModeFiles, MissingEmptyAndNewModes) {
    Wire(panel);
    fs::path missing = dir / "NONE.MOD";
    ModeOutcome out = session.OpenModeFile(missing);
    ASSERT_EQ(out.boxes.size(), 1u);
    // A missing file is a warning, not an error, and still clears the panel and names it "无模式".
    EXPECT_EQ(out.boxes[0].kind, platform::BoxKind::Warning);
    EXPECT_EQ(out.boxes[0].text, "模式文件 " + missing.string() + " 不存在!");
    EXPECT_EQ(session.CurrentModeName, "无模式");
    EXPECT_EQ(session.Caption(), "QUILLON : 无模式");
    EXPECT_EQ(panel.DeviceFlags, 0u);
    EXPECT_EQ(panel.Element(kFirstKey).Kind, KeyOff);

    Wire(panel);
    session.ExperimentNumber = 4;
    // NewMode resets the experiment number, the clocks and every IO owner.
    out = session.NewMode();
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(session.CurrentModeName, "新建模式");
    EXPECT_EQ(session.ExperimentNumber, 0);
    EXPECT_EQ(panel.Clock0Index, 10);
    EXPECT_EQ(panel.IoOwner, (std::array<uint8_t, 48>{}));

    Wire(panel);
    // An empty path raises no box but still leaves the panel with no mode.
    out = session.OpenModeFile("");
    EXPECT_TRUE(out.boxes.empty());
    EXPECT_EQ(session.CurrentModeName, "无模式");
    EXPECT_EQ(panel.Element(1).Kind, DigitOff);
}

TEST_F(ModeFiles, AFailedSaveIsReportedAndKeepsTheName) {
    Wire(panel);
    fs::path good = dir / "A.MOD";
    ASSERT_TRUE(session.SaveModeFile(good).changed);
    // Saving into a folder that does not exist fails with an error and keeps the previous name.
    ModeOutcome out = session.SaveModeFile(dir / "no such folder" / "B.MOD");
    EXPECT_FALSE(out.changed);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(session.CurrentModeName, good.string());

    // Saving over an existing file replaces it whole.
    std::string first = ReadAll(good);
    panel.Element(5).Name = "X";
    ASSERT_TRUE(session.SaveModeFile(good).changed);
    // Renaming one element changes bytes but not the length, so the old file was fully replaced.
    EXPECT_EQ(ReadAll(good).size(), 1373u);
    EXPECT_NE(ReadAll(good), first);
}

TEST_F(ModeFiles, EveryLoadAppendsItsBlockToModeFileC) {
    fs::path file = dir / "M7.MOD";
    // The file holds the new-mode defaults, since SetUp reset the panel.
    ASSERT_TRUE(session.SaveModeFile(file).changed);  // the new-mode defaults
    EXPECT_FALSE(fs::exists(dir / "ModeFile.C")) << "saving does not export";
    ASSERT_TRUE(session.OpenModeFile(file).changed);
    std::string once = ReadAll(dir / "ModeFile.C");
    ASSERT_TRUE(session.OpenModeFile(file).changed);
    // The block is appended, never rewritten, so two loads give it twice.
    EXPECT_EQ(ReadAll(dir / "ModeFile.C"), once + once);

    const std::string ff4 = "255,255,255,255,";
    const std::string ff8 = ff4 + ff4;
    const std::string ff10 = ff8 + "255,255,";
    // The block lists the reset panel image's bytes 1 to 198 in order, with the file-name token in
    // place of the 0x55 lead byte; "07" comes from M7.MOD.
    std::string want =
        "{\r\n"
        "   07,  // mode  \r\n"
        "   128,  // DEVENL\r\n"
        "   0,  // DEVENH\r\n"
        "   10,  // Clock0\r\n"
        "   10,  // Clock1\r\n"
        "   0,0,0,0,0,0,0,0,0,0,0,0,0,0,  // Key Type K0..K9, K10..K13\r\n";
    for (int k = 0; k < 14; ++k) {
        // Slots 10 and 11 are CLK0 and CLK1, whose default lines IO0 and IO1 are written as IO
        // numbers.
        std::string slot = k == 10 ? "0,255,255,255," : k == 11 ? "1,255,255,255," : ff4;
        // Single-digit key numbers are padded so the comments line up.
        want += "  " + slot + "  // Key" + (k < 10 ? " " : "") + std::to_string(k) + "\r\n";
    }
    want += "  " + ff10 + "   // LEDG0..LEDG9\r\n";
    want += "  " + ff10 + "   // LEDY0..LEDY9\r\n";
    want += "  " + ff10 + "   // LEDR0..LEDR9\r\n";
    want += "  0,1,255,255,   // LEDCLK0, LEDCLK1, LEDRESET, LEDMODE\r\n";
    want += "  0,0,0,0,0,0,0,0,0,0,   // LED80..LED89 Type\r\n";
    for (int d = 0; d < 10; ++d) want += "  " + ff8 + "  // LED " + std::to_string(d) + "\r\n";
    want += "},\r\n";
    EXPECT_EQ(once, want);
}

TEST(ModeExport, TokenFromTheFileName) {
    struct Case {
        const char* name;
        const char* token;
    };
    const Case cases[] = {
        {"M1.MOD", "01"}, {"M12.MOD", "12"}, {"M7.MOD", "07"},      {"TEST.MOD", "ES"},
        {"A", ""},        {"AB", "B"},       {"M实验.MOD", "实验"},
    };
    for (const Case& c : cases) EXPECT_EQ(ModeToken(c.name), c.token) << c.name;
}

TEST(Experiments, TableOfTwentySix) {
    const auto& t = ExperimentTable();
    EXPECT_EQ(t[0].ModeFile, "M1.MOD");
    EXPECT_EQ(t[25].ModeFile, "M26.MOD");
    EXPECT_EQ(t[25].Stem, "EX26");
    EXPECT_EQ(t[0].Title.rfind("实验一      1 位全加器", 0), 0u);
    // Every title is padded to 54 GBK bytes, so titles form a fixed-width column.
    for (const Experiment& e : t) EXPECT_EQ(platform::Utf8ToGbk(e.Title)->size(), 54u) << e.Title;
    // Index 12 holds experiment thirteen, since the table is 0-based.
    EXPECT_EQ(t[12].Title, "实验十三    用状态机对ADC0832电路控制实现SIN函数发生器");
}

TEST_F(ModeFiles, ApplyExperimentPicksFolderAndModeFile) {
    fs::path modes = dir / "MODE";
    fs::create_directories(modes);
    Wire(panel);
    ASSERT_TRUE(session.SaveModeFile(modes / "M1.MOD").changed);
    PanelModel fresh;
    ModeSession s(fresh);

    s.ExperimentNumber = 0;
    s.DeviceClass = 7;
    // Experiment 0 is lifted to 1 and device class 7 to 0; class 0 without Verilog picks
    // EP4CE15_VHD, and the mode comes from the modes folder.
    ModeOutcome out = s.ApplyExperiment(dir, modes);
    EXPECT_TRUE(out.boxes.empty());
    EXPECT_EQ(s.ExperimentNumber, 1);
    EXPECT_EQ(s.DeviceClass, 0);
    EXPECT_EQ(s.ExperimentFolder, dir / "EP4CE15_VHD");
    EXPECT_EQ(fresh.PanelElements(), panel.PanelElements());
    EXPECT_EQ(s.CurrentModeName, (modes / "M1.MOD").string());

    s.ExperimentNumber = 2;
    s.DeviceClass = 1;
    s.UseVerilog = true;
    // Class 1 with Verilog picks EP1C6_V; M2.MOD was never saved, so the missing-file warning is
    // returned.
    out = s.ApplyExperiment(dir, modes);
    EXPECT_EQ(s.ExperimentFolder, dir / "EP1C6_V");
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].text, "模式文件 " + (modes / "M2.MOD").string() + " 不存在!");
}

}  // namespace
}  // namespace quillon::panel
