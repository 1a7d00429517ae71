// What the settings dialog shows and stores, without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "armdriver/settings_model.h"
#include "testing/pty_peer.h"

namespace quillon::arm {
namespace {

// The cases show the expected form: the high byte in hex without leading zeros, a dot, then the
// low byte as two hex digits. For example, 0x1A05 gives V1A.05 and 256 = 0x0100 gives V1.00.
TEST(SettingsModel, VersionTexts) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0110, "V1.10"}, {0x1A05, "V1A.05"}, {256, "V1.00"}, {0x0099, "V0.99"}, {0xFFFF, "VFF.FF"}};
    for (auto [v, text] : cases) EXPECT_EQ(VersionText(v), text) << v;
}

// Leading blanks are accepted but a trailing blank is not. Both prefix cases and both digit cases
// are accepted. A bare prefix, a stray letter, a sign or 4294967296 = 2^32, which is one past the
// 32-bit range, all give no value.
TEST(SettingsModel, NumbersAsTyped) {
    EXPECT_EQ(ParseNumberText("  0x20001000"), 0x20001000u);
    EXPECT_EQ(ParseNumberText("4096"), 4096u);
    EXPECT_EQ(ParseNumberText("0XfF"), 0xFFu);
    for (const char* bad : {"", "0x", "12z", "0x1G", "-1", "4294967296", " 1 "})
        EXPECT_FALSE(ParseNumberText(bad)) << bad;
}

// O = 0x8005 and F = 0x19 are read into the dialog's check boxes and radio. Applying them
// unchanged must write the same words back.
TEST(SettingsModel, ChoicesAndOptionBitsBothWays) {
    DriverOptions o;
    o.O = 0x8000 | 4 | 1;
    o.F = 0x11 | 8;
    DialogChoices c = ChoicesOf(o);
    EXPECT_TRUE(c.automatic && c.cacheMemory && c.verifyDownload && c.resetAndRun);
    EXPECT_FALSE(c.cacheCode || c.softwareBreakpoints || c.program || c.verify);
    EXPECT_EQ(c.erase, DialogChoices::FullChip);
    // A nonzero functionSelect is set here so the test can see that ApplyChoices resets it to 0,
    // together with traceOptions.
    o.functionSelect = 2;
    ApplyChoices(o, c);
    EXPECT_EQ(o.O, 0x8005u);
    EXPECT_EQ(o.F, 0x19u);
    EXPECT_EQ(o.traceOptions, 0u);
    EXPECT_EQ(o.functionSelect, 0u);
    // With bit 0 alone, the erase radio shows sector erase.
    o.F = 1;
    EXPECT_EQ(ChoicesOf(o).erase, DialogChoices::Sector);
    o.F = 0x10;  // bit 4 alone: the erase radio shows full chip, apply writes 0x11
    EXPECT_EQ(ChoicesOf(o).erase, DialogChoices::FullChip);
}

// Every input value differs from its expected result. This shows that ForceDialogSettings
// overwrites the seven fields with fixed values rather than clamping them.
TEST(SettingsModel, TheSevenSettingsEveryOpeningStartsFrom) {
    DriverOptions o;
    o.voltageIndex = 6;
    o.clockIndex = 2;
    o.powerIndex = 7;
    o.port = 2;
    o.connect = 2;
    o.reset = 5;
    o.functionSelect = 3;
    o.endian = 1;
    // The expected order is voltage 4, clock 6, power 4, port 1, and connect, reset and function
    // select 0.
    ForceDialogSettings(o);
    EXPECT_EQ(std::tie(o.voltageIndex, o.clockIndex, o.powerIndex, o.port, o.connect, o.reset, o.functionSelect),
              std::make_tuple(4u, 6u, 4u, 1u, 0u, 0u, 0u));
    EXPECT_EQ(o.endian, 1u);  // not one of the seven
}

