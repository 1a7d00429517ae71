/*
 * Tests PanelModel's peripheral selection and element dialogs, with each test starting from
 * ResetPanel's defaults. The device tests check the refusal texts for conflicting devices and for
 * lines a key holds. They also check which owner code IoOwner records for each line, and how
 * RefreshDevices reapplies a selection read from a file. The dialog tests go through DialogRecord
 * and ApplyElementDialog as a user would, checking which lines a key claims or gives back and how
 * non-key records are copied.
 */
#include <gtest/gtest.h>

#include "workbench/panel/panel_model.h"

namespace quillon::panel {
namespace {

using Messages = std::vector<std::string>;

// These texts are compared byte for byte with what DevSelect and RefreshDevices return. The table
// in ConflictingSelectionsAreRefusedWithTheGroupMessage shows that the text depends on the device
// being selected. The AD devices and EEPROMs get kAd, a DAC gets kDa, VGA gets kVga and PS2 gets
// kPs2.
const std::string kAd = "并行AD, 串行AD, 93C, 24C 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";
const std::string kDa = "并行DA, 串行DA, VGA, PS2 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";
const std::string kVga = "并行DA, 串行DA, VGA 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";
const std::string kPs2 = "并行DA, PS2 使用相同的IO脚。\r\n你不能同时使用它们, 请先关闭不用的器件";

class PanelFixture : public ::testing::Test {
protected:
    // ResetPanel replaces the constructor's creation values with the new-mode defaults, so every
    // test starts from those.
    void SetUp() override { m.ResetPanel(); }

    // A key set up through its dialog, as the user would.
    Messages SetKey(int index, uint8_t kind, std::array<uint8_t, 4> pins) {
        // Starting from DialogRecord mirrors the dialog, since foreign kinds and out-of-range pins
        // are already cleared. Only the first four pins are set, stored as IO n + 1, so 10 means
        // IO9.
        PanelElement e = m.DialogRecord(index);
        e.Kind = kind;
        for (int j = 0; j < 4; ++j) e.Pins[j] = pins[j];
        return m.ApplyElementDialog(index, e);
    }

    // Counts the lines IoOwner gives to one owner code: a key index 41 … 54 or a device code 55 …
    // 58.
    int OwnersOf(uint8_t owner) const {
        return static_cast<int>(std::count(m.IoOwner.begin(), m.IoOwner.end(), owner));
    }

