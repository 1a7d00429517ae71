// The option string, the project file and the tables behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "armdriver/driver_text.h"
#include "armdriver/options.h"
#include "testing/pty_peer.h"

namespace quillon::arm {
namespace {

// Parses, then range-checks, so each test sees the values that would survive into a session rather
// than the raw parse.
DriverOptions Parsed(const std::string& text) {
    DriverOptions o;
    ParseOptionString(text, o);
    RangeCheck(o);
    return o;
}

TEST(OptionString, SwitchesAndTheirValueForms) {
    // 32768 is 0x8000, the value later tests expect in O for these defaults.
    auto o = Parsed("-O32768 -F7");
    EXPECT_EQ(o.O & DriverOptions::kAutoDetect, DriverOptions::kAutoDetect);
    EXPECT_EQ(o.F, 7u);  // erase sectors, program, verify

    // The digit right after the letter picks algorithm slot 1 and the rest is the value, with a
    // blank between them (-L1 08000000) or without one (-N108000000). Quoted values lose their
    // quotes.
    o = Parsed("-J12 -L1 08000000 -N108000000 -M100000010 -Q1\"STM32F10x_512.FLM\" -Z1\"Flash\"");
    EXPECT_EQ(o.algorithms[1].type, 2u);
    EXPECT_EQ(o.algorithms[1].size, 0x08000000u);
    EXPECT_EQ(o.algorithms[1].offset, 0x00000010u);
    EXPECT_EQ(o.algorithms[1].fileName, "STM32F10x_512.FLM");
    EXPECT_EQ(o.algorithms[1].packPath, "Flash");

    // A two-digit chip slot follows the letter and the value sits in parentheses: -H takes hex,
    // giving 0x1BA01477, and -P08 fills slot 8.
    o = Parsed("-G00(\"STM32F103RC\") -H00(1BA01477) -D00(-1) -P08(1F)");
    EXPECT_EQ(o.chips[0].name, "STM32F103RC");
    EXPECT_EQ(o.chips[0].idcode, 0x1BA01477u);
    EXPECT_EQ(o.chips[0].type, 0u);  // a "-" met before "(" gives 0
    EXPECT_EQ(o.chips[8].p, 0x1Fu);

    // Number bases differ by switch: -TC72000000 is read as decimal 72000000, while -AB20001000
    // and -AS1000 are read as hex 0x20001000 and 0x1000.
    o = Parsed("- wl2 -TC72000000 -WI\"STM32F103RC\" -X9 -AB20001000 -AS1000");
    EXPECT_EQ(o.functionSelect, 2u);  // blanks after "-" and lower case letters
    EXPECT_EQ(o.coreClock, 72000000u);
    EXPECT_EQ(o.device, "STM32F103RC");
    EXPECT_EQ(o.ramStart, 0x20001000u);
    EXPECT_EQ(o.ramSize, 0x1000u);
}

TEST(OptionString, TraceDividerIsStoredPlusOneAndWrittenBack) {
    // "8008" is read as hex 0x8008 and stored plus one as 0x8009. Writing subtracts the one again,
    // giving " -TDS8008 ".
    auto o = Parsed("-TDS8008");
    EXPECT_EQ(o.traceDS, 0x8009u);
    EXPECT_NE(WriteOptionString(o).find(" -TDS8008 "), std::string::npos);
}

// Each case pairs an out-of-range switch with the value RangeCheck puts in its place, e.g. -TC999
// becomes 8000000. The last case shows that the check on one field depends on another: with -WJ2,
// a clock index of 3 comes out as 6.
TEST(OptionString, RangeChecksReplaceOutOfRangeValues) {
    struct Case {
        const char* text;
        std::uint32_t DriverOptions::*field;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"-WJ7", &DriverOptions::port, 1},
        {"-WL4", &DriverOptions::functionSelect, 0},
        {"-WC7", &DriverOptions::voltageIndex, 4},
        {"-WD13", &DriverOptions::clockIndex, 7},
        {"-WE5", &DriverOptions::endian, 1},
        {"-WO8", &DriverOptions::powerIndex, 0},
        {"-WN3", &DriverOptions::connect, 0},
        {"-WT6", &DriverOptions::reset, 0},
        {"-TC999", &DriverOptions::coreClock, 8000000},
        {"-TP6", &DriverOptions::traceP, 4},
        {"-TDT4", &DriverOptions::traceDT, 0},
        {"-TDC20", &DriverOptions::traceDC, 31},
        {"-WJ2 -WD3", &DriverOptions::clockIndex, 6},
    };
    // The pointer to member lets one loop check a different field per case, and the streamed text
    // names the failing case.
    for (const auto& c : cases) EXPECT_EQ(Parsed(c.text).*c.field, c.expected) << c.text;
}

TEST(OptionString, WriteThenReadGivesTheSameOptions) {
    // RangeCheck runs before writing, so o already holds what a parse would keep, and equality
    // after the round trip is a fair check.
    DriverOptions o;
    o.U = "user";
    o.chips[2] = {"STM32F103RC", 0x1BA01477, 147, 5};
    o.algorithms[0] = {"Flash", "STM32F10x_512.FLM", 0, 0x08000000, 0x40000, 0};
    o.device = "STM32F103RC";
    o.vendor = "STMicroelectronics";
    o.coreType = 147;
    o.firmwareVersion = 0x0200;
    RangeCheck(o);
    std::string text = WriteOptionString(o);
    DriverOptions back;
    ParseOptionString(text, back);
    EXPECT_EQ(back, o) << text;
    // rfind with position 0 only matches at the start, so this checks the text's opening switches.
    // These are the O and F defaults first, each switch preceded by a blank.
    EXPECT_EQ(text.rfind(" -O32768 -F7 -U\"user\" -C0 -B\"\" -G02(\"STM32F103RC\") -H02(1BA01477)", 0), 0u) << text;
}

// 1023 usable bytes plus 16 guard bytes of '#'. The two 700-byte values cannot both fit, and the
// guards must stay untouched.
TEST(OptionString, TheHostBufferIsNeverOverrun) {
    DriverOptions o;
    o.U = std::string(700, 'u');
    o.B = std::string(700, 'b');
    std::vector<char> buffer(1023 + 16, '#');
    WriteOptionBuffer(o, buffer.data(), 1023);
    EXPECT_EQ(buffer[1022], '\0');
    for (std::size_t i = 1023; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
    std::string written(buffer.data());
    EXPECT_LE(written.size(), 1022u);
    // Only whole switches: what is there reads back to what was written.
    DriverOptions back;
    // The cut falls between switches, so U reads back whole and B, which did not fit, is absent
    // rather than truncated.
    ParseOptionString(written, back);
    EXPECT_EQ(back.U, o.U);
    EXPECT_TRUE(back.B.empty());
}

TEST(Project, FlashDriverLineGivesSlotPathAndFile) {
    // The lines mix \r\n and \n endings. The RAM values expected below match -FD20000000 and
    // -FC1000, not the IRAM size of 0xC000.
    const char* text =
        "<Project>\n<Targets>\n<Target>\n<TargetOption>\n<TargetCommonOption>\n"
        "<Device>STM32F103RC</Device>\r\n<Vendor>STMicroelectronics</Vendor>\n"
        "<PackID>Keil.STM32F1xx_DFP.2.3.0</PackID>\n"
        "<Cpu>IRAM(0x20000000,0xC000) IROM(0x08000000,0x40000) CPUTYPE(\"Cortex-M3\") CLOCK(72000000)</Cpu>\n"
        "<FlashDriverDll>UL2CM3(-S0 -C0 -P0 -FD20000000 -FC1000 -FN1 -FF0STM32F10x_512 -FS08000000 -FL040000 "
        "-FP0($$Device:STM32F103RC$Flash\\STM32F10x_512.FLM))</FlashDriverDll>\n";
    auto p = ParseProjectText(text);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->device, "STM32F103RC");
    EXPECT_EQ(p->vendor, "STMicroelectronics");
    EXPECT_EQ(p->cpu, "Cortex-M3");
    EXPECT_EQ(p->clock, 72000000u);
    EXPECT_EQ(p->ramStart.value_or(0), 0x20000000u);
    EXPECT_EQ(p->ramSize.value_or(0), 0x1000u);
    EXPECT_EQ(p->algorithms[0].packPath, "Flash");
    EXPECT_EQ(p->algorithms[0].fileName, "STM32F10x_512.FLM");
    EXPECT_EQ(p->algorithms[0].start, 0x08000000u);
    EXPECT_EQ(p->algorithms[0].size, 0x40000u);

    // A text holding only a device under Targets and Target yields no project.
    EXPECT_FALSE(ParseProjectText("<Targets>\n<Target>\n<Device>X</Device>\n"));
}

class ProjectLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // A minimal project file. The tests reach it through a .dep file name in the same
        // temporary folder.
        std::ofstream(dir.path() / "Demo.uvprojx")
            << "<Targets>\n<Target>\n<TargetOption>\n<TargetCommonOption>\n<Device>STM32F103RC</Device>\n"
               "<Vendor>STMicroelectronics</Vendor>\n<PackID>Keil.STM32F1xx_DFP.2.3.0</PackID>\n"
               "<Cpu>CPUTYPE(\"Cortex-M3\") CLOCK(72000000)</Cpu>\n"
               "<FlashDriverDll>-FF0STM32F10x_512 -FS08000000 -FL040000</FlashDriverDll>\n";
    }
    quillon::testing::TempDir dir;
};

