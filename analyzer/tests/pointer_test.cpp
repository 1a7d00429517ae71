#include "analyzer/pointer.h"

#include <gtest/gtest.h>

namespace quillon::analyzer {
namespace {

// 100 columns over 500 ticks; channel 2 high for 30 ticks in every 100.
struct Window {
    AnalyzerState s;
    WindowLayout layout;
    WavePointer pointer;
    Window() {
        // The record table is ten alternating entries, 0x04 for 30 ticks and 0x00 for 70.
        // ApplyLayout then spreads the 500 ticks over the 100 wave columns, which gives 5 ticks
        // per column.
        for (int i = 0; i < 10; ++i)
            s.table.records[i] = {std::uint8_t(i % 2 == 0 ? 0x04 : 0x00), i % 2 == 0 ? 30u : 70u};
        s.table.RecordCount = 10;
        s.table.TotalTicks = 500;
        // This is the 88-pixel name column, the 100 wave columns and 8 more pixels.
        layout.bitmapWidth = 88 + 100 + 8;
        ApplyLayout(s, layout);
    }
};

TEST(Pointer, MeasuresUnderThePointerOnly) {
    Window w;
    // Channel rows are 20 pixels tall, counted down from channel 7, so channel 2 is the sixth row.
    // The extra 5 puts the pointer inside that row.
    int yChannel2 = kGroupTop + 20 * (7 - 2) + 5;
    // Column 43 at 5 ticks per column is tick 215, inside the 200–230 high pulse. At 10 ns a tick,
    // its 30 ticks read as 300 ns and its 100-tick period as 1 MHz.
    PointerOutcome o = w.pointer.Move(w.s, w.layout, 88 + 43, yChannel2, false);  // 215 ticks
    EXPECT_EQ(o.measurement.WidthBar(), "W: 300ns");
    EXPECT_EQ(o.measurement.FreqBar(), "F:1,000,000 Hz");
    o = w.pointer.Move(w.s, w.layout, 50, yChannel2, false);  // name column
    EXPECT_EQ(o.measurement.WidthBar(), "W:----");
    EXPECT_EQ(o.measurement.UpBar(), "C:----");
    // Just right of the divider, the split cursor shows at y 100 but not at y 10.
    EXPECT_TRUE(w.pointer.Move(w.s, w.layout, 89, 100, false).splitCursor);
    EXPECT_FALSE(w.pointer.Move(w.s, w.layout, 89, 10, false).splitCursor);
}

TEST(Pointer, DividerDragIsKeptWithinItsRange) {
    Window w;
    // A left press at x 87, just before the wave area, grabs the divider.
    w.pointer.Press(w.s, w.layout, 87, 100, true);
    EXPECT_EQ(w.pointer.drag(), WavePointer::Drag::Divider);
    EXPECT_TRUE(w.pointer.Move(w.s, w.layout, 150, 100, true).repaint);
    EXPECT_EQ(w.layout.NameWidth, 100);
    EXPECT_EQ(w.s.view.ViewColumns, 88);
    // Dragging far left stops the name width at 20.
    w.pointer.Move(w.s, w.layout, 3, 100, true);
    EXPECT_EQ(w.layout.NameWidth, 20);
    w.pointer.Release(w.s, w.layout, 3, 100);
    EXPECT_EQ(w.pointer.drag(), WavePointer::Drag::None);
}

TEST(Pointer, ZoomRectangleAndMarkerFlags) {
    Window w;
    w.pointer.Press(w.s, w.layout, 88 + 10, 100, true);
    EXPECT_EQ(w.pointer.drag(), WavePointer::Drag::ZoomRect);
    PointerOutcome o = w.pointer.Move(w.s, w.layout, 88 + 30, 100, true);
    EXPECT_TRUE(o.drawZoomRect);
    // The 20-column rectangle gives zoom 4, and its left edge at column 10 × 5 ticks gives a view
    // start of 50.
    o = w.pointer.Release(w.s, w.layout, 88 + 30, 100);
    EXPECT_TRUE(o.relayout);
    EXPECT_EQ(w.s.view.ViewZoom, 4u);
    EXPECT_EQ(w.s.view.ViewStart, 50u);

    // A right-button press starts nothing; a small rectangle changes nothing.
    w.pointer.Press(w.s, w.layout, 88 + 10, 100, false);
    EXPECT_EQ(w.pointer.drag(), WavePointer::Drag::None);
    w.pointer.Press(w.s, w.layout, 88 + 10, 100, true);
    // A 4-column rectangle is too small to zoom.
    EXPECT_FALSE(w.pointer.Release(w.s, w.layout, 88 + 14, 100).relayout);

    // M1's flag: the marker follows the pointer's column.
    w.layout.m1Column = 40;
    w.pointer.Press(w.s, w.layout, 88 + 45, 12, true);
    EXPECT_EQ(w.pointer.drag(), WavePointer::Drag::MarkerM1);
    w.pointer.Move(w.s, w.layout, 88 + 47, 12, true);
    EXPECT_EQ(w.layout.m1Column, 2 * (88 + 47) - (88 + 45) - 88);
    w.pointer.Release(w.s, w.layout, 88 + 47, 12);

    // M0's flag (M1 elsewhere): M0 moves in time.
    ZoomAll(w.s.view);
    w.s.table.MarkerM0Ticks = 100;  // column 20
    w.layout.m1Column = 90;
    // Tick 100 at 5 ticks per column puts M0's flag at column 20. The press is at y 8, above M1's
    // flag row at y 12.
    w.pointer.Press(w.s, w.layout, 88 + 20, 8, true);
    EXPECT_EQ(w.pointer.drag(), WavePointer::Drag::MarkerM0);
    w.pointer.Move(w.s, w.layout, 88 + 20, 8, true);
    EXPECT_EQ(w.s.table.MarkerM0Ticks, 100);
    // 2 × 118 − 108 − 88 is column 40, and 40 × 5 is 200 ticks.
    w.pointer.Move(w.s, w.layout, 88 + 30, 8, true);
    EXPECT_EQ(w.s.table.MarkerM0Ticks, 5 * 40);  // 2x − previous x − NameWidth = column 40
}

}  // namespace
}  // namespace quillon::analyzer
