/*
 * Tests the geometry behind the waveform window: a ViewState of zoom, start tick and column count
 * maps between columns and ticks, the zoom and scroll-bar helpers keep that window inside the
 * recording, the trace helpers turn records into per-column states and polylines, the bus helpers
 * group columns into cells with hex labels, and the measurement helpers report widths, periods and
 * edge counts as text.
 */
#include "analyzer/wave_geometry.h"

#include <gtest/gtest.h>

namespace quillon::analyzer {
namespace {

// TotalTicks is the sum of the given durations, and both markers start at 0.
RecordTable Table(std::initializer_list<CaptureRecord> records) {
    RecordTable t;
    int i = 0;
    std::int64_t total = 0;
    for (const CaptureRecord& r : records) {
        t.records[i++] = r;
        total += std::int64_t(r.duration);
    }
    t.RecordCount = i;
    t.TotalTicks = total;
    t.MarkerM0Ticks = t.MarkerM1Ticks = 0;
    return t;
}

// Five periods of a pulse train: high 30 ticks, low 70 ticks.
RecordTable PulseTrain() {
    RecordTable t;
    for (int i = 0; i < 10; ++i) t.records[i] = {std::uint8_t(i % 2 == 0 ? 0x04 : 0x00), i % 2 == 0 ? 30u : 70u};
    t.RecordCount = 10;
    t.TotalTicks = 500;
    t.MarkerM0Ticks = t.MarkerM1Ticks = 0;
    return t;
}

TEST(ViewMath, ColumnTimeAndBack) {
    ViewState v{1, 0, 100};
    // A column covers total / (zoom · columns) ticks: 1000 / 100 = 10, so column 50 starts at 500;
    // at zoom 4 and start 100 it is 2.5 ticks, giving 100 + 40 · 2.5 = 200.
    EXPECT_EQ(ColumnTime(v, 1000, 50), 500u);
    v = {4, 100, 100};
    EXPECT_EQ(ColumnTime(v, 1000, 40), 200u);
    EXPECT_EQ(TimeToColumn(v, 1000, 200), 40);
    // The window's end, 100 + 100 · 2.5 = 350, still maps to column 100; one tick later, or any
    // tick before the start, gives -1.
    EXPECT_EQ(TimeToColumn(v, 1000, 350), 100);
    EXPECT_EQ(TimeToColumn(v, 1000, 351), -1);
    EXPECT_EQ(TimeToColumn(v, 1000, 99), -1);
    EXPECT_EQ(TimeToColumn(v, 1000, -1), -1);  // "no trigger"
    // Zero zoom, columns or total never divide by zero.
    EXPECT_EQ(ColumnTime(ViewState{0, 7, 0}, 1000, 3), 7u + 3000u);
    EXPECT_EQ(TimeToColumn(ViewState{0, 0, 100}, 0, 0), 0);
}

TEST(ViewMath, DeepestZoomOverWideWindowDoesNotOverflow) {
    ViewState v{MaxZoom, 123, 5000};
    std::int64_t total = std::int64_t(2048) * 0x80000;
    EXPECT_EQ(ColumnTime(v, total, 4999), 123u);
    EXPECT_EQ(TimeToColumn(v, total, 123), 0);
    // One tick spans many columns at this zoom.
    EXPECT_EQ(TimeToColumn(v, total, 124), -1);
}

TEST(ViewMath, FormatNs) {
    // The text is ticks times the tick length in ns with comma groups; the last case is beyond 64
    // bits yet prints in full.
    EXPECT_EQ(FormatNs(123456, 10), "1,234,560ns");
    EXPECT_EQ(FormatNs(0, 10), "0ns");
    EXPECT_EQ(FormatNs(-100, 10), "-1,000ns");
    EXPECT_EQ(FormatNs(99, 10), "990ns");
    EXPECT_EQ(FormatNs(INT64_MAX, 10), "92,233,720,368,547,758,070ns");
}

TEST(Zoom, LimitsAndAll) {
    ViewState v{MaxZoom, 0, 100};
    // ZoomIn doubles and ZoomOut halves, stopping at MaxZoom and 1; ZoomAll returns to zoom 1 and
    // start 0.
    ZoomIn(v);
    EXPECT_EQ(v.ViewZoom, MaxZoom);
    v.ViewZoom = 1;
    ZoomOut(v, 1000);
    EXPECT_EQ(v.ViewZoom, 1u);
    ZoomIn(v);
    EXPECT_EQ(v.ViewZoom, 2u);
    v.ViewStart = 600;
    ZoomAll(v);
    EXPECT_EQ(v.ViewZoom, 1u);
    EXPECT_EQ(v.ViewStart, 0u);
}

TEST(Zoom, ZoomingOutPullsTheWindowBackInsideTheRecords) {
    ViewState v{2, 600, 100};
    // At zoom 1 the window spans all 1000 ticks, so the start falls back to 0.
    ZoomOut(v, 1000);
    EXPECT_EQ(v.ViewZoom, 1u);
    EXPECT_EQ(v.ViewStart, 0u);
    v = {8, 800, 100};
    ZoomOut(v, 1000);  // 800 + 250 passes the end
    EXPECT_EQ(v.ViewZoom, 4u);
    EXPECT_LE(v.ViewStart + 250, 1000u);
    // At zoom 4 the window is 250 ticks, so a start of 800 is pulled back until the window ends by
    // tick 1000.
    EXPECT_GE(v.ViewStart, 740u);
    v = {8, 100, 100};
    ZoomOut(v, 1000);  // still inside: unchanged
    EXPECT_EQ(v.ViewStart, 100u);
}

TEST(Zoom, Rectangle) {
    ViewState v{1, 0, 100};
    EXPECT_FALSE(ZoomRectangle(v, 1000, 10, 15));  // 5 pixels: nothing
    EXPECT_EQ(v.ViewZoom, 1u);
    // A 20-column drag in the 100-column window raises zoom from 1 to 4, starting at column 10's
    // time, 10 · 10 = 100 ticks.
    EXPECT_TRUE(ZoomRectangle(v, 1000, 10, 30));  // to the right: zoom in
    EXPECT_EQ(v.ViewZoom, 4u);
    EXPECT_EQ(v.ViewStart, 100u);

    v = {8, 0, 100};
    EXPECT_TRUE(ZoomRectangle(v, 1000, 30, 10));  // to the left: zoom out
    EXPECT_EQ(v.ViewZoom, 2u);
    // A leftward drag lowers the zoom instead, 8 to 2, still starting at column 10's time under
    // the old view.
    EXPECT_EQ(v.ViewStart, ColumnTime(ViewState{8, 0, 100}, 1000, 10));

    v = {1, 50, 100};
    EXPECT_FALSE(ZoomRectangle(v, 1000, 40, 10));  // zoom cannot change: start stays
    EXPECT_EQ(v.ViewStart, 50u);
}

TEST(ScrollBar, DerivedValues) {
    ViewState v{1, 0, 100};
    // The bar spans 30001 positions for the whole recording, divided by the zoom: 30001 / 4 gives
    // 7500; start 250 of 1000 sits at 250 · 30001 / 1000, truncated to 7500, and 7500 maps back to
    // 249 as both ways truncate.
    EXPECT_EQ(HBarPageSize(v), 30001);
    EXPECT_EQ(HBarLargeChange(v), 15001);
    v = {4, 250, 100};
    EXPECT_EQ(HBarPageSize(v), 7500);
    EXPECT_EQ(HBarPosition(v, 1000), 7500);
    HBarChange(v, 1000, 7500);
    EXPECT_EQ(v.ViewStart, 249u);
    v.ViewZoom = MaxZoom;
    EXPECT_EQ(HBarPageSize(v), 1);
    EXPECT_EQ(HBarLargeChange(v), 1);
    EXPECT_EQ(HBarPosition(ViewState{1, 5, 100}, 0), 150005);  // total 0 taken as 1
}

TEST(ScrollBar, Clamping) {
    TScrollbar32 bar;
    int changes = 0;
    bar.OnChange = [&] { ++changes; };
    // A position outside the range is clamped, and OnChange fires only when the stored position
    // changes.
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.PageSize(), 1);
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 100);  // page 1: up to Max
    EXPECT_EQ(changes, 1);
    bar.SetPosition(100);
    EXPECT_EQ(changes, 1);  // no change, no event
    bar.SetPageSize(10);
    EXPECT_EQ(bar.Position(), 91);  // Max − PageSize + 1
    EXPECT_EQ(changes, 2);
    bar.SetPageSize(500);
    EXPECT_EQ(bar.PageSize(), 101);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(-5);
    EXPECT_EQ(bar.Position(), 0);

