#pragma once
// The arithmetic of the wave window: time ↔ column mapping, zoom and scroll,
// the 32-bit scroll bar, column states and polylines of traces and bus
// cells, and the cursor measurements. The window only draws what these
// functions return.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/capture.h"

namespace quillon::analyzer {

// Colours are stored as the instrument's files keep them: 0x00BBGGRR.
namespace colour {
constexpr std::uint32_t Red = 0x0000FF, Olive = 0x008080, Purple = 0x800080, Maroon = 0x000080, White = 0xFFFFFF,
                        Blue = 0xFF0000, Yellow = 0x00FFFF, Green = 0x008000;
}
// Colours of channels 0 … 7.
extern const std::array<std::uint32_t, 8> ChannelColours;

struct SignalChannel {
    std::string name;  // at most 10 characters (bytes in the file)
    std::uint8_t shown = 1;
    std::uint32_t colour = 0;
};

struct SignalGroup {
    std::array<SignalChannel, 8> channels{};
    std::uint8_t AsBus = 0;
    std::uint8_t Renamable = 0;
    std::int32_t top = 0;
    std::int32_t height = 166;
    std::int32_t rowUnit = 0;
    std::string name;
    std::uint32_t colour = 0;
};
constexpr int BusGroupHeight = 25;
constexpr int ExpandedGroupHeight = 166;

// Start-up contents of the two group records: "LAPOD.0" … "LAPOD.7" and the
// second record empty but for its height.
std::array<SignalGroup, 2> DefaultSignalGroups();
// Toggles bus/expanded and sets the matching height.
void ToggleBus(SignalGroup& group);

struct ViewState {
    std::uint64_t ViewZoom = 1;
    std::uint64_t ViewStart = 0;
    std::int32_t ViewColumns = 100;
};
constexpr std::uint64_t MaxZoom = std::uint64_t(1) << 56;
constexpr std::int32_t HBarMax = 30000;

std::uint64_t ColumnTime(const ViewState& v, std::int64_t totalTicks, std::int64_t x);
// -1 when t lies outside the window.
std::int64_t TimeToColumn(const ViewState& v, std::int64_t totalTicks, std::int64_t t);
// Times of the columns 0 … ViewColumns − 1.
std::vector<std::uint64_t> ColumnTimes(const ViewState& v, std::int64_t totalTicks);
// "1,234,567ns" for ticks × tickNs.
std::string FormatNs(std::int64_t ticks, std::uint32_t tickNs);

// Scroll bar values derived from the view.
std::int32_t HBarPageSize(const ViewState& v);
std::int32_t HBarPosition(const ViewState& v, std::int64_t totalTicks);
std::int32_t HBarLargeChange(const ViewState& v);
void HBarChange(ViewState& v, std::int64_t totalTicks, std::int32_t position);

void ZoomIn(ViewState& v);
void ZoomOut(ViewState& v, std::int64_t totalTicks);  // includes AdjustWinStart
void ZoomAll(ViewState& v);
// After zooming out: pull the window back inside the records, using the
// scroll bar position `position`.
void AdjustWinStart(ViewState& v, std::int64_t totalTicks, std::int32_t position);
// A zoom rectangle dragged from column x0 to column x1 (wave-area columns).
// Returns true when the view changed.
bool ZoomRectangle(ViewState& v, std::int64_t totalTicks, std::int32_t x0, std::int32_t x1);

// The 32-bit scroll bar: every setter clamps, and OnChange fires only when
// the position changed.
class TScrollbar32 {
public:
    enum class Kind { Horizontal, Vertical };
    enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, Top, Bottom };

    std::function<void()> OnChange;
    std::function<void(ScrollCode, std::int32_t&)> OnScroll;

    std::int32_t Min() const { return min_; }
    std::int32_t Max() const { return max_; }
    std::int32_t Position() const { return position_; }
    std::int32_t SmallChange() const { return small_; }
    std::int32_t LargeChange() const { return large_; }
    std::int32_t PageSize() const { return page_; }
    Kind GetKind() const { return kind_; }

