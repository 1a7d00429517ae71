/*
 * Tests the IO label texts and pin hints. Each stored pin value n prints as the two-digit line IO
 * n−1, and 0 prints as "==". A digit's or key's label is shown only once the element is wired. An
 * LED row's label needs at least one LED wired to an IO line.
 */
#include <gtest/gtest.h>

#include "workbench/panel/panel_texts.h"

namespace quillon::panel {
namespace {

TEST(PanelTexts, IoLabelsOfDigitsKeysAndLedRows) {
    PanelModel m;
    m.ResetPanel();
    PanelElement& d = m.Element(1);
    EXPECT_FALSE(DigitIoLabel(d).visible);
    d.Kind = DigitHex;
    d.Pins = {4, 5, 0, 7, 0, 0, 0, 0};
    // A hex digit uses only its first four pins, so {4,5,0,7} reads "03,04,==,06".
    EXPECT_EQ(DigitIoLabel(d).text, "IO 03,04,==,06");
    d.Kind = DigitSegments;
    d.Pins = {25, 26, 27, 28, 29, 30, 31, 0};
    // Segment pins print last to first: the eighth pin (0) comes first as "==", then pin 31 as
    // "30", down to pin 25 as "24".
    EXPECT_EQ(DigitIoLabel(d).text, "IO ==,30,29,28,27,26,25,24");

    PanelElement& k = m.Element(kFirstKey);
    EXPECT_EQ(KeyIoLabel(k).text, "IO ==");
    EXPECT_FALSE(KeyIoLabel(k).visible);
    k.Kind = KeyToggle;
    EXPECT_EQ(KeyIoLabel(k).text, "IO ==");
    k.Pins[0] = 6;
    EXPECT_EQ(KeyIoLabel(k).text, "IO 05");
    k.Kind = KeyCounter;
    k.Pins = {48, 47, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(KeyIoLabel(k).text, "IO 47,46,==,00");

    EXPECT_FALSE(LedRowIoLabel(m, 0).visible);
    for (int i = 11; i <= 20; ++i) m.Element(i).Kind = LedKey;
    EXPECT_FALSE(LedRowIoLabel(m, 0).visible) << "a row of key LEDs has no bus";
    m.Element(21).Kind = LedIo;
    m.Element(21).Pins[0] = 9;
    m.Element(30).Kind = LedIo;
    m.Element(30).Pins[0] = 41;
    // Row 1 covers elements 21 to 30 and prints from element 30 down to 21. That puts element 30's
    // pin 41 first as "40" and element 21's pin 9 last as "08".
    IoLabel y = LedRowIoLabel(m, 1);
    EXPECT_TRUE(y.visible);
    EXPECT_EQ(y.text, "IO 40,==,==,==,==,==,==,==,==,08");
}

TEST(PanelTexts, PinHintsAndPinTableCells) {
    EXPECT_EQ(PinHint("IO 03,04,==,06", 0), "芯片管脚: P111,P112,==,P114");
    EXPECT_EQ(PinHint("IO 00", 1), "芯片管脚: P122");
    // A line number beyond the table, here 99, gives "==" in the hint; text that does not start
    // with "IO " gives an empty hint.
    EXPECT_EQ(PinHint("IO 47,99", 0), "芯片管脚: P52,==");
    EXPECT_EQ(PinHint("IO", 0), "");
    EXPECT_EQ(PinHint("AB 01", 0), "");
    EXPECT_EQ(PinTableIoName(0), "IO00");
    EXPECT_EQ(PinTableIoName(9), "IO09");
    EXPECT_EQ(PinTableIoName(47), "IO47");
    EXPECT_EQ(PinTablePinCell(1, 0), " P122 ");
}

}  // namespace
}  // namespace quillon::panel