TEST_F(ProjectLoad, ProjectNewerReplacesTheOptionString) {
    auto base = SettingsProjectBase((dir.path() / "Demo_Target 1.dep").string());
    ASSERT_TRUE(base);
    DriverOptions o;
    // The option string names a different device, so the project's values replace it: O becomes
    // 0x8000 instead of 4 and functionSelect 0 instead of 2. algorithmDir is derived from the
    // driver's path, /opt/Keil/ARM/BIN/QUILL_ARM.so giving /opt/Keil/ARM/Flash.
    LoadOptions(o, base, "/opt/Keil/ARM/BIN/QUILL_ARM.so", "-O4 -WI\"STM32F100C4\" -WL2 -WT3 -WB0");
    EXPECT_EQ(o.device, "STM32F103RC");
    EXPECT_EQ(o.O, 0x8000u);  // defaults plus the project
    EXPECT_EQ(o.functionSelect, 0u);
    EXPECT_EQ(o.resetType, 1u);  // STMicroelectronics, from the device table
    EXPECT_EQ(o.reset, 3u);      // the user's reset mode is not the device's
    EXPECT_EQ(o.coreClock, 72000000u);
    EXPECT_EQ(o.algorithms[0].fileName, "STM32F10x_512.FLM");
    EXPECT_EQ(o.algorithmDir, "/opt/Keil/ARM/Flash");

    // The same device in the option string: the string's settings stand.
    DriverOptions kept;
    std::string same = WriteOptionString(o);
    // Parsing into the existing o only adds -WL2, so the rewritten string names the project's
    // device and differs only in that switch. Loading again therefore keeps functionSelect 2.
    ParseOptionString(" -WL2", o);
    LoadOptions(kept, base, "/opt/Keil/ARM/BIN/QUILL_ARM.so", WriteOptionString(o));
    EXPECT_EQ(kept.functionSelect, 2u);
    EXPECT_EQ(kept.reset, 3u);
    EXPECT_EQ(kept.resetType, 1u);
}

