/*
 * Builds everything one paint of the wave window shows from the analyser state and a window
 * layout, and applies pointer and popup edits back to that state. ApplyLayout sets the wave-area
 * width that the column and time conversions read. AnchorMarkers then turns M1's fixed screen
 * column back into a time, so it must run before BuildScene on each paint. BuildScene maps marker
 * times to columns, places their flags, and draws group 0 either as a bus or as eight channel
 * traces from one shared list of column times. The remaining functions turn a pointer x into a
 * dragged marker column or divider width, or move the view start or M0.
 */
#include "analyzer/scene.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quillon::analyzer {

void ApplyLayout(AnalyzerState& s, const WindowLayout& layout) {
    // The wave area is the bitmap less the name column and an 8-pixel margin: the default 196 − 88
    // − 8 gives 100 columns. A name column wider than the bitmap allows gives 0, not a negative
    // width.
    s.view.ViewColumns = std::max(layout.bitmapWidth - layout.NameWidth - 8, 0);
}

void AnchorMarkers(AnalyzerState& s, const WindowLayout& layout) {
    // ViewColumns has to be current before ColumnTime reads the view.
    ApplyLayout(s, layout);
    s.table.MarkerM1Ticks = std::int64_t(ColumnTime(s.view, s.table.TotalTicks, layout.m1Column));
}

namespace {
// Both flags span kFlagWidth pixels from their left edges; flags that only touch (leftB == leftA +
// 21) do not count as overlapping.
bool FlagsOverlap(int leftA, int leftB) { return leftA < leftB + kFlagWidth && leftB < leftA + kFlagWidth; }
}  // namespace

void PlaceFlags(std::array<MarkerView, 3>& markers, const WindowLayout& layout) {
    // Every flag starts centred on its line: column 0 with NameWidth 88 gives 88 − 10 = 78.
    for (MarkerView& m : markers) m.flagLeft = layout.NameWidth + int(m.column) - kFlagWidth / 2;
    MarkerView& third = markers[2];
    // A hidden third marker keeps the centred place and moves nothing.
    if (!third.shown) return;
    // M0 and M1 are dragged by their flags, which stay on their lines. The
    // third marker cannot be dragged: its flag gives way, to a free place
    // beside its line, or failing that beside the flags it would cover —
    // the nearest such place, so that the flag still reads as its line's
    // and not as a marker's far across the window.
    auto free = [&](int left) {
        // A place must lie wholly between x = 3 and 8 pixels short of the bitmap's right edge.
        if (left < 3 || left + kFlagWidth > layout.bitmapWidth - 8) return false;
        for (int k = 0; k < 2; ++k)
            if (markers[k].shown && FlagsOverlap(left, markers[k].flagLeft)) return false;
        return true;
    };
    const int x = layout.NameWidth + int(third.column);
    // The centred place comes first, then the flag just right of the line, then just left of it,
    // ending one pixel before the line.
    std::vector<int> candidates = {third.flagLeft, x + 1, x - kFlagWidth};
    for (int k = 0; k < 2; ++k) {
        if (!markers[k].shown) continue;
        // One pixel of gap on each side of every shown M0 or M1 flag.
        candidates.push_back(markers[k].flagLeft + kFlagWidth + 1);
        candidates.push_back(markers[k].flagLeft - kFlagWidth - 1);
    }
    auto distance = [x](int left) { return std::abs(left + kFlagWidth / 2 - x); };
    // The stable sort keeps the listed order among equal distances, so right of the line (11)
    // beats left of it (11).
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) { return distance(a) < distance(b); });
    // If no candidate is free, the flag stays centred as set above.
    for (int candidate : candidates) {
        if (free(candidate)) {
            third.flagLeft = candidate;
            return;
        }
    }
}

WaveScene BuildScene(const AnalyzerState& s, const WindowLayout& layout) {
    WaveScene scene;
    const std::int64_t total = s.table.TotalTicks;

    // A negative column hides the marker.
    std::int64_t m0 = TimeToColumn(s.view, total, s.table.MarkerM0Ticks);
    std::int64_t third = TimeToColumn(s.view, total, s.table.TriggerTicks);
    bool analyzer = s.AnalyzerMode == AnalyzerModeKind::LogicAnalyzer;
    scene.markers[0] = {m0 >= 0, m0, "M0", colour::Red, 0};
    // M1 is always shown, at its anchored layout column.
    scene.markers[1] = {true, std::int64_t(layout.m1Column), "M1", colour::Green, 0};
    scene.markers[2] = {third >= 0, third, analyzer ? "Trg" : "Cur", colour::Blue, 0};
    PlaceFlags(scene.markers, layout);

    // Only the first group is drawn.
    const SignalGroup& g = s.groups[0];
    scene.asBus = g.AsBus != 0;
    scene.groupColour = g.colour;
    // Each column's time is computed once and shared by the bus or by all eight traces.
    std::vector<std::uint64_t> times = ColumnTimes(s.view, total);
    const int x0 = layout.NameWidth;
    if (scene.asBus) {
        scene.bus = DrawBus(BusCells(BusColumnStates(s.table, times)), x0, kGroupTop + 20, layout.labelWidth);
        scene.busName = BusNameText(g, s.table);
    } else {
        for (int k = 0; k < 8; ++k) {
            int low = ChannelLowLine(kGroupTop, k);
            TraceView& tv = scene.traces[k];
            // Channel k reads bit k of each value; its trace runs between the low line and 14
            // pixels above it.
            tv.line = TracePolyline(ChannelColumnStates(s.table, times, std::uint8_t(1u << k)), x0, low, low - 14);
            tv.colour = g.channels[k].colour;
            tv.name = ChannelNameText(g, k, s.table);
            tv.nameTop = low - 14;
        }
    }
    scene.status = MarkerStatusTexts(s.table, s.TickNs);
    return scene;
}

int DraggedMarkerColumn(const WindowLayout& layout, int x, int previousX) {
    // The pointer's last step is added again: x 150 after 146, NameWidth 88, gives 154 − 88 = 66.
    // The result is then clamped to the wave area.
    int column = 2 * x - previousX - layout.NameWidth;
    return std::clamp(column, 0, std::max(layout.bitmapWidth - layout.NameWidth - 8, 0));
}

// Clamped to 20 … 100 pixels.
int DraggedNameWidth(int x) { return std::clamp(x, kMinNameWidth, kMaxNameWidth); }

void GotoTrigger(AnalyzerState& s) {
    // Without a trigger there is nowhere to go.
    if (s.table.TriggerTicks >= 0) s.view.ViewStart = std::uint64_t(s.table.TriggerTicks);
}

void GotoM0(AnalyzerState& s) {
    // A negative M0 time means no M0, and the view stays where it is.
    if (s.table.MarkerM0Ticks >= 0) s.view.ViewStart = std::uint64_t(s.table.MarkerM0Ticks);
}

void SetM0AtPointer(AnalyzerState& s, const WindowLayout& layout, int x) {
    // A pointer on or left of the divider changes nothing.
    if (x <= layout.NameWidth) return;
    ApplyLayout(s, layout);
    // The column right of the divider becomes M0's time in the current view.
    s.table.MarkerM0Ticks = std::int64_t(ColumnTime(s.view, s.table.TotalTicks, x - layout.NameWidth));
}

}  // namespace quillon::analyzer
