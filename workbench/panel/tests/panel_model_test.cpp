/*
 * Tests PanelModel: the 250-byte image built for the box, the decoding of a BoxState into element
 * values, key presses, default tables, and the 23-byte element record with its GBK name. Image
 * tests fix byte offsets; box-state tests feed GroupInputs, KeyLevels and BoxKeyValues and read
 * back Value and KeyStates.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "workbench/panel/panel_model.h"

namespace quillon::panel {
namespace {

PanelModel ResetModel() {
    PanelModel m;
    m.ResetPanel();
    return m;
}

// Layout: byte 0 is 0x55, 1 and 2 the device word, 3 and 4 the clocks, 5–18 fourteen key types,
// 19–74 fourteen 4-byte key slots, 75–104 thirty LEDs, 105–108 indicators, 109–118 digit types,
// 119–198 ten 8-byte digit slots, then zeros.
TEST(PanelImage, ResetPanelGivesTheNewModeImageByteForByte) {
    PanelModel m = ResetModel();
    PanelImage expected{};
    expected[0] = 0x55;
    expected[1] = 0x80;
    expected[2] = 0;
    expected[3] = 10;
    expected[4] = 10;
    for (int i = 19; i <= 74; ++i) expected[i] = 0xFF;
    // Slot 10 starts at 19 + 10 × 4.
    expected[19 + 40] = 0x00;  // slot 10, CLK0
    expected[19 + 44] = 0x01;  // slot 11, CLK1
    for (int i = 75; i <= 104; ++i) expected[i] = 0xFF;
    expected[105] = 0x00;
    expected[106] = 0x01;
    expected[107] = 0xFF;
    expected[108] = 0xFF;
    for (int i = 119; i <= 198; ++i) expected[i] = 0xFF;
    EXPECT_EQ(m.BuildPanelImage(), expected);

    std::string line = ImageHexLine(m.BuildPanelImage());
    // Each of the 250 bytes takes two hex digits plus a space, except the last.
    EXPECT_EQ(line.size(), 250u * 3 - 1);
    EXPECT_EQ(line.substr(0, 15), "55 80 00 0A 0A ");
    // The tail past byte 198 stays zero.
    EXPECT_EQ(line.substr(line.size() - 2), "00");
}

TEST(PanelImage, HexDigitOnIo8To11FillsItsSlotLowestBitFirstAndReadsBack) {
    PanelModel m = ResetModel();
    PanelElement& s2 = m.Element(3);
    s2.Kind = DigitHex;
    s2.Pins = {9, 10, 11, 12, 0, 0, 0, 0};  // Bit 3 = IO8 … Bit 0 = IO11
    PanelImage img = m.BuildPanelImage();
    // S2 is digit slot 2, so its type byte is 109 + 2 and its slot starts at 119 + 2 × 8.
    EXPECT_EQ(img[109 + 2], 1);
    const uint8_t want[8] = {0x0B, 0x0A, 0x09, 0x08, 0xFF, 0xFF, 0xFF, 0xFF};
    // Pins[0] is Bit 3, so the slot is written reversed: IO11 first, IO8 fourth, then 0xFF for
    // unused bits.
    for (int b = 0; b < 8; ++b) EXPECT_EQ(img[119 + 16 + b], want[b]) << "slot byte " << b;

    BoxState st;
    st.GroupInputs[1] = 0x05;  // IO8 and IO10 high
    m.ApplyBoxState(st);
    // GroupInputs[1] covers IO8–IO15; 0x05 raises IO8 (Bit 3) and IO10 (Bit 1), giving 8 + 2 = 10.
    EXPECT_EQ(s2.Value, 10);
}

TEST(PanelImage, SegmentDigitUsesAllEightLinesInSegmentOrder) {
    PanelModel m = ResetModel();
    PanelElement& s0 = m.Element(1);
    s0.Kind = DigitSegments;
    s0.Pins = {17, 18, 19, 20, 21, 22, 23, 0};  // seg a = IO16 …, no decimal point
    PanelImage img = m.BuildPanelImage();
    // Segments are not reversed: Pins[0] is segment a, and pin 0 becomes 0xFF.
    const uint8_t want[8] = {16, 17, 18, 19, 20, 21, 22, 0xFF};
    for (int b = 0; b < 8; ++b) EXPECT_EQ(img[119 + b], want[b]);

    BoxState st;
    st.GroupInputs[2] = 0b0000'0101;  // IO16 (a) and IO18 (c)
    m.ApplyBoxState(st);
    // GroupInputs[2] covers IO16–IO23; segment a is bit 0 of the value.
    EXPECT_EQ(s0.Value, 0b101);
}

TEST(PanelImage, DeviceFlagsBecomeTheBoxDeviceBytes) {
    struct Case {
        uint32_t flags;
        uint16_t box;
    };
    const Case cases[] = {
        {1u << DevParallelAdc, 0x91},
        {1u << DevCpu, 0x180},
        {1u << DevDotMatrix, 0x82},
        {1u << DevSpiEeprom, 0x84},
        {1u << DevI2cEeprom, 0x84},
        {1u << DevSpeaker, 0x88},
        {1u << DevSerialAdc, 0xA0},
        {1u << DevUart, 0xC0},
        // The DAC, VGA and PS2 are not the box's business.
        {(1u << DevParallelDac) | (1u << DevSerialDac) | (1u << DevVga) | (1u << DevPs2), 0x80},
    };
    for (const Case& c : cases) {
        PanelModel m = ResetModel();
        m.DeviceFlags = c.flags;
        PanelImage img = m.BuildPanelImage();
        // 0x80 is always set; the CPU adds 0x100, which lands in the high byte.
        EXPECT_EQ(img[1], c.box & 0xFF) << std::hex << c.flags;
        EXPECT_EQ(img[2], c.box >> 8) << std::hex << c.flags;
    }
}

TEST(PanelImage, KeysWriteTypesAndSlots) {
    PanelModel m = ResetModel();
    PanelElement& k3 = m.Element(kFirstKey + 3);
    k3.Kind = KeyCounter;
    k3.Pins = {21, 22, 23, 24, 0, 0, 0, 0};  // Bit 3 = IO20 … Bit 0 = IO23
    PanelElement& k0 = m.Element(kFirstKey);
    k0.Kind = KeyFalling;
    k0.Pins[0] = 6;  // IO5
    PanelElement& reset = m.Element(kResetKey);
    reset.Kind = KeyToggle;
    reset.Pins[0] = 3;  // IO2

    PanelImage img = m.BuildPanelImage();
    // The counter is type 4; its slot at 19 + 3 × 4 lists Bit 0 (IO23) first.
    EXPECT_EQ(img[5 + 3], 4);
    EXPECT_EQ(img[19 + 12], 23);
    EXPECT_EQ(img[19 + 13], 22);
    EXPECT_EQ(img[19 + 14], 21);
    EXPECT_EQ(img[19 + 15], 20);
    EXPECT_EQ(img[5], 2);
    EXPECT_EQ(img[19], 5);
    EXPECT_EQ(img[20], 0xFF);
    // Key index 12 is RESET, so its type is at 5 + 12 and its slot at 19 + 12 × 4.
    EXPECT_EQ(img[17], 3);       // RESET key type
    EXPECT_EQ(img[19 + 48], 2);  // slot 12
    EXPECT_EQ(img[107], 2);      // RESET indicator follows the key's line
}

TEST(PanelImage, LedBytesFollowTheirConnection) {
    PanelModel m = ResetModel();
    m.Element(11).Kind = LedKey;
    m.Element(11).Pins[0] = 9;  // ignored for a key LED
    m.Element(12).Kind = LedIo;
    m.Element(12).Pins[0] = 48;  // IO47
    m.Element(13).Kind = LedIo;  // no line chosen
    m.Element(14).Kind = LedOff;
    m.Element(14).Pins[0] = 5;
    PanelImage img = m.BuildPanelImage();
    // A key LED is 0xFE whatever its pin; an IO LED holds the IO number; no line and off both give
    // 0xFF.
    EXPECT_EQ(img[75], 0xFE);
    EXPECT_EQ(img[76], 47);
    EXPECT_EQ(img[77], 0xFF);
    EXPECT_EQ(img[78], 0xFF);
}

TEST(PanelImage, ForeignKindsAndPinsNeverReachTheBoxAsGarbage) {
    PanelModel m = ResetModel();
    m.Element(kFirstKey).Kind = 3;  // an LED kind on a key
    m.Element(kFirstKey).Pins[0] = 5;
    m.Element(1).Kind = 7;  // a key kind on a digit
    m.Element(2).Kind = DigitHex;
    m.Element(2).Pins = {200, 1, 2, 3, 0, 0, 0, 0};
    PanelImage img = m.BuildPanelImage();
    // A kind that does not belong to the element writes type 0 and an empty slot.
    EXPECT_EQ(img[5], 0);
    EXPECT_EQ(img[19], 0xFF);
    EXPECT_EQ(img[109], 0);
    EXPECT_EQ(img[119 + 8 + 3], 0xFF);  // Bit 3 = pin 200 is no line
}

TEST(BoxState, CounterKeyValueLevelAndColumnLed) {
    PanelModel m = ResetModel();
    PanelElement& k3 = m.Element(kFirstKey + 3);
    k3.Kind = KeyCounter;
    k3.Pins = {21, 22, 23, 24, 0, 0, 0, 0};
    m.Element(11 + 3).Kind = LedKey;  // G3
    m.Element(31 + 3).Kind = LedKey;  // R3

    BoxState st;
    st.BoxKeyValues[3] = 0x17;  // only the low four bits count
    m.ApplyBoxState(st);
    // Only the low four bits of 0x17 count, giving 7.
    EXPECT_EQ(k3.Value, 7);
    EXPECT_EQ(m.KeyStates[3], 7);
    // Key LEDs G3 and R3 light here with the key at 7 and go dark when it is 0.
    EXPECT_EQ(m.Element(14).Value, 1);
    EXPECT_EQ(m.Element(34).Value, 1);

    st.KeyLevels = 1u << 3;  // the key's line is active
    m.ApplyBoxState(st);
    // An active key line adds 0x80 to Value but not to KeyStates.
    EXPECT_EQ(k3.Value, 0x87);
    EXPECT_EQ(m.KeyStates[3], 7);

    st.BoxKeyValues[3] = 0;
    st.KeyLevels = 0;
    m.ApplyBoxState(st);
    EXPECT_EQ(k3.Value, 0);
    EXPECT_EQ(m.Element(14).Value, 0);
}

TEST(BoxState, SingleLineKeysSpecialKeysAndIndicators) {
    PanelModel m = ResetModel();
    PanelElement& k1 = m.Element(kFirstKey + 1);
    k1.Kind = KeyRising;
    k1.Pins[0] = 4;                   // IO3
    m.Element(11 + 1).Kind = LedKey;  // G1 shows the key's line
    m.Element(11 + 2).Kind = LedKey;  // G2: its key is off
    m.Element(21).Kind = LedIo;
    m.Element(21).Pins[0] = 48;  // Y0 on IO47
    PanelElement& reset = m.Element(kResetKey);
    reset.Kind = KeyFalling;
    reset.Pins[0] = 3;  // IO2

    BoxState st;
    // GroupInputs[0] covers IO0–IO7; bit 3 is K1's IO3.
    st.GroupInputs[0] = 0b0000'1111;  // IO0 … IO3 high
    // Bit 7 of group 5 is IO 5 × 8 + 7 = 47.
    st.GroupInputs[5] = 0x80;         // IO47
    st.KeyLevels = (1u << 1) | (1u << 12);
    st.BoxKeyValues[1] = 1;
    st.BoxKeyValues[12] = 0x31;
    st.ModeStatus = 0x08;
    m.ApplyBoxState(st);

    EXPECT_EQ(k1.Value, 1);
    EXPECT_EQ(m.KeyStates[1], 1);
    EXPECT_EQ(m.Element(12).Value, 1);
    EXPECT_EQ(m.Element(13).Value, 0);
    EXPECT_EQ(m.Element(21).Value, 1);
    EXPECT_EQ(reset.Value, 1);
    // 0x31 is reduced to the state 1.
    EXPECT_EQ(m.KeyStates[12], 1);
    EXPECT_EQ(m.Element(kModeLed).Value, 1);
    EXPECT_EQ(m.Element(kResetLed).Value, 1);
    EXPECT_EQ(m.Element(kClk1Led).Value, 1);
    EXPECT_EQ(m.Element(kClk0Led).Value, 1);
    // IoLevel takes pin values: 48 is IO47, 0 means no line, and 49 is past the last line.
    EXPECT_TRUE(m.IoLevel(48));
    EXPECT_FALSE(m.IoLevel(0));
    EXPECT_FALSE(m.IoLevel(49));
}

TEST(BoxState, OnlyElementsWhoseValueMovedNeedDrawing) {
    PanelModel m = ResetModel();
    m.Element(21).Kind = LedIo;
    m.Element(21).Pins[0] = 9;  // IO8
    BoxState st;
    m.ApplyBoxState(st);
    // Marking everything shown gives a baseline with nothing to draw.
    for (int i : m.ChangedElements()) m.MarkShown(i);
    EXPECT_TRUE(m.ChangedElements().empty());

    st.GroupInputs[1] = 0x01;
    m.ApplyBoxState(st);
    // Only element 21, on IO8, saw its value move.
    EXPECT_EQ(m.ChangedElements(), std::vector<int>{21});
    m.MarkShown(21);
    m.ApplyBoxState(st);
    EXPECT_TRUE(m.ChangedElements().empty());
}

TEST(Keys, PressAndReleaseChangeTheKeyStates) {
    PanelModel m = ResetModel();
    PanelElement& toggle = m.Element(kFirstKey);
    toggle.Kind = KeyToggle;
    toggle.Pins[0] = 9;  // IO8
    PanelElement& counter = m.Element(kFirstKey + 1);
    counter.Kind = KeyCounter;
    counter.Value = 0x8F;
    PanelElement& rising = m.Element(kFirstKey + 2);
    rising.Kind = KeyRising;
    m.Element(kClk1Key).Kind = KeyFalling;

    m.Box.GroupInputs[1] = 0x01;  // toggle key's line reads high
    m.KeyDown(kFirstKey);
    // A toggle key's press sets the opposite of its line's present level; release leaves it.
    EXPECT_EQ(m.KeyStates[0], 0);
    m.Box.GroupInputs[1] = 0;
    m.KeyDown(kFirstKey);
    EXPECT_EQ(m.KeyStates[0], 1);
    m.KeyUp(kFirstKey);
    EXPECT_EQ(m.KeyStates[0], 1);

    m.KeyDown(kFirstKey + 1);
    EXPECT_EQ(m.KeyStates[1], 0);
    counter.Value = 4;
    // A counter press gives the low four bits plus one, wrapping 0xF to 0: 0x8F gives 0 and 4
    // gives 5.
    m.KeyDown(kFirstKey + 1);
    EXPECT_EQ(m.KeyStates[1], 5);

    m.KeyDown(kFirstKey + 2);
    EXPECT_EQ(m.KeyStates[2], 1);
    m.KeyUp(kFirstKey + 2);
    EXPECT_EQ(m.KeyStates[2], 0);

    // A falling key, like a rising one, reads 1 while held and 0 once released.
    m.KeyDown(kClk1Key);
    EXPECT_EQ(m.KeyStates[11], 1);
    m.KeyUp(kClk1Key);
    EXPECT_EQ(m.KeyStates[11], 0);

    auto before = m.KeyStates;
    m.Element(kModeKey).Kind = KeyRising;
    m.KeyDown(kModeKey);
    // Pressing MODE leaves every key state unchanged.
    EXPECT_EQ(m.KeyStates, before);
}

TEST(PanelModelTables, DefaultsNamesPinsAndTexts) {
    PanelModel m = ResetModel();
    EXPECT_EQ(m.Element(1).Name, "S0");
    EXPECT_EQ(m.Element(20).Name, "G9");
    EXPECT_EQ(m.Element(21).Color, 3);
    EXPECT_EQ(m.Element(31).Name, "R0");
    EXPECT_EQ(m.Element(31).Color, 0);
    EXPECT_EQ(m.Element(11).Color, 1);
    EXPECT_EQ(m.Element(50).Name, "K9");
    EXPECT_EQ(m.Element(kResetKey).Name, "");
    EXPECT_EQ(m.Element(kClk0Led).Kind, LedIo);
    EXPECT_EQ(m.Element(kClk0Led).Pins[0], 1);
    EXPECT_EQ(m.Element(kClk1Led).Pins[0], 2);
    EXPECT_EQ(m.Element(kModeLed).Kind, LedKey);

    EXPECT_EQ(ChipPinName(0, 0), "P126");
    EXPECT_EQ(ChipPinName(1, 0), "P122");
    EXPECT_EQ(ChipPinName(0, 47), "P52");
    EXPECT_EQ(ChipPinName(1, 24), "P34");
    // IO48 is past the last line, so no chip pin is named.
    EXPECT_EQ(ChipPinName(0, 48), "");
    EXPECT_EQ(ChipName(1), "GW1NR9");
    EXPECT_EQ(OwnerNames(41), "KEY0");
    EXPECT_EQ(OwnerNames(52), "RESE");
    EXPECT_EQ(OwnerNames(58), "VGA");
    EXPECT_EQ(OwnerNames(0), "");
    // A group label shows the byte in binary and then in hex.
    EXPECT_EQ(GroupLabel(0, 5), "G0: 00000101(05)");
    EXPECT_EQ(GroupLabel(5, 0xA0), "G5: 10100000(A0)");
}

TEST(PanelModelTables, CreationValuesBeforeTheDesktopLoader) {
    // A constructed model, before ResetPanel, keeps different values.
    PanelModel m;
    EXPECT_EQ(m.Element(1).Kind, DigitHex);
    EXPECT_EQ(m.Element(kResetKey).Kind, KeyToggle);
    EXPECT_EQ(m.Element(kResetKey).Pins[0], 3);
    // IoOwner is indexed by IO number: pin 3 is IO2.
    EXPECT_EQ(m.IoOwner[2], kResetKey);
    EXPECT_EQ(m.Element(kClk1Key).Pins[0], 2);
    EXPECT_EQ(m.Element(kClk0Led).Kind, LedKey);
}

TEST(ElementRecord, TwentyThreeBytesWithAGbkName) {
    PanelElement e;
    e.Value = 1;
    e.Shown = 2;
    e.Kind = KeyCounter;
    e.Pins = {1, 2, 3, 4, 5, 6, 7, 8};
    e.Color = 3;
    e.Name = "时钟A";
    // Record bytes: 0 Value, 1 Shown, 2 Kind, 3–10 Pins, 11 Color, 12 name length, then the GBK
    // name, zero-padded to 23.
    ElementBytes b = EncodeElement(e);
    std::string gbk = *platform::Utf8ToGbk("时钟A");
    // Two Chinese characters at two bytes each plus one ASCII byte give 5.
    ASSERT_EQ(gbk.size(), 5u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[10], 8);
    EXPECT_EQ(b[11], 3);
    EXPECT_EQ(b[12], 5);
    EXPECT_EQ(std::string(b.begin() + 13, b.begin() + 18), gbk);
    EXPECT_EQ(b[18], 0);
    EXPECT_EQ(DecodeElement(b), e);
}

TEST(ElementRecord, LongNamesAreCutAtACharacterBoundary) {
    // Names are cut to at most ten GBK bytes.
    EXPECT_EQ(FitName("ABCDEFGHIJKL"), "ABCDEFGHIJ");
    // Nine ASCII bytes leave no room for a two-byte character.
    EXPECT_EQ(FitName("ABCDEFGHI时"), "ABCDEFGHI");
    EXPECT_EQ(FitName("一二三四五六"), "一二三四五");

    ElementBytes b{};
    b[12] = 200;  // a length byte that would run past the record
    for (int i = 13; i < 23; ++i) b[i] = 'x';
    // The length byte is capped at the ten name bytes the record holds.
    EXPECT_EQ(DecodeElement(b).Name, "xxxxxxxxxx");
}

}  // namespace
}  // namespace quillon::panel