    TScrollbar32 s;
    s.SetMax(1000);
    s.SetPageSize(100);
    s.SetSmallChange(3);
    s.SetLargeChange(50);
    // Line steps move by SmallChange and page steps by LargeChange: 3, then 53; going up past 0
    // stops at 0, and Bottom gives 1000 − 100 + 1 = 901.
    s.Scroll(TScrollbar32::ScrollCode::LineDown);
    EXPECT_EQ(s.Position(), 3);
    s.Scroll(TScrollbar32::ScrollCode::PageDown);
    EXPECT_EQ(s.Position(), 53);
    s.Scroll(TScrollbar32::ScrollCode::PageUp);
    s.Scroll(TScrollbar32::ScrollCode::LineUp);
    s.Scroll(TScrollbar32::ScrollCode::LineUp);
    EXPECT_EQ(s.Position(), 0);
    s.Scroll(TScrollbar32::ScrollCode::Bottom);
    EXPECT_EQ(s.Position(), 901);
    s.Scroll(TScrollbar32::ScrollCode::ThumbTrack, 400);
    EXPECT_EQ(s.Position(), 400);
    s.OnScroll = [](TScrollbar32::ScrollCode, std::int32_t& p) { p = 5000; };
    s.Scroll(TScrollbar32::ScrollCode::Top);
    EXPECT_EQ(s.Position(), 901);  // what OnScroll asks is clamped too
}