    PanelModel m;
};

// --- peripheral devices ---

TEST_F(PanelFixture, ParallelAdcRefusedWhereKeyTwoDrivesIo9) {
    // K2 (index 43) rises on IO9, which lies in group 1 (IO8 … IO15) that the parallel ADC needs.
    ASSERT_TRUE(SetKey(kFirstKey + 2, KeyRising, {10, 0, 0, 0}).empty());  // IO9
    EXPECT_EQ(m.DevSelect(DevParallelAdc, true), Messages{"IO9被KEY2占用"});
    EXPECT_FALSE(m.DeviceSelected(DevParallelAdc));
    EXPECT_EQ(m.IoOwner[9], kFirstKey + 2);
    EXPECT_EQ(OwnersOf(kOwnerParallelAdc), 0);
    EXPECT_FALSE(m.ClaimRefused);
}

TEST_F(PanelFixture, ConflictingSelectionsAreRefusedWithTheGroupMessage) {
    struct Case {
        int first;
        int then;
        const std::string* message;
    };
    // Each row selects first, then then, and expects the text for the device being selected. For
    // example, VGA after the parallel DAC gets kVga, but the parallel DAC after PS2 gets kDa.
    const Case cases[] = {
        {DevVga, DevSerialDac, &kDa},         {DevSerialAdc, DevSpiEeprom, &kAd},   {DevI2cEeprom, DevSpiEeprom, &kAd},
        {DevSpiEeprom, DevParallelAdc, &kAd}, {DevParallelAdc, DevI2cEeprom, &kAd}, {DevPs2, DevParallelDac, &kDa},
        {DevParallelDac, DevVga, &kVga},      {DevSerialDac, DevVga, &kVga},        {DevParallelDac, DevPs2, &kPs2},
    };
    for (const Case& c : cases) {
        // Each case uses its own model, so devices selected by earlier cases cannot cause or hide
        // a refusal.
        PanelModel fresh;
        fresh.ResetPanel();
        ASSERT_TRUE(fresh.DevSelect(c.first, true).empty()) << c.first;
        auto owners = fresh.IoOwner;
        EXPECT_EQ(fresh.DevSelect(c.then, true), Messages{*c.message}) << c.first << " then " << c.then;
        EXPECT_FALSE(fresh.DeviceSelected(c.then));
        EXPECT_TRUE(fresh.DeviceSelected(c.first));
        // Comparing the whole IoOwner array shows that a refused selection neither takes nor
        // releases any line.
        EXPECT_EQ(fresh.IoOwner, owners) << "the first device keeps its lines";
    }
}

// VGA and PS2 are accepted together in both orders, although each is refused beside the parallel
// DAC.
TEST_F(PanelFixture, Ps2AndVgaMayShareTheBox) {
    EXPECT_TRUE(m.DevSelect(DevPs2, true).empty());
    EXPECT_TRUE(m.DevSelect(DevVga, true).empty());
    PanelModel other;
    other.ResetPanel();
    EXPECT_TRUE(other.DevSelect(DevVga, true).empty());
    EXPECT_TRUE(other.DevSelect(DevPs2, true).empty());
    EXPECT_TRUE(other.DeviceSelected(DevPs2));
}

TEST_F(PanelFixture, ClaimingDevicesTakeAndGiveBackTheirLines) {
    ASSERT_TRUE(m.DevSelect(DevParallelDac, true).empty());
    // The DAC's data group 2 covers IO16 … IO23, and each of these lines must carry the parallel
    // DAC's owner code.
    for (int io = 16; io <= 23; ++io) EXPECT_EQ(m.IoOwner[io], kOwnerParallelDac);
    EXPECT_EQ(m.DeviceFlags, 1u << DevParallelDac);
    m.DevSelect(DevParallelDac, false);
    EXPECT_EQ(OwnersOf(kOwnerParallelDac), 0);

    ASSERT_TRUE(m.DevSelect(DevSerialDac, true).empty());
    // The serial DAC's table lists IO16 … IO19, so it claims four lines and IO20 stays free.
    EXPECT_EQ(OwnersOf(kOwnerSerialDac), 4);
    EXPECT_EQ(m.IoOwner[20], 0);
    ASSERT_TRUE(m.DevSelect(DevSpeaker, true).empty());
    EXPECT_EQ(m.DeviceFlags, (1u << DevSerialDac) | (1u << DevSpeaker));
}

TEST_F(PanelFixture, ARefusedDeviceDoesNotKeepAnotherDeviceFromReleasingItsLines) {
    ASSERT_TRUE(m.DevSelect(DevParallelAdc, true).empty());
    // The SPI EEPROM is refused because of the AD conflict. Deselecting the already selected
    // parallel ADC afterwards must still free its eight lines.
    EXPECT_EQ(m.DevSelect(DevSpiEeprom, true), Messages{kAd});
    m.DevSelect(DevParallelAdc, false);
    EXPECT_EQ(OwnersOf(kOwnerParallelAdc), 0) << "IO8 … IO15 must be free again";
}

TEST_F(PanelFixture, RefreshDevicesReappliesALoadedSelectionInWindowOrder) {
    // K5 (index 46) toggles on pin 18, which is IO17 and one of the serial DAC's lines.
    ASSERT_TRUE(SetKey(kFirstKey + 5, KeyToggle, {18, 0, 0, 0}).empty());  // IO17
    // As read from a file: bits that no control sets, two AD devices, a
    // serial DAC whose lines a key drives.
    m.DeviceFlags =
        (1u << 0) | (1u << 13) | (1u << DevParallelAdc) | (1u << DevSerialAdc) | (1u << DevSerialDac) | (1u << DevUart);
    Messages msgs = m.RefreshDevices();
    // Devices are checked in window order, so the parallel ADC comes before the serial ADC and the
    // serial ADC meets the AD conflict. The serial DAC then finds IO17 held by KEY5. Both of these
    // are dropped from DeviceFlags, while the UART stays.
    EXPECT_EQ(msgs, (Messages{kAd, "IO17被KEY5占用"}));
    EXPECT_EQ(m.DeviceFlags, (1u << 0) | (1u << 13) | (1u << DevParallelAdc) | (1u << DevUart));
    // The surviving parallel ADC claims group 1 again: eight lines.
    EXPECT_EQ(OwnersOf(kOwnerParallelAdc), 8);
    EXPECT_EQ(m.IoOwner[17], kFirstKey + 5);
    // Running it again changes nothing.
    EXPECT_TRUE(m.RefreshDevices().empty());
    // On a second run nothing conflicts, and the parallel ADC's lines are not counted twice.
    EXPECT_EQ(OwnersOf(kOwnerParallelAdc), 8);
}

// --- element dialogs ---

TEST_F(PanelFixture, KeyDialogRefusesALineADeviceClaims) {
    ASSERT_TRUE(m.DevSelect(DevParallelDac, true).empty());
    // K4 on IO16 is refused because the parallel DAC owns IO16, so the stored pin stays 0.
    EXPECT_EQ(SetKey(kFirstKey + 4, KeyRising, {17, 0, 0, 0}), Messages{"IO16被PDAC占用"});
    EXPECT_EQ(m.Element(kFirstKey + 4).Pins[0], 0);
    EXPECT_EQ(m.IoOwner[16], kOwnerParallelDac);
}

TEST_F(PanelFixture, CounterKeyRowsOnTheSameLine) {
    // IO3, IO3, IO4, IO5
    EXPECT_EQ(SetKey(kFirstKey, KeyCounter, {4, 4, 5, 6}), Messages{"Bit3 和 Bit2 使用相同的 IO3"});
    const PanelElement& k = m.Element(kFirstKey);
    // Only the repeated first row is cleared. The other three rows keep their pins and own IO3,
    // IO4 and IO5.
    EXPECT_EQ(k.Pins[0], 0);
    EXPECT_EQ(k.Pins[1], 4);
    EXPECT_EQ(k.Pins[2], 5);
    EXPECT_EQ(k.Pins[3], 6);
    for (int io = 3; io <= 5; ++io) EXPECT_EQ(m.IoOwner[io], kFirstKey) << io;
    EXPECT_EQ(OwnersOf(kFirstKey), 3);
}

TEST_F(PanelFixture, KeyOnALineAnotherKeyDrives) {
    ASSERT_TRUE(SetKey(kFirstKey, KeyRising, {6, 0, 0, 0}).empty());  // K0 on IO5
    // K1 may not take IO5 while K0 drives it, and K0 keeps the line.
    EXPECT_EQ(SetKey(kFirstKey + 1, KeyToggle, {6, 0, 0, 0}), Messages{"IO5被KEY0占用"});
    EXPECT_EQ(m.Element(kFirstKey + 1).Pins[0], 0);
    EXPECT_EQ(m.IoOwner[5], kFirstKey);
    // A key may be re-applied on its own line.
    EXPECT_TRUE(SetKey(kFirstKey, KeyFalling, {6, 0, 0, 0}).empty());
    EXPECT_EQ(m.IoOwner[5], kFirstKey);
}

TEST_F(PanelFixture, ClockKeysAlwaysUseTheirClockLine) {
    // Whatever pin the dialog offers, CLK1 stores pin 2 (IO1) and CLK0 stores pin 1 (IO0). IO17
    // stays free.
    EXPECT_TRUE(SetKey(kClk1Key, KeyToggle, {18, 0, 0, 0}).empty());
    EXPECT_EQ(m.Element(kClk1Key).Pins[0], 2);
    EXPECT_EQ(m.IoOwner[1], kClk1Key);
    EXPECT_EQ(m.IoOwner[17], 0);
    EXPECT_TRUE(SetKey(kClk0Key, KeyRising, {0, 0, 0, 0}).empty());
    EXPECT_EQ(m.Element(kClk0Key).Pins[0], 1);
    EXPECT_EQ(m.IoOwner[0], kClk0Key);
    // Clock keys have no counter type.
    SetKey(kClk0Key, KeyCounter, {1, 0, 0, 0});
    EXPECT_EQ(m.Element(kClk0Key).Kind, KeyOff);
    EXPECT_EQ(m.IoOwner[0], 0);
}

TEST_F(PanelFixture, ChangingAKeyGivesBackEveryLineItNoLongerUses) {
    // K7 as a counter on pins 31 … 34 owns IO30 … IO33.
    ASSERT_TRUE(SetKey(kFirstKey + 7, KeyCounter, {31, 32, 33, 34}).empty());
    EXPECT_EQ(OwnersOf(kFirstKey + 7), 4);
    // Down to one line: the three other rows keep their list values but the
    // lines are free for other keys and devices.
    ASSERT_TRUE(SetKey(kFirstKey + 7, KeyRising, {31, 32, 33, 34}).empty());
    EXPECT_EQ(OwnersOf(kFirstKey + 7), 1);
    EXPECT_EQ(m.IoOwner[30], kFirstKey + 7);
    EXPECT_TRUE(SetKey(kFirstKey + 8, KeyRising, {32, 0, 0, 0}).empty());

    // Reordering the rows of a counter keeps all its lines.
    ASSERT_TRUE(SetKey(kFirstKey + 6, KeyCounter, {41, 42, 43, 44}).empty());
    // The same four lines in another order stay owned. A count below four would mean a line was
    // lost between release and claim.
    ASSERT_TRUE(SetKey(kFirstKey + 6, KeyCounter, {42, 41, 44, 43}).empty());
    EXPECT_EQ(OwnersOf(kFirstKey + 6), 4);
}

TEST_F(PanelFixture, SwitchingAKeyOffReleasesOnlyItsOwnLines) {
    ASSERT_TRUE(SetKey(kFirstKey, KeyRising, {6, 0, 0, 0}).empty());       // K0 on IO5
    EXPECT_FALSE(SetKey(kFirstKey + 1, KeyRising, {6, 0, 0, 0}).empty());  // refused
    // K1 is switched off with a stale IO5 it never owned, and that line must stay with K0.
    ASSERT_TRUE(SetKey(kFirstKey + 1, KeyOff, {6, 0, 0, 0}).empty());      // stale list value
    EXPECT_EQ(m.IoOwner[5], kFirstKey);
    ASSERT_TRUE(SetKey(kFirstKey, KeyOff, {6, 0, 0, 0}).empty());
    EXPECT_EQ(m.IoOwner[5], 0);
}

TEST_F(PanelFixture, NonKeyDialogsCopyTheRecordAndTakeNoLines) {
    // LED 15 in row G is wired to IO9 with colour 2. Its 12-byte GBK name is cut to 10 bytes,
    // which is five characters.
    PanelElement led = m.DialogRecord(15);
    led.Kind = LedIo;
    led.Pins[0] = 10;
    led.Color = 2;
    led.Name = "进位输出信号";  // 12 GBK bytes
    EXPECT_TRUE(m.ApplyElementDialog(15, led).empty());
    EXPECT_EQ(m.Element(15).Kind, LedIo);
    EXPECT_EQ(m.Element(15).Color, 2);
    EXPECT_EQ(m.Element(15).Name, "进位输出信");
    // LEDs take no lines, so IO9 stays unowned.
    EXPECT_EQ(m.IoOwner[9], 0);
}

TEST_F(PanelFixture, DialogsStartFromASafeRecordAndSomeElementsHaveNone) {
    PanelElement& k = m.Element(kFirstKey + 9);
    // Key 50 is given an LED kind and a pin of 200. DialogRecord shows KeyOff, clears the pin
    // beyond kMaxPin to 0 and keeps pin 48 (IO47).
    k.Kind = LedIo;  // a kind the key dialog does not offer
    k.Pins = {200, 48, 0, 0, 0, 0, 0, 0};
    PanelElement shown = m.DialogRecord(kFirstKey + 9);
    EXPECT_EQ(shown.Kind, KeyOff);
    EXPECT_EQ(shown.Pins[0], 0);
    EXPECT_EQ(shown.Pins[1], 48);
    // The RESET key is not offered KeyCounter, so the dialog shows KeyOff.
    m.Element(kResetKey).Kind = KeyCounter;
    EXPECT_EQ(m.DialogRecord(kResetKey).Kind, KeyOff);

    PanelElement modeKey = m.Element(kModeKey);
    PanelElement changed = modeKey;
    changed.Kind = KeyRising;
    changed.Pins[0] = 5;
    // The MODE key's record is left exactly as it was, and the call still returns no message.
    EXPECT_TRUE(m.ApplyElementDialog(kModeKey, changed).empty());
    EXPECT_EQ(m.Element(kModeKey), modeKey);
    // The CLK1 indicator accepts the record but ends up with LedIo rather than the key kind it was
    // offered.
    EXPECT_TRUE(m.ApplyElementDialog(kClk1Led, changed).empty());
    EXPECT_EQ(m.Element(kClk1Led).Kind, LedIo);
}

}  // namespace
}  // namespace quillon::panel