// The table expects the device name from the IDCODE. 0x6BA02477 names SW-DP or JTAG-DP depending
// on port 1 or 0, and an unlisted IDCODE gives the fixed unknown text. The device type and
// coreType are expected from the CPUID. An id of -1 expects "No chip found" with empty name and
// type.
TEST(SettingsModel, ChipInformationAfterAConnect) {
    struct Case {
        std::int64_t id;
        std::uint32_t cpuid;
        std::uint32_t port;
        const char* idcode;
        const char* name;
        const char* type;
        std::uint32_t coreType;
    };
    const Case cases[] = {
        {0x2BA01477, 0x410FC241, 1, "0x2BA01477", "Cortex-M4", "Cortex-M4", 148},
        {0x2BB11477, 0x410CC200, 1, "0x2BB11477", "Cortex-M0", "Cortex-M0", 144},  // version bits cleared
        {0x6BA02477, 0x410FC241, 1, "0x6BA02477", "ARM CoreSight SW-DP", "Cortex-M4", 148},
        {0x6BA02477, 0x410CC200, 0, "0x6BA02477", "ARM CoreSight JTAG-DP", "Cortex-M0", 144},
        {0x6BA02477, 0x410CC211, 1, "0x6BA02477", "ARM CoreSight SW-DP", "Cortex-M1", 145},
        {0x12345678, 0x410FC241, 1, "0x12345678", "UNKONW CHIP", "Cortex-M3", 147},
        {-1, 0, 1, "No chip found", "", "", 0},
    };
    for (const auto& c : cases) {
        DriverOptions o;
        o.port = c.port;
        o.firmwareVersion = 0x0110;
        o.softwareVersion = 256;
        o.vendor = "STMicroelectronics";
        o.device = "STM32F103RC";
        auto info = IdentifyChip(o, c.id, c.cpuid, Language::English);
        EXPECT_EQ(info.serial, "QUILLON SWD V1.00");
        EXPECT_EQ(info.firmware, "V1.10");
        EXPECT_EQ(info.software, "V1.00");
        EXPECT_EQ(info.idcode, c.idcode) << c.idcode;
        EXPECT_EQ(info.deviceName, c.name) << c.idcode;
        EXPECT_EQ(info.deviceType, c.type) << c.idcode;
        EXPECT_EQ(o.coreType, c.coreType) << c.idcode;
        // resetType is checked only for a found chip, not for the -1 case.
        if (c.id > 0) {
            EXPECT_EQ(o.resetType, 1u);
        }
    }
    // Manual configuration keeps the configured name and type; no instrument shows only them.
    DriverOptions manual;
    // O = 0 with a filled chips[0] is the manual configuration. Its coreType 192 is expected to
    // show as ARM9, matching DeviceTypeOfText below.
    manual.O = 0;
    manual.chips[0] = {"MyChip", 0, 192, 0};
    auto info = IdentifyChip(manual, 0x1BA01477, 0x411FC231, Language::English);
    EXPECT_EQ(info.deviceName, "MyChip");
    EXPECT_EQ(info.deviceType, "ARM9");
    EXPECT_EQ(manual.coreType, 192u);
    // With zero id and CPUID, the serial and IDCODE texts are expected empty, while the manual
    // name still shows.
    info = IdentifyChip(manual, 0, 0, Language::Chinese);
    EXPECT_EQ(info.serial, "");
    EXPECT_EQ(info.idcode, "");
    EXPECT_EQ(info.deviceName, "MyChip");
    // A default-constructed options object with zero id is expected to leave the name empty.
    DriverOptions automatic;
    info = IdentifyChip(automatic, 0, 0, Language::English);
    EXPECT_EQ(info.deviceName, "");
}

// The match ignores letter case. Both ARM9 and ARM11 map to 192, and a text with no mapping gives
// 0.
TEST(SettingsModel, TypedDeviceTypes) {
    EXPECT_EQ(DeviceTypeOfText("arm11"), 192u);
    EXPECT_EQ(DeviceTypeOfText("ARM9"), 192u);
    EXPECT_EQ(DeviceTypeOfText("cortex-r4"), 154u);
    EXPECT_EQ(DeviceTypeOfText("Cortex-M7"), 0u);
}

// Builds ARM/Flash and a pack folder whose path follows the dotted packId. The expected list puts
// the directory's files first with an empty packPath and the pack's copy last with packPath
// "Flash".
TEST(SettingsModel, AlgorithmFilesOfTheDirectoryAndThePack) {
    namespace fs = std::filesystem;
    quillon::testing::TempDir root;
    fs::path corpus = fs::path(QUILLON_CORPUS_DIR) / "flm";
    fs::path flash = root.path() / "ARM" / "Flash";
    fs::path pack = root.path() / "ARM" / "Pack" / "Keil" / "STM32F1xx_DFP" / "2.3.0" / "Flash";
    fs::create_directories(flash);
    fs::create_directories(pack);
    for (const auto& e : fs::directory_iterator(corpus)) fs::copy_file(e.path(), flash / e.path().filename());
    fs::copy_file(corpus / "STM32F10x_128.FLM", pack / "STM32F10x_128.FLM");
    // Written with text that is not an algorithm so that the listing has to drop it.
    std::ofstream(flash / "BROKEN.FLM") << "not an algorithm";
    DriverOptions o;
    o.algorithmDir = flash.string();
    o.packId = "Keil.STM32F1xx_DFP.2.3.0";
    auto files = ListAlgorithmFiles(o, Language::English);
    ASSERT_EQ(files.size(), 5u);  // the broken file is left out
    EXPECT_EQ(files[0].fileName, "STM32F10x_128.FLM");
    EXPECT_EQ(files[0].packPath, "");
    EXPECT_EQ(files[3].fileName, "STM32F4xx_2048.FLM");
    EXPECT_EQ(files[3].type, "On-chip Flash");
    EXPECT_EQ(files[4].packPath, "Flash");
    for (const auto& f : files) EXPECT_FALSE(f.description.empty()) << f.fileName;

    // Appended after the last row; a slot read back from its pack shows the device's name.
    auto slot = AddAlgorithm(o, files[4]);
    ASSERT_EQ(slot, 0u);
    auto rows = AlgorithmRows(o, Language::Chinese);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].description, files[4].description);
    EXPECT_EQ(rows[0].type, "片上闪存");
    // Slot 2 is filled directly, leaving slot 1 empty. The next AddAlgorithm returns 3, after the
    // last used slot, rather than filling slot 1.
    o.algorithms[2].fileName = "STM32F10x_512.FLM";
    EXPECT_EQ(AddAlgorithm(o, files[1]), 3u);
    // Removing slot 0 shifts every later slot down one: the old slot 2 becomes 1, the old slot 3
    // becomes 2, and slot 3 ends up free.
    RemoveAlgorithm(o, 0);
    EXPECT_EQ(o.algorithms[1].fileName, "STM32F10x_512.FLM");
    EXPECT_EQ(o.algorithms[2].fileName, files[1].fileName);
    EXPECT_FALSE(o.algorithms[3].InUse());
}

}  // namespace
}  // namespace quillon::arm
