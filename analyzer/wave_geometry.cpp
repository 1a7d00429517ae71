#include "analyzer/wave_geometry.h"

#include <algorithm>

namespace quillon::analyzer {

using u128 = unsigned __int128;
using i128 = __int128;

const std::array<std::uint32_t, 8> ChannelColours = {colour::Red,   colour::Olive, colour::Purple, colour::Maroon,
                                                     colour::White, colour::Blue,  colour::Yellow, colour::Green};

std::array<SignalGroup, 2> DefaultSignalGroups() {
    std::array<SignalGroup, 2> groups{};
    SignalGroup& g = groups[0];
    for (int n = 0; n < 8; ++n) {
        g.channels[n].name = "LAPOD." + std::to_string(n);
        g.channels[n].shown = 1;
        g.channels[n].colour = ChannelColours[n];
    }
    g.AsBus = 0;
    g.Renamable = 1;
    g.height = ExpandedGroupHeight;
    g.rowUnit = 15;
    g.name = "LAPOD";
    g.colour = colour::Red;
    for (auto& c : groups[1].channels) c.shown = 0;
    groups[1].height = ExpandedGroupHeight;
    return groups;
}

void ToggleBus(SignalGroup& g) {
    g.AsBus = g.AsBus ? 0 : 1;
    g.height = g.AsBus ? BusGroupHeight : ExpandedGroupHeight;
}

// The divisors below multiply a column count by a zoom of up to 2^56, which
// does not fit in 64 bits: the products are taken in 128 bits.
std::uint64_t ColumnTime(const ViewState& v, std::int64_t totalTicks, std::int64_t x) {
    u128 div = u128(std::uint32_t(std::max<std::int32_t>(v.ViewColumns, 0))) * v.ViewZoom;
    if (div == 0) div = 1;
    i128 num = i128(totalTicks) * x;
    i128 q = num / i128(div);
    i128 r = i128(v.ViewStart) + q;
    if (r < 0) return 0;
    if (r > i128(UINT64_MAX)) return UINT64_MAX;
    return std::uint64_t(r);
}

std::int64_t TimeToColumn(const ViewState& v, std::int64_t totalTicks, std::int64_t t) {
    std::uint64_t zoom = v.ViewZoom == 0 ? 1 : v.ViewZoom;
    std::int64_t total = totalTicks == 0 ? 1 : totalTicks;
    if (t < 0 || std::uint64_t(t) < v.ViewStart) return -1;
    if (i128(t) > i128(v.ViewStart) + i128(total / i128(zoom))) return -1;
    u128 col = u128(std::uint64_t(t) - v.ViewStart) * u128(std::uint32_t(std::max(v.ViewColumns, 0))) * zoom /
        u128(total < 0 ? 1 : total);
    return col > u128(INT64_MAX) ? -1 : std::int64_t(col);
}

std::vector<std::uint64_t> ColumnTimes(const ViewState& v, std::int64_t totalTicks) {
    std::vector<std::uint64_t> t(std::size_t(std::max(v.ViewColumns, 0)));
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = ColumnTime(v, totalTicks, std::int64_t(k));
    return t;
}

std::string FormatNs(std::int64_t ticks, std::uint32_t tickNs) {
    i128 ns = i128(ticks) * tickNs;
    bool negative = ns < 0;
    u128 mag = negative ? u128(-ns) : u128(ns);
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(mag % 10)));
        mag /= 10;
    } while (mag != 0);
    std::string out = negative ? "-" : "";
    int lead = int(digits.size() % 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (int(i) - lead) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + "ns";
}

std::int32_t HBarPageSize(const ViewState& v) {
    std::uint64_t zoom = v.ViewZoom == 0 ? 1 : v.ViewZoom;
    std::uint64_t page = std::uint64_t(HBarMax + 1) / zoom;
    return std::int32_t(std::max<std::uint64_t>(page, 1));
}

std::int32_t HBarPosition(const ViewState& v, std::int64_t totalTicks) {
    std::int64_t total = totalTicks <= 0 ? 1 : totalTicks;
    u128 pos = u128(v.ViewStart) * (HBarMax + 1) / u128(total);
    return std::int32_t(std::min<u128>(pos, u128(INT32_MAX)));
}

std::int32_t HBarLargeChange(const ViewState& v) {
    std::int32_t page = HBarPageSize(v);
    if (page == 0) return 1;
    return page - page / 2;
}

void HBarChange(ViewState& v, std::int64_t totalTicks, std::int32_t position) {
    std::int64_t total = std::max<std::int64_t>(totalTicks, 0);
    v.ViewStart = std::uint64_t(i128(std::max(position, 0)) * total / (HBarMax + 1));
}