TEST(Traces, CleanEdgesAndSeveralChangesInOneColumn) {
    RecordTable t = Table({{0, 10}, {1, 10}, {0, 10}});
    ViewState v{1, 0, 30};
    // One tick per column: columns 0–9 are low, the rise at tick 10 makes column 10 a Transition,
    // and the fall at 20 does the same for column 20.
    auto states = ChannelColumnStates(t, ColumnTimes(v, t.TotalTicks), 0x01);
    ASSERT_EQ(states.size(), 30u);
    EXPECT_EQ(states[0], ColumnState::Low);
    EXPECT_EQ(states[9], ColumnState::Low);
    EXPECT_EQ(states[10], ColumnState::Transition);
    EXPECT_EQ(states[11], ColumnState::High);
    EXPECT_EQ(states[20], ColumnState::Transition);
    EXPECT_EQ(states[29], ColumnState::Low);
    auto line = TracePolyline(states, 100, 60, 46);
    // Each Transition adds a vertical step at its column's x, between y 60 for low and 46 for
    // high.
    std::vector<Point> want = {{100, 60}, {110, 60}, {110, 46}, {120, 46}, {120, 60}, {130, 60}};
    EXPECT_EQ(line, want);

    // Ten ticks per column, a change every tick: every column holds changes.
    RecordTable fast;
    for (int i = 0; i < 100; ++i) fast.records[i] = {std::uint8_t(i & 1), 1};
    fast.RecordCount = 100;
    fast.TotalTicks = 100;
    ViewState w{1, 0, 10};
    states = ChannelColumnStates(fast, ColumnTimes(w, 100), 0x01);
    ASSERT_EQ(states.size(), 10u);
    for (std::size_t k = 1; k < states.size(); ++k) EXPECT_EQ(states[k], ColumnState::Transition);
    line = TracePolyline(states, 0, 20, 6);
    // Every column but the first is a Transition, each adding two points to the two end points.
    EXPECT_EQ(line.size(), 2u + 2u * 9u);  // one flip per column, however many changes it holds
}

