#pragma once
// The wave window's pointer: presses, moves and releases turned into
// divider, marker and zoom-rectangle drags and cursor measurements. The
// window forwards its mouse events and acts on what comes back.
#include "analyzer/scene.h"

namespace quillon::analyzer {

struct PointerOutcome {
    bool repaint = false;
    bool relayout = false;               // the zoom changed: scroll bar and layout again
    bool splitCursor = false;            // over the name-column divider
    bool drawZoomRect = false;           // the XOR rectangle moved: erase the old, draw the new
    int zoomRectX0 = 0, zoomRectX1 = 0;  // bitmap x of the rectangle's two edges
    Measurement measurement;             // "----" everywhere unless measured
};

class WavePointer {
public:
    enum class Drag { None, Divider, MarkerM0, MarkerM1, ZoomRect };

    // `leftOnly`: the left button alone is pressed.
    PointerOutcome Press(AnalyzerState& s, WindowLayout& layout, int x, int y, bool leftOnly);
    // `buttonDown`: any button held.
    PointerOutcome Move(AnalyzerState& s, WindowLayout& layout, int x, int y, bool buttonDown);
    PointerOutcome Release(AnalyzerState& s, WindowLayout& layout, int x, int y);

    Drag drag() const { return drag_; }

private:
    Drag drag_ = Drag::None;
    int startX_ = 0;
    int lastX_ = 0;
};

// The measurement at a pointer position (bitmap coordinates).
Measurement PointerMeasurement(const AnalyzerState& s, const WindowLayout& layout, int x, int y);
// x of a marker in bitmap coordinates, for hit tests of its flag.
int MarkerX(const WindowLayout& layout, std::int64_t column);

}  // namespace quillon::analyzer
