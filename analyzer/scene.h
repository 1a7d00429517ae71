#pragma once
// Everything one paint of the wave window shows, computed without a
// window: traces or bus, name column texts, markers and status bars. The
// window draws the scene; tests and benchmarks build it directly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/analyzer_state.h"

namespace quillon::analyzer {

// Window layout that the scene depends on.
struct WindowLayout {
    int bitmapWidth = 196;  // ViewColumns = bitmapWidth − NameWidth − 8
    int NameWidth = 88;
    int m1Column = 0;     // M1 is anchored on the screen
    int labelWidth = 12;  // text width of "EE" in the bus font
};
constexpr int kGroupTop = 25;
constexpr int kMinNameWidth = 20;
constexpr int kMaxNameWidth = 100;
// Left edge of the name texts; the name column's own divider is its right edge.
constexpr int kNameLeft = 4;
constexpr int kFlagWidth = 21;  // a marker's flag: its line ± 10

struct MarkerView {
    bool shown;
    std::int64_t column;  // from the wave area's left edge
    std::string label;    // "M0", "M1", "Trg" or "Cur"
    std::uint32_t colour;
    int flagLeft = 0;  // bitmap x of the flag's left edge
};

struct TraceView {
    std::vector<Point> line;  // in bitmap coordinates
    std::uint32_t colour;
    std::string name;  // "LAPOD.3: 1"
    int nameTop;       // top of the name box, 14 above the low line
};

struct WaveScene {
    bool asBus = false;
    std::array<TraceView, 8> traces;  // expanded group: channels 0 … 7
    BusDrawing bus;                   // bus group
    std::string busName;
    std::uint32_t groupColour = 0;
    std::array<MarkerView, 3> markers;  // M0, M1, third
    MarkerTexts status;
};

// ViewColumns from the layout (never below 0).
void ApplyLayout(AnalyzerState& s, const WindowLayout& layout);
// The first step of every paint: the layout's width, and M1's time taken
// from its column. M1 is anchored on the screen, so its time follows the
// view; M0 and the third marker keep their times.
void AnchorMarkers(AnalyzerState& s, const WindowLayout& layout);
// Everything one paint shows, read from a state whose markers have been
// anchored for this layout.
WaveScene BuildScene(const AnalyzerState& s, const WindowLayout& layout);

// Flag positions: M0's and M1's on their lines, the third marker's where it
// covers neither of them when there is room.
void PlaceFlags(std::array<MarkerView, 3>& markers, const WindowLayout& layout);

// Dragging a marker: the new column for pointer x after previous x, kept
// inside the wave area. M0 follows in time; M1 keeps its column.
int DraggedMarkerColumn(const WindowLayout& layout, int x, int previousX);
// Dragging the divider: the new name column width.
int DraggedNameWidth(int x);

// Popup "转到": the window starts at the trigger (or current) point or at M0.
void GotoTrigger(AnalyzerState& s);
void GotoM0(AnalyzerState& s);
// Popup "设置 M0" at pointer x: only right of the name column.
void SetM0AtPointer(AnalyzerState& s, const WindowLayout& layout, int x);

}  // namespace quillon::analyzer
