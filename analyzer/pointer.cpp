/*
 * Turns mouse events over the wave window into drags and readouts. A press chooses the name-column
 * divider, a zoom rectangle, or the M1 or M0 flag; moves then carry that drag on, and a release
 * ends it. WavePointer keeps the active drag, the zoom start x and the last x between calls. Every
 * move also reports the measurement under the pointer and whether the split cursor shows.
 */
#include "analyzer/pointer.h"

#include <cstdlib>

namespace quillon::analyzer {

namespace {
// Excludes the name column, the rightmost 8 pixels and the flag row above y 20.
bool InWaveArea(const WindowLayout& l, int x, int y) { return x >= l.NameWidth && x < l.bitmapWidth - 8 && y > 20; }
bool NearDivider(const WindowLayout& l, int x) { return std::abs(x - l.NameWidth) <= 1; }
// A flag is hit within 10 pixels either side of its marker, on rows 5 to 20.
bool InFlag(int markerX, int x, int y) { return x >= markerX - 10 && x <= markerX + 10 && y >= 5 && y <= 20; }
}  // namespace

// Column 0 lies at the divider.
int MarkerX(const WindowLayout& layout, std::int64_t column) { return layout.NameWidth + int(column); }

Measurement PointerMeasurement(const AnalyzerState& s, const WindowLayout& layout, int x, int y) {
    // Rows 0–7 are channels and 8 is the bus; a negative row means nothing to measure.
    int row = MeasuredRow(s.groups[0], x, y, layout.NameWidth, layout.bitmapWidth);
    if (row < 0) return {};
    std::uint64_t t = ColumnTime(s.view, s.table.TotalTicks, x - layout.NameWidth);
    if (row == 8) return MeasureBus(s.table, t, s.TickNs);
    return MeasureChannel(s.table, row, t, s.TickNs);
}

PointerOutcome WavePointer::Press(AnalyzerState& s, WindowLayout& layout, int x, int y, bool leftOnly) {
    PointerOutcome out;
    lastX_ = x;
    if (!leftOnly) return out;
    // Tried in order, so the divider wins over the wave area and M1 wins over M0.
    if (NearDivider(layout, x) && y > 20) {
        drag_ = Drag::Divider;
    } else if (InWaveArea(layout, x, y)) {
        drag_ = Drag::ZoomRect;
        startX_ = x;
        out.drawZoomRect = true;
        out.zoomRectX0 = out.zoomRectX1 = x;
    } else if (InFlag(MarkerX(layout, layout.m1Column), x, y)) {
        drag_ = Drag::MarkerM1;
    } else {
        // A negative column means M0 is off screen and cannot be grabbed.
        std::int64_t m0 = TimeToColumn(s.view, s.table.TotalTicks, s.table.MarkerM0Ticks);
        if (m0 >= 0 && InFlag(MarkerX(layout, m0), x, y)) drag_ = Drag::MarkerM0;
    }
    return out;
}

PointerOutcome WavePointer::Move(AnalyzerState& s, WindowLayout& layout, int x, int y, bool buttonDown) {
    PointerOutcome out;
    out.measurement = PointerMeasurement(s, layout, x, y);
    out.splitCursor = NearDivider(layout, x) && y >= 21;
    if (!buttonDown && x > 3 && x < layout.NameWidth && y > kGroupTop + 6 && y < kGroupTop + 20) out.repaint = true;

    switch (drag_) {
        case Drag::Divider:
            layout.NameWidth = DraggedNameWidth(x);
            ApplyLayout(s, layout);
            out.repaint = true;
            break;
        case Drag::MarkerM0:
        case Drag::MarkerM1: {
            // M1 keeps a screen column, while M0 is stored as a time, so M0 stays on its time when
            // the view changes.
            int column = DraggedMarkerColumn(layout, x, lastX_);
            if (drag_ == Drag::MarkerM1) {
                layout.m1Column = column;  // its time follows at the paint
            } else {
                s.table.MarkerM0Ticks = std::int64_t(ColumnTime(s.view, s.table.TotalTicks, column));
            }
            out.repaint = true;
            break;
        }
        case Drag::ZoomRect:
            out.drawZoomRect = true;
            out.zoomRectX0 = startX_;
            out.zoomRectX1 = x;
            break;
        case Drag::None: break;
    }
    lastX_ = x;
    return out;
}

PointerOutcome WavePointer::Release(AnalyzerState& s, WindowLayout& layout, int x, int y) {
    PointerOutcome out;
    if (drag_ == Drag::ZoomRect) {
        // The zoom spans from the press x to the release x, both taken relative to the divider.
        ApplyLayout(s, layout);
        out.relayout = ZoomRectangle(s.view, s.table.TotalTicks, startX_ - layout.NameWidth, x - layout.NameWidth);
    }
    drag_ = Drag::None;
    out.repaint = true;
    lastX_ = x;
    return out;
}

}  // namespace quillon::analyzer