TEST(Traces, OneRecordIsAFlatLineAndAStartBeyondDrawsNothing) {
    RecordTable t = Table({{0x80, 1000}});
    ViewState v{1, 0, 200};
    auto states = ChannelColumnStates(t, ColumnTimes(v, t.TotalTicks), 0x80);
    ASSERT_EQ(states.size(), 200u);
    auto line = TracePolyline(states, 0, 20, 6);
    EXPECT_EQ(line, (std::vector<Point>{{0, 6}, {200, 6}}));

    v.ViewStart = 5000;
    EXPECT_TRUE(ChannelColumnStates(t, ColumnTimes(v, t.TotalTicks), 0x80).empty());
    // A total beyond the records stops the trace where they end.
    t.TotalTicks = 2000;
    v.ViewStart = 0;
    // At 10 ticks per column the 1000 recorded ticks fill only 100 of the 200 columns.
    EXPECT_EQ(ChannelColumnStates(t, ColumnTimes(v, t.TotalTicks), 0x80).size(), 100u);
}

TEST(Bus, CellsShapesAndLabels) {
    // 0x5A for 40 ticks, then 0xA5 for 40 ticks; one tick per column.
    RecordTable t = Table({{0x5A, 40}, {0xA5, 40}});
    ViewState v{1, 0, 80};
    auto cols = BusColumnStates(t, ColumnTimes(v, t.TotalTicks));
    ASSERT_EQ(cols.size(), 80u);
    EXPECT_FALSE(cols[39].changed);
    EXPECT_TRUE(cols[40].changed);
    EXPECT_EQ(cols[40].value, 0xA5);
    auto cells = BusCells(cols);
    // Cells are 8 columns wide except a 4-wide first and last one; cell 5, columns 36–43, holds
    // the change at tick 40.
    ASSERT_EQ(cells.size(), 11u);  // 4 + 9 × 8 + a last cell of 4
    EXPECT_EQ(cells[0].width, 4);
    EXPECT_EQ(cells[1].x, 4);
    EXPECT_TRUE(cells[5].changed);  // columns 36..43
    EXPECT_FALSE(cells[4].changed);
    auto drawing = DrawBus(cells, 100, 45, 12);
    ASSERT_EQ(drawing.labels.size(), 2u);
    EXPECT_EQ(drawing.labels[0].text, "5A");
    EXPECT_EQ(drawing.labels[0].centreX, 100 + 18);  // centred over columns 0..35
    EXPECT_EQ(drawing.labels[1].text, "A5");
    // The X of cell 5 starts 2 pixels flat and rises to the upper line.
    int x = 100 + cells[5].x;
    bool found = false;
    for (const Segment& s : drawing.lines) found |= s.a == Point{x + 2, 45} && s.b == Point{x + 6, 31};
    EXPECT_TRUE(found);
    // A run narrower than the text gets no label.
    EXPECT_TRUE(DrawBus(BusCells(std::vector<BusColumn>(8, {false, 1})), 0, 45, 12).labels.empty());
}