TEST_F(ProjectLoad, WithoutAProjectTheOptionStringDecides) {
    DriverOptions o;
    // With no project, the string alone decides, but -WL9 is still out of range and becomes 0.
    LoadOptions(o, std::nullopt, "", "-O32768 -F7 -WL9");
    EXPECT_EQ(o.O, 0x8000u);
    EXPECT_EQ(o.F, 7u);
    EXPECT_EQ(o.functionSelect, 0u);
    // The last folder and the file extension are dropped: ...\Demo\Objects\Demo.axf gives
    // ...\Demo\Demo.
    EXPECT_EQ(OutputProjectBase("C:\\Work\\Demo\\Objects\\Demo.axf"), "C:\\Work\\Demo\\Demo");
}

TEST(DeviceTable, MatchesVendorAndPrefixWithoutCase) {
    // 165 entries. Vendor and device match without regard to case, e.g. "stm32f103rc" still finds
    // resetType 1. An entry can hold 0, which differs from no entry at all, as with "R7FA" and
    // "STM32H7".
    EXPECT_EQ(DeviceTableSize(), 165u);
    EXPECT_EQ(DeviceResetType("STMicroelectronics", "stm32f103rc"), 1);
    EXPECT_EQ(DeviceResetType("infineon", "XMC4500"), 5);
    EXPECT_EQ(DeviceResetType("NXP", "LPC4370:Cortex-M0 Sub"), 0);
    EXPECT_FALSE(DeviceResetType("Renesas", "R7FA"));
    EXPECT_FALSE(DeviceResetType("STMicroelectronics", "STM32H7"));
    // Core names are matched without regard to case: "cortex-m4" gives 148.
    EXPECT_EQ(CoreTypeOfName("cortex-m4"), 148);
    EXPECT_EQ(CoreTypeOfName("ARM11"), 192);
}

TEST(Folders, FromTheHostCommandLineAndTheDriverPath) {
    // The quotes are stripped and the host program's folder is replaced by its parent plus ARM,
    // BIN and a trailing separator. The separator style follows the input: backslashes for the
    // first line, slashes for the second.
    EXPECT_EQ(ArmBinFolderFromCommandLine("\"C:\\Keil\\UV4\\UV4.exe\" -d project"), "C:\\Keil\\ARM\\BIN\\");
    EXPECT_EQ(ArmBinFolderFromCommandLine("/opt/keil/uv4/quill-host script"), "/opt/keil/ARM/BIN/");
    // arm is two folders above the driver file and root is one folder above arm.
    auto f = DeriveFolders("C:\\Keil\\ARM\\BIN\\QUILL_ARM.dll");
    EXPECT_EQ(f.arm, "C:\\Keil\\ARM");
    EXPECT_EQ(f.root, "C:\\Keil");
}

TEST(DriverText, BothLanguagesAndTheUnknownNumber) {
    EXPECT_EQ(DriverText(8, Language::English), "Communcation error");
    EXPECT_EQ(DriverText(8, Language::Chinese), "通信错");
    EXPECT_EQ(DriverText(5, Language::Chinese), "未找到 QUILLON 仿真器");
    // A number with no text gives a fixed fallback in each language.
    EXPECT_EQ(DriverText(999, Language::English), "undefined error");
    EXPECT_EQ(DriverText(999, Language::Chinese), "内部错误: 未定义错误");
}

}  // namespace
}  // namespace quillon::arm