void ZoomIn(ViewState& v) {
    if (v.ViewZoom < MaxZoom) v.ViewZoom *= 2;
}

void AdjustWinStart(ViewState& v, std::int64_t totalTicks, std::int32_t position) {
    std::uint64_t zoom = v.ViewZoom == 0 ? 1 : v.ViewZoom;
    std::int64_t total = std::max<std::int64_t>(totalTicks, 0);
    if (i128(v.ViewStart) + i128(std::uint64_t(total) / zoom) > i128(total)) HBarChange(v, total, position);
}

void ZoomOut(ViewState& v, std::int64_t totalTicks) {
    if (v.ViewZoom >= 2) v.ViewZoom /= 2;
    // The scroll bar position as the re-laid-out bar would hold it.
    TScrollbar32 bar;
    bar.SetMax(HBarMax);
    bar.SetPageSize(HBarPageSize(v));
    bar.SetPosition(HBarPosition(v, totalTicks));
    AdjustWinStart(v, totalTicks, bar.Position());
}

void ZoomAll(ViewState& v) {
    v.ViewZoom = 1;
    v.ViewStart = 0;
}

bool ZoomRectangle(ViewState& v, std::int64_t totalTicks, std::int32_t x0, std::int32_t x1) {
    std::int64_t w = std::int64_t(x1) - x0;
    bool toRight = w > 0;
    if (w < 0) w = -w;
    if (w <= 5) return false;
    std::uint64_t start = ColumnTime(v, totalTicks, std::min(x0, x1));
    std::uint64_t zoom = v.ViewZoom;
    if (toRight) {
        while (2 * w < v.ViewColumns && zoom < MaxZoom) {
            zoom *= 2;
            w *= 2;
        }
    } else {
        while (zoom > 1 && 2 * w < v.ViewColumns) {
            zoom /= 2;
            w *= 2;
        }
    }
    if (zoom == v.ViewZoom) return false;
    v.ViewZoom = zoom;
    v.ViewStart = start;
    return true;
}

// ---- TScrollbar32 ----

std::int32_t TScrollbar32::Clamp(std::int64_t pos) const {
    std::int64_t hi = page_ > 1 ? std::int64_t(max_) - page_ + 1 : max_;
    if (pos > hi) pos = hi;
    if (pos < min_) pos = min_;
    return std::int32_t(pos);
}

void TScrollbar32::Reclamp() {
    std::int64_t maxPage = std::int64_t(max_) - min_ + 1;
    if (page_ > maxPage) page_ = std::int32_t(std::max<std::int64_t>(maxPage, 0));
    std::int32_t p = Clamp(position_);
    if (p != position_) {
        position_ = p;
        if (OnChange) OnChange();
    }
}

void TScrollbar32::SetMin(std::int32_t v) {
    min_ = v;
    Reclamp();
}

void TScrollbar32::SetMax(std::int32_t v) {
    max_ = v;
    Reclamp();
}

void TScrollbar32::SetPageSize(std::int32_t v) {
    page_ = v;
    Reclamp();
}

void TScrollbar32::SetPosition(std::int32_t v) {
    std::int32_t p = Clamp(v);
    if (p == position_) return;
    position_ = p;
    if (OnChange) OnChange();
}

void TScrollbar32::Scroll(ScrollCode code, std::int32_t trackPosition) {
    std::int64_t pos = position_;
    switch (code) {
        case ScrollCode::LineUp: pos -= small_; break;
        case ScrollCode::LineDown: pos += small_; break;
        case ScrollCode::PageUp: pos -= large_; break;
        case ScrollCode::PageDown: pos += large_; break;
        case ScrollCode::ThumbTrack: pos = trackPosition; break;
        case ScrollCode::Top: pos = min_; break;
        case ScrollCode::Bottom: pos = max_; break;
    }
    std::int32_t p = Clamp(pos);
    if (OnScroll) OnScroll(code, p);
    SetPosition(p);
}

// ---- traces ----

namespace {
// A cursor over the records that only moves forward, so that a paint costs
// columns plus records.
struct RecordCursor {
    const RecordTable& table;
    int n;
    int r = 0;
    std::uint64_t start = 0;

    explicit RecordCursor(const RecordTable& t) : table(t), n(t.ValidCount()) {}
    std::uint64_t End() const { return std::uint64_t(AddTicks(start, table.records[r].duration)); }
    // Moves to the record containing t; false when the records run out.
    bool SeekFirst(std::uint64_t t) {
        while (r < n && End() <= t) {
            start = End();
            ++r;
        }
        return r < n;
    }
};
}  // namespace