TEST(Measurements, KnownPulseTrain) {
    RecordTable t = PulseTrain();
    // In a high run: 300 ns wide, 1 µs period, 1 MHz.
    Measurement m = MeasureChannel(t, 2, 215, 10);
    EXPECT_EQ(m.width, " 300ns");
    EXPECT_EQ(m.period, " 1,000ns");
    EXPECT_EQ(m.frequency, "1,000,000 Hz");
    EXPECT_EQ(m.count, "----");  // M0 = M1
    EXPECT_EQ(m.FreqBar(), "F:1,000,000 Hz");
    EXPECT_EQ(m.WidthBar(), "W: 300ns");

    m = MeasureChannel(t, 2, 150, 10);  // low run
    EXPECT_EQ(m.width, " 700ns");
    EXPECT_EQ(m.period, " 1,000ns");

    // Tick 450 is in the last low run, 430–500, which has no following run to close a period.
    m = MeasureChannel(t, 2, 450, 10);  // the last run: no period
    EXPECT_EQ(m.width, " 700ns");
    EXPECT_EQ(m.period, " 0ns");
    EXPECT_EQ(m.frequency, "----");

    t.MarkerM0Ticks = 450;
    t.MarkerM1Ticks = 10;  // order of the markers does not matter
    // Between ticks 10 and 450 channel 2 changes at 30, 100, 130, 200, 230, 300, 330, 400 and 430:
    // nine edges.
    EXPECT_EQ(MeasureChannel(t, 2, 215, 10).count, "9");
    EXPECT_EQ(MeasureChannel(t, 0, 215, 10).count, "0");  // a channel that never changes
    EXPECT_EQ(MeasureChannel(t, 0, 215, 10).width, " 5,000ns");

    m = MeasureChannel(t, 2, 500, 10);  // beyond the records
    EXPECT_EQ(m.width, "----");
    EXPECT_EQ(m.UpBar(), "C:----");
}

TEST(Measurements, BusWidthAndCount) {
    // Value 1 holds over the first two records, 15 ticks or 150 ns, and the value changes twice,
    // at 15 and 35, before M1 at 40.
    RecordTable t = Table({{1, 10}, {1, 5}, {2, 20}, {3, 10}});
    t.MarkerM1Ticks = 40;
    Measurement m = MeasureBus(t, 3, 10);
    EXPECT_EQ(m.width, " 150ns");  // a run of identical bytes over two records
    EXPECT_EQ(m.count, "2");
    EXPECT_EQ(m.period, "----");
    EXPECT_EQ(m.frequency, "----");
}

TEST(Measurements, PointerRowsAndStatusTexts) {
    SignalGroup g = DefaultSignalGroups()[0];
    // The second and third arguments are the pointer x and y; x 50 lies left of the 88-pixel name
    // column.
    EXPECT_EQ(MeasuredRow(g, 50, 100, 88, 800), -1);  // name column
    EXPECT_EQ(MeasuredRow(g, 100, 30, 88, 800), 7);
    EXPECT_EQ(MeasuredRow(g, 100, 184, 88, 800), 0);
    EXPECT_EQ(MeasuredRow(g, 100, 185, 88, 800), -1);
    ToggleBus(g);
    EXPECT_EQ(g.height, 25);
    // As a bus the group is one 25-pixel row, reported as row 8.
    EXPECT_EQ(MeasuredRow(g, 100, 44, 88, 800), 8);
    EXPECT_EQ(MeasuredRow(g, 100, 45, 88, 800), -1);
    ToggleBus(g);
    EXPECT_EQ(g.height, 166);

    RecordTable t = PulseTrain();
    t.MarkerM0Ticks = 300;
    t.MarkerM1Ticks = 120;
    MarkerTexts mt = MarkerStatusTexts(t, 10);
    EXPECT_EQ(mt.M0Bar, "M0: 3,000ns");
    EXPECT_EQ(mt.M1Bar, "M1: 1,200ns");
    // Times are ticks times 10 ns, and dM is M1 − M0: 1,200 − 3,000 = −1,800 ns.
    EXPECT_EQ(mt.M0M1Bar, "dM: -1,800ns");
    EXPECT_EQ(ChannelNameText(g, 2, t), "LAPOD.2: 1");
    // The bus value prints as two hex digits; only channel 2 is high, so 04.
    EXPECT_EQ(BusNameText(g, t), "LAPOD: 04");
}

}  // namespace
}  // namespace quillon::analyzer