    void SetMin(std::int32_t v);
    void SetMax(std::int32_t v);
    void SetPosition(std::int32_t v);
    void SetSmallChange(std::int32_t v) { small_ = v; }
    void SetLargeChange(std::int32_t v) { large_ = v; }
    void SetPageSize(std::int32_t v);
    void SetKind(Kind k) { kind_ = k; }
    // A scroll request from the control; `trackPosition` is used by ThumbTrack.
    void Scroll(ScrollCode code, std::int32_t trackPosition = 0);

private:
    void Reclamp();
    std::int32_t Clamp(std::int64_t pos) const;
    std::int32_t min_ = 0, max_ = 100, position_ = 0, small_ = 1, large_ = 1, page_ = 1;
    Kind kind_ = Kind::Horizontal;
};

// ---- traces ----

enum class ColumnState : std::uint8_t { Low, High, Transition };
// States of the columns for one channel (bit mask `mask`). Ends early at the
// column where the records run out; empty when the window starts beyond them.
std::vector<ColumnState> ChannelColumnStates(const RecordTable& table, const std::vector<std::uint64_t>& times,
                                             std::uint8_t mask);

struct Point {
    int x, y;
    bool operator==(const Point&) const = default;
};
// The trace polyline: x0 = left edge of the wave area, yLow / yHigh the two
// levels.
std::vector<Point> TracePolyline(const std::vector<ColumnState>& states, int x0, int yLow, int yHigh);

// y of channel k's low line in a group starting at `top` (high line 14 above).
inline int ChannelLowLine(int top, int k) { return top + 160 - 20 * k; }

struct BusColumn {
    bool changed;
    std::uint8_t value;  // value at the column's end
};
std::vector<BusColumn> BusColumnStates(const RecordTable& table, const std::vector<std::uint64_t>& times);

struct BusCell {
    int x;      // offset from the wave area's left edge
    int width;  // 4 for the first cell, 8 for the others
    bool changed;
    std::uint8_t value;
};
// Cells of 8 columns (the first one 4 columns).
std::vector<BusCell> BusCells(const std::vector<BusColumn>& columns);

struct Segment {
    Point a, b;
};
struct BusLabel {
    int centreX;
    std::string text;  // two hex digits
};
struct BusDrawing {
    std::vector<Segment> lines;
    std::vector<BusLabel> labels;
};
// Lines of the bus at baseline y (upper line y − 14) and the value labels of
// stable runs wider than `labelWidth` (text width of "EE") + 4.
BusDrawing DrawBus(const std::vector<BusCell>& cells, int x0, int y, int labelWidth);

std::string HexByte(std::uint8_t v);
// Name column texts at M1's time: "LAPOD.3: 1" and "LAPOD: 5A".
std::string ChannelNameText(const SignalGroup& g, int channel, const RecordTable& table);
std::string BusNameText(const SignalGroup& g, const RecordTable& table);

// ---- status and measurements ----

struct MarkerTexts {
    std::string M0Bar, M1Bar, M0M1Bar;
};
MarkerTexts MarkerStatusTexts(const RecordTable& table, std::uint32_t tickNs);

struct Measurement {
    std::string count = "----", width = "----", period = "----", frequency = "----";
    // The captions of the fields UpBar, WidthBar, PeriodBar and FreqBar.
    std::string UpBar() const { return "C:" + count; }
    std::string WidthBar() const { return "W:" + width; }
    std::string PeriodBar() const { return "P:" + period; }
    std::string FreqBar() const { return "F:" + frequency; }
};
// Measurement of channel n at time t; markers from the table.
Measurement MeasureChannel(const RecordTable& table, int channel, std::uint64_t t, std::uint32_t tickNs);
Measurement MeasureBus(const RecordTable& table, std::uint64_t t, std::uint32_t tickNs);

// Which measurement the pointer asks for: -1 none, 8 the bus, 0..7 a channel.
int MeasuredRow(const SignalGroup& group, int x, int y, int nameWidth, int bitmapWidth);

}  // namespace quillon::analyzer