std::vector<ColumnState> ChannelColumnStates(const RecordTable& table, const std::vector<std::uint64_t>& times,
                                             std::uint8_t mask) {
    std::vector<ColumnState> states;
    RecordCursor cur(table);
    if (times.empty() || !cur.SeekFirst(times[0])) return states;
    bool level = (table.records[cur.r].value & mask) != 0;
    states.reserve(times.size());
    states.push_back(level ? ColumnState::High : ColumnState::Low);
    for (std::size_t k = 1; k < times.size(); ++k) {
        std::uint64_t tk = times[k];
        if (times[k - 1] == tk || cur.End() > tk) {
            states.push_back(level ? ColumnState::High : ColumnState::Low);
            continue;
        }
        bool changed = false;
        while (cur.r < cur.n && cur.End() <= tk) {
            cur.start = cur.End();
            ++cur.r;
            if (cur.r < cur.n && ((table.records[cur.r].value & mask) != 0) != level) changed = true;
        }
        if (cur.r >= cur.n) break;
        bool now = (table.records[cur.r].value & mask) != 0;
        if (changed) {
            states.push_back(ColumnState::Transition);
        } else {
            states.push_back(now ? ColumnState::High : ColumnState::Low);
        }
        level = now;
    }
    return states;
}

std::vector<Point> TracePolyline(const std::vector<ColumnState>& states, int x0, int yLow, int yHigh) {
    std::vector<Point> pts;
    if (states.empty()) return pts;
    bool high = states[0] == ColumnState::High;
    auto y = [&](bool h) { return h ? yHigh : yLow; };
    pts.push_back({x0, y(high)});
    for (std::size_t k = 1; k < states.size(); ++k) {
        ColumnState s = states[k];
        bool same = (s == ColumnState::High && high) || (s == ColumnState::Low && !high);
        if (same) continue;
        int x = x0 + int(k);
        pts.push_back({x, y(high)});
        high = !high;
        pts.push_back({x, y(high)});
    }
    pts.push_back({x0 + int(states.size()), y(high)});
    return pts;
}

std::vector<BusColumn> BusColumnStates(const RecordTable& table, const std::vector<std::uint64_t>& times) {
    std::vector<BusColumn> cols;
    RecordCursor cur(table);
    if (times.empty() || !cur.SeekFirst(times[0])) return cols;
    std::uint8_t value = table.records[cur.r].value;
    cols.push_back({false, value});
    for (std::size_t k = 1; k < times.size(); ++k) {
        std::uint64_t tk = times[k];
        if (times[k - 1] == tk || cur.End() > tk) {
            cols.push_back({false, value});
            continue;
        }
        bool changed = false;
        while (cur.r < cur.n && cur.End() <= tk) {
            cur.start = cur.End();
            ++cur.r;
            if (cur.r < cur.n && table.records[cur.r].value != value) changed = true;
        }
        if (cur.r >= cur.n) break;
        value = table.records[cur.r].value;
        cols.push_back({changed, value});
    }
    return cols;
}

std::vector<BusCell> BusCells(const std::vector<BusColumn>& columns) {
    std::vector<BusCell> cells;
    std::size_t k = 0;
    int x = 0;
    while (k < columns.size()) {
        std::size_t w = cells.empty() ? 4 : 8;
        w = std::min(w, columns.size() - k);
        BusCell c{x, int(w), false, 0};
        for (std::size_t i = k; i < k + w; ++i) c.changed |= columns[i].changed;
        c.value = columns[k + w - 1].value;
        cells.push_back(c);
        k += w;
        x += int(w);
    }
    return cells;
}

BusDrawing DrawBus(const std::vector<BusCell>& cells, int x0, int y, int labelWidth) {
    BusDrawing d;
    const int up = y - 14, mid = y - 7;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const BusCell& c = cells[i];
        int x = x0 + c.x;
        if (!c.changed) {
            d.lines.push_back({{x, y}, {x + c.width, y}});
            d.lines.push_back({{x, up}, {x + c.width, up}});
        } else if (i == 0) {
            // The right half of an X, starting from the middle height.
            d.lines.push_back({{x, mid}, {x + 2, up}});
            d.lines.push_back({{x + 2, up}, {x + 4, up}});
            d.lines.push_back({{x, mid}, {x + 2, y}});
            d.lines.push_back({{x + 2, y}, {x + 4, y}});
        } else {
            d.lines.push_back({{x, y}, {x + 2, y}});
            d.lines.push_back({{x + 2, y}, {x + 6, up}});
            d.lines.push_back({{x + 6, up}, {x + 8, up}});
            d.lines.push_back({{x, up}, {x + 2, up}});
            d.lines.push_back({{x + 2, up}, {x + 6, y}});
            d.lines.push_back({{x + 6, y}, {x + 8, y}});
        }
    }
    std::size_t i = 0;
    while (i < cells.size()) {
        if (cells[i].changed) {
            ++i;
            continue;
        }
        std::size_t j = i;
        int width = 0;
        while (j < cells.size() && !cells[j].changed && cells[j].value == cells[i].value) width += cells[j++].width;
        if (width > labelWidth + 4) d.labels.push_back({x0 + cells[i].x + width / 2, HexByte(cells[i].value)});
        i = j;
    }
    return d;
}

