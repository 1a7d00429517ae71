/*
 * Tests ParseModeText, which reads a line-based description into one ModeData per mode number, and
 * checks that the shipped description matches the shipped mode files. Element names such as K3,
 * S1, G4 and R4 map onto Elements indices, and IOn lines are stored as n + 1. Errors are single
 * strings beginning with the offending line number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "workbench/panel/experiments.h"
#include "workbench/panel/mode_text.h"

namespace quillon::panel {
namespace {

namespace fs = std::filesystem;

TEST(ModeText, DescribesElementsDevicesAndClocks) {
    std::map<int, ModeData> modes;
    // Clock 10KHz maps to index 6 and 1Hz to 10; "-" leaves a counter bit without a line, and text
    // after "#" is ignored.
    auto error = ParseModeText(
        "# a comment\n"
        "mode 3   free text\n"
        "clock0 10KHz\n"
        "clock1 1Hz   # trailing comment\n"
        "device padc\n"
        "K3 counter IO20 IO21 - IO23 name=cnt\n"
        "S1 hex IO8 IO9 IO10 IO11\n"
        "S2 seg IO24 IO25 IO26\n"
        "G4 io IO40 color=blue name=进位\n"
        "R4 key\n"
        "CLK1 toggle\n"
        "mode 4\n",
        modes);
    // The stream only dereferences error when the assertion fails, that is, when an error is
    // present.
    ASSERT_FALSE(error) << *error;
    ASSERT_EQ(modes.size(), 2u);
    const ModeData& m = modes.at(3);
    EXPECT_EQ(m.Clock0Index, 6);
    EXPECT_EQ(m.Clock1Index, 10);
    EXPECT_EQ(m.DeviceFlags, 1u << DevParallelAdc);
    const PanelElement& k3 = m.Elements[kFirstKey + 3 - 1];
    EXPECT_EQ(k3.Kind, KeyCounter);
    // IO20, IO21 and IO23 become 21, 22 and 24; the dash leaves 0.
    EXPECT_EQ(k3.Pins, (std::array<uint8_t, 8>{21, 22, 0, 24, 0, 0, 0, 0}));
    EXPECT_EQ(k3.Name, "cnt");
    EXPECT_EQ(m.Elements[1].Kind, DigitHex);
    EXPECT_EQ(m.Elements[1].Pins[3], 12);
    EXPECT_EQ(m.Elements[2].Pins, (std::array<uint8_t, 8>{25, 26, 27, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.Elements[14].Kind, LedIo);
    EXPECT_EQ(m.Elements[14].Color, 2);
    EXPECT_EQ(m.Elements[14].Name, "进位");
    // R4 is Elements[34], since R0 is element 31; "key" makes it follow its key.
    EXPECT_EQ(m.Elements[34].Kind, LedKey);
    EXPECT_EQ(m.Elements[kClk1Key - 1].Kind, KeyToggle);
    // CLK1 given no line keeps IO1, stored as 2.
    EXPECT_EQ(m.Elements[kClk1Key - 1].Pins[0], 2);
    // An empty block is the new-mode default.
    PanelModel reset;
    // A block with only a mode line must equal a freshly reset panel.
    reset.ResetPanel();
    EXPECT_EQ(modes.at(4).Elements, reset.PanelElements());
}

TEST(ModeText, RefusesWhatTheWorkbenchWouldRefuse) {
    struct Case {
        const char* text;
        const char* says;
    };
    // IO48 is refused because lines run IO0 to IO47; device lines are checked against lines
    // already owned by keys and by other devices.
    const Case cases[] = {
        {"K0 toggle IO2\n", "line 1: 'K0' before the first mode"},
        {"mode 27\n", "line 1: mode needs a number"},
        {"mode 1\nmode 1\n", "line 2: mode 1 is described twice"},
        {"mode 1\nX9 off\n", "line 2: unknown element"},
        {"mode 1\nK0 hex IO2\n", "line 2: 'hex' is not a kind of K0"},
        {"mode 1\nRESET counter IO2 IO3 IO4 IO5\n", "line 2: 'counter' is not a kind of RESET"},
        {"mode 1\nK0 toggle IO48\n", "line 2: 'IO48' is not a line"},
        {"mode 1\nK0 toggle\n", "line 2: toggle takes 1 line(s)"},
        {"mode 1\nK0 counter IO2 IO3\n", "line 2: counter takes 4 line(s)"},
        {"mode 1\nG0 io IO2 IO3\n", "line 2: too many lines for io"},
        {"mode 1\nK0 toggle IO5\nK1 rising IO5\n", "line 3: IO5被KEY0占用"},
        {"mode 1\nK0 counter IO3 IO3 IO4 IO5\n", "line 2: Bit3 和 Bit2 使用相同的 IO3"},
        {"mode 1\nK2 rising IO9\ndevice padc\n", "line 3: IO9被KEY2占用"},
        {"mode 1\ndevice vga\ndevice sdac\n", "line 3: 并行DA, 串行DA, VGA, PS2 使用相同的IO脚"},
        {"mode 1\ndevice radio\n", "line 2: unknown device"},
        {"mode 1\nclock0 2Hz\n", "line 2: clock0 needs one of"},
        {"mode 1\nG0 io IO2 color=pink\n", "line 2: colour is"},
        {"mode 1\nG0 io IO2 name=ABCDEFGHIJK\n", "line 2: name 'ABCDEFGHIJK' is longer"},
    };
    for (const Case& c : cases) {
        std::map<int, ModeData> modes;
        auto error = ParseModeText(c.text, modes);
        ASSERT_TRUE(error) << c.text;
        // rfind at position 0 checks that the error begins with the expected text.
        EXPECT_EQ(error->rfind(c.says, 0), 0u) << c.text << " gave: " << *error;
    }
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ShippedModes, AllTwentySixAreDescribedAndGenerated) {
    std::map<int, ModeData> modes;
    // The macros name the shipped description and mode folder, so this test compares real data
    // files.
    auto error = ParseModeText(ReadAll(QUILLON_PANEL_DESCRIPTION), modes);
    ASSERT_FALSE(error) << *error;
    ASSERT_EQ(modes.size(), 26u);

    for (int n = 1; n <= 26; ++n) {
        fs::path file = fs::path(QUILLON_PANEL_MODE_DIR) / ExperimentTable()[n - 1].ModeFile;
        ModeRead read = ReadModeFile(file);
        // ModeRead carries either a mode or an error text, shown when the read fails.
        ASSERT_TRUE(read.mode) << read.error;
        EXPECT_EQ(read.mode->Elements, modes.at(n).Elements) << file;
        EXPECT_EQ(read.mode->DeviceFlags, modes.at(n).DeviceFlags) << file;

        PanelModel m;
        LoadMode(m, *read.mode);
        // Owners must be rebuilt from the loaded keys before RefreshDevices can find clashes.
        m.RebuildKeyOwners();
        EXPECT_TRUE(m.RefreshDevices().empty()) << file;
        // Loading must neither drop nor add device flags.
        EXPECT_EQ(m.DeviceFlags, modes.at(n).DeviceFlags) << file;
    }

    // The full adder's wiring, which the simulated box's reference design
    // relies on: inputs on IO2 … IO4, sum and carry on IO24 and IO25.
    const ModeData& adder = modes.at(1);
    // Pins 3 and 5 are IO2 and IO4; elements 11 and 12, G0 and G1, sit on IO24 and IO25.
    EXPECT_EQ(adder.Elements[kFirstKey - 1].Pins[0], 3);
    EXPECT_EQ(adder.Elements[kFirstKey + 2 - 1].Pins[0], 5);
    EXPECT_EQ(adder.Elements[10].Kind, LedIo);
    EXPECT_EQ(adder.Elements[10].Pins[0], 25);
    EXPECT_EQ(adder.Elements[11].Pins[0], 26);
}

}  // namespace
}  // namespace quillon::panel
