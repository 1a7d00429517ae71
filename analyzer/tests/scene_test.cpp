#include "analyzer/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "analyzer/pointer.h"
#include "analyzer/texts.h"

namespace quillon::analyzer {
namespace {

// 100 columns over 500 ticks: 5 ticks per column. Channel 2 high for 30
// ticks in every 100.
AnalyzerState PulseWindow(WindowLayout& layout) {
    AnalyzerState s;
    for (int i = 0; i < 10; ++i) s.table.records[i] = {std::uint8_t(i % 2 == 0 ? 0x04 : 0x00), i % 2 == 0 ? 30u : 70u};
    s.table.RecordCount = 10;
    s.table.TotalTicks = 500;
    s.table.TriggerTicks = 200;
    layout.bitmapWidth = 88 + 100 + 8;
    layout.NameWidth = 88;
    layout.m1Column = 42;  // 210 ticks: inside a high pulse
    return s;
}

TEST(Scene, TracesMarkersAndNames) {
    WindowLayout layout;
    AnalyzerState s = PulseWindow(layout);
    AnchorMarkers(s, layout);
    WaveScene scene = BuildScene(s, layout);
    EXPECT_EQ(s.view.ViewColumns, 100);
    EXPECT_EQ(s.table.MarkerM1Ticks, 210);
    EXPECT_EQ(scene.traces[2].name, "LAPOD.2: 1");
    EXPECT_EQ(scene.traces[3].name, "LAPOD.3: 0");
    EXPECT_EQ(scene.traces[2].colour, colour::Purple);
    // Rising edges every 20 columns, falling edges 6 columns later.
    const auto& line = scene.traces[2].line;
    int low = ChannelLowLine(kGroupTop, 2);
    ASSERT_GE(line.size(), 4u);
    EXPECT_EQ(line[0], (Point{88, low - 14}));
    EXPECT_EQ(line[1], (Point{88 + 6, low - 14}));
    EXPECT_EQ(line[2], (Point{88 + 6, low}));
    EXPECT_EQ(line[3], (Point{88 + 20, low}));
    // A channel that never changes is one flat line.
    EXPECT_EQ(scene.traces[0].line.size(), 2u);

    EXPECT_TRUE(scene.markers[0].shown);  // M0 at 0
    EXPECT_EQ(scene.markers[0].column, 0);
    EXPECT_EQ(scene.markers[1].column, 42);
    EXPECT_EQ(scene.markers[2].column, 40);
    EXPECT_EQ(scene.markers[2].label, "Trg");
    EXPECT_EQ(scene.status.M1Bar, "M1: 2,100ns");
    EXPECT_EQ(scene.status.M0M1Bar, "dM: 2,100ns");

    // Zoomed into the second half: M0 and the trigger leave the window.
    s.view.ViewZoom = 2;
    s.view.ViewStart = 250;
    s.AnalyzerMode = AnalyzerModeKind::WaveGenerator;
    AnchorMarkers(s, layout);
    scene = BuildScene(s, layout);
    EXPECT_FALSE(scene.markers[0].shown);
    EXPECT_FALSE(scene.markers[2].shown);
    EXPECT_EQ(scene.markers[2].label, "Cur");
    EXPECT_TRUE(scene.markers[1].shown);
    EXPECT_EQ(s.table.MarkerM1Ticks, 250 + 105);  // M1 stays on its column, its time follows
}

bool Overlap(const MarkerView& a, const MarkerView& b) {
    return a.flagLeft < b.flagLeft + kFlagWidth && b.flagLeft < a.flagLeft + kFlagWidth;
}

// Where the third marker meets M0 or M1 its flag moves beside them, so that
// "Cur" and "M0" both read; M0's and M1's flags stay on their lines, where
// they are grabbed.
TEST(Scene, TheThirdFlagGivesWayToM0AndM1) {
    WindowLayout layout;
    AnalyzerState s = PulseWindow(layout);
    s.AnalyzerMode = AnalyzerModeKind::WaveGenerator;
    struct Case {
        std::int64_t m0Ticks, thirdTicks;
        int m1Column;
    };
    const Case cases[] = {
        {0, 0, 0},       // a generator at its start: all three at the left edge
        {0, 0, 50},      // M0 and Cur together
        {200, 205, 0},   // one column apart
        {250, 250, 50},  // all three in the middle
        {495, 495, 99},  // at the right edge
        {0, 0, 90},      // M0 and Cur at the start, M1 far off: Cur stays beside M0
        {400, 400, 30},  // the same in the middle, M1 to the left
    };
    for (const Case& c : cases) {
        s.table.MarkerM0Ticks = c.m0Ticks;
        s.table.TriggerTicks = c.thirdTicks;
        layout.m1Column = c.m1Column;
        AnchorMarkers(s, layout);
        WaveScene scene = BuildScene(s, layout);
        const auto& m = scene.markers;
        ASSERT_TRUE(m[0].shown && m[2].shown);
        EXPECT_FALSE(Overlap(m[2], m[0])) << c.m0Ticks << " " << c.thirdTicks << " " << c.m1Column;
        EXPECT_FALSE(Overlap(m[2], m[1])) << c.m0Ticks << " " << c.thirdTicks << " " << c.m1Column;
        EXPECT_EQ(m[0].flagLeft, MarkerX(layout, m[0].column) - kFlagWidth / 2);
        EXPECT_EQ(m[1].flagLeft, MarkerX(layout, m[1].column) - kFlagWidth / 2);
        EXPECT_GE(m[2].flagLeft, 3);
        EXPECT_LE(m[2].flagLeft + kFlagWidth, layout.bitmapWidth - 8);
        // Beside the flags it gives way to, never beside a marker far from its own line.
        EXPECT_LE(std::abs(m[2].flagLeft + kFlagWidth / 2 - MarkerX(layout, m[2].column)), 2 * kFlagWidth + 2)
            << c.m0Ticks << " " << c.thirdTicks << " " << c.m1Column;
    }
    // Alone, it sits on its line like the others.
    s.table.MarkerM0Ticks = 0;
    s.table.TriggerTicks = 250;
    layout.m1Column = 0;
    AnchorMarkers(s, layout);
    WaveScene scene = BuildScene(s, layout);
    EXPECT_EQ(scene.markers[2].flagLeft, MarkerX(layout, scene.markers[2].column) - kFlagWidth / 2);
}

TEST(Scene, BusGroup) {
    WindowLayout layout;
    AnalyzerState s = PulseWindow(layout);
    ToggleBus(s.groups[0]);
    layout.labelWidth = 2;  // a narrow font, so that one 8-column cell takes a label
    AnchorMarkers(s, layout);
    WaveScene scene = BuildScene(s, layout);
    EXPECT_TRUE(scene.asBus);
    EXPECT_EQ(scene.busName, "LAPOD: 04");
    ASSERT_FALSE(scene.bus.labels.empty());
    EXPECT_EQ(scene.bus.labels[0].text, "00");  // the first stable run wide enough is a low stretch
}

TEST(Scene, MarkerDividerAndGoto) {
    WindowLayout layout;
    AnalyzerState s = PulseWindow(layout);
    EXPECT_EQ(DraggedMarkerColumn(layout, 150, 148), 150 + 2 - 88);
    EXPECT_EQ(DraggedMarkerColumn(layout, 10, 12), 0);
    EXPECT_EQ(DraggedMarkerColumn(layout, 400, 300), 100);
    EXPECT_EQ(DraggedNameWidth(5), 20);
    EXPECT_EQ(DraggedNameWidth(150), 100);

    SetM0AtPointer(s, layout, 88 + 30);
    EXPECT_EQ(s.table.MarkerM0Ticks, 150);
    SetM0AtPointer(s, layout, 50);  // in the name column: nothing
    EXPECT_EQ(s.table.MarkerM0Ticks, 150);
    GotoM0(s);
    EXPECT_EQ(s.view.ViewStart, 150u);
    s.table.TriggerTicks = -1;
    GotoTrigger(s);  // no trigger: the window stays
    EXPECT_EQ(s.view.ViewStart, 150u);
}

TEST(Texts, PopupMenuAndRename) {
    AnalyzerState s;
    PopupMenuTexts m = PopupMenu(s, 100, kGroupTop + 10, 500, kGroupTop);
    EXPECT_EQ(m.E_C_Bus, "收缩: LAPOD");
    EXPECT_EQ(m.channelUnderPointer, 7);
    EXPECT_EQ(m.Modify1, "修改信号名: LAPOD.7");
    EXPECT_TRUE(m.Backup1Visible);
    EXPECT_EQ(m.a1, "组: LAPOD");
    EXPECT_EQ(m.trig1, "触发点");
    m = PopupMenu(s, 100, kGroupTop + 160, 500, kGroupTop);
    EXPECT_EQ(m.channelUnderPointer, 0);
    EXPECT_FALSE(PopupMenu(s, 100, 300, 500, kGroupTop).E_C_BusVisible);

    s.groups[0].Renamable = 0;
    EXPECT_FALSE(PopupMenu(s, 100, kGroupTop + 10, 500, kGroupTop).Modify1Visible);
    s.AnalyzerMode = AnalyzerModeKind::WaveGenerator;
    m = PopupMenu(s, 100, kGroupTop + 10, 500, kGroupTop);
    EXPECT_TRUE(m.Modify1Visible);  // the generator's names can always be changed
    EXPECT_EQ(m.trig1, "当前点");
    EXPECT_EQ(m.TimeBase1, "设置波形...");
    EXPECT_FALSE(m.Backup1Visible);
    ToggleBus(s.groups[0]);
    EXPECT_EQ(PopupMenu(s, 100, kGroupTop + 10, 500, kGroupTop).E_C_Bus, "展开: LAPOD");

    EXPECT_EQ(Captions(AnalyzerModeKind::WaveGenerator).bRunLA, "启动波形发生");
    EXPECT_EQ(RenameDialog("LAPOD.1").caption, "修改信号名: LAPOD.1");

    RenameChannel(s, 3, "ABCDEFGHIJKLMN");
    EXPECT_EQ(s.groups[0].channels[3].name, "ABCDEFGHIJ");
    EXPECT_EQ(s.gen.channels[3].name, "ABCDEFGHIJ");
    RenameChannel(s, 4, "数据总线时钟信号");  // two bytes each in the file: five fit
    EXPECT_EQ(s.groups[0].channels[4].name, "数据总线时");
    RenameChannel(s, 5, "A数据总线时钟");
    EXPECT_EQ(s.groups[0].channels[5].name, "A数据总线");  // never half a character
}

}  // namespace
}  // namespace quillon::analyzer