std::string HexByte(std::uint8_t v) {
    static const char* hex = "0123456789ABCDEF";
    return {hex[v >> 4], hex[v & 15]};
}

std::string ChannelNameText(const SignalGroup& g, int channel, const RecordTable& table) {
    auto v = RecordValueAt(table, table.MarkerM1Ticks);
    bool high = v && (*v & (1u << channel));
    return g.channels[channel].name + (high ? ": 1" : ": 0");
}

std::string BusNameText(const SignalGroup& g, const RecordTable& table) {
    auto v = RecordValueAt(table, table.MarkerM1Ticks);
    return g.name + ": " + HexByte(v.value_or(0));
}

namespace {
// M1 - M0, held inside the 64-bit range: markers come from files too.
std::int64_t MarkerDistance(const RecordTable& table) {
    i128 d = i128(table.MarkerM1Ticks) - i128(table.MarkerM0Ticks);
    return d > i128(INT64_MAX) ? INT64_MAX : d < i128(INT64_MIN) ? INT64_MIN : std::int64_t(d);
}
}  // namespace

MarkerTexts MarkerStatusTexts(const RecordTable& table, std::uint32_t tickNs) {
    return {"M0: " + FormatNs(table.MarkerM0Ticks, tickNs), "M1: " + FormatNs(table.MarkerM1Ticks, tickNs),
            "dM: " + FormatNs(MarkerDistance(table), tickNs)};
}

namespace {
// Index of the record containing t ([start, end)), or -1.
int RecordAt(const RecordTable& table, std::uint64_t t) {
    RecordCursor cur(table);
    return cur.SeekFirst(t) ? cur.r : -1;
}

template <class Key>
Measurement Measure(const RecordTable& table, std::uint64_t t, std::uint32_t tickNs, bool withPeriod, Key key) {
    Measurement m;
    int n = table.ValidCount();
    int r = RecordAt(table, t);
    if (r < 0) return m;
    auto dur = [&](int i) { return table.records[i].duration; };

    int first = r;
    while (first > 0 && key(first - 1) == key(r)) --first;
    int last = r;
    std::int64_t width = 0;
    for (int i = first; i < n && key(i) == key(r); ++i) {
        width = AddTicks(width, dur(i));
        last = i;
    }
    m.width = " " + FormatNs(width, tickNs);

    if (withPeriod) {
        std::int64_t period = 0;
        if (last + 1 < n) {
            period = width;
            for (int i = last + 1; i < n && key(i) == key(last + 1); ++i) period = AddTicks(period, dur(i));
        }
        m.period = " " + FormatNs(period, tickNs);
        if (period != 0 && tickNs != 0) {
            m.frequency = GroupThousands((1000000000 / std::int64_t(tickNs)) / period) + " Hz";
        }
    }

    if (table.MarkerM0Ticks != table.MarkerM1Ticks) {
        std::int64_t lo = std::max<std::int64_t>(std::min(table.MarkerM0Ticks, table.MarkerM1Ticks), 0);
        std::int64_t hi = std::max<std::int64_t>(std::max(table.MarkerM0Ticks, table.MarkerM1Ticks), 0);
        int a = RecordAt(table, std::uint64_t(lo));
        int b = RecordAt(table, std::uint64_t(hi));
        if (b < 0) b = n - 1;
        std::int64_t count = 0;
        if (a >= 0) {
            for (int i = a + 1; i <= b; ++i) count += key(i) != key(i - 1);
        }
        m.count = std::to_string(count);
    }
    return m;
}
}  // namespace

Measurement MeasureChannel(const RecordTable& table, int channel, std::uint64_t t, std::uint32_t tickNs) {
    std::uint8_t mask = std::uint8_t(1u << (channel & 7));
    return Measure(table, t, tickNs, true, [&](int i) { return (table.records[i].value & mask) != 0; });
}

Measurement MeasureBus(const RecordTable& table, std::uint64_t t, std::uint32_t tickNs) {
    return Measure(table, t, tickNs, false, [&](int i) { return table.records[i].value; });
}

int MeasuredRow(const SignalGroup& group, int x, int y, int nameWidth, int bitmapWidth) {
    if (x < nameWidth || x >= bitmapWidth - 8) return -1;
    if (group.AsBus) return (y >= 25 && y <= 44) ? 8 : -1;
    if (y >= 25 && y <= 184) return 7 - (y - 25) / 20;
    return -1;
}

}  // namespace quillon::analyzer
