/*
 * Models the instrument box around the simulated FPGA: the design it runs, an optional panel image
 * laying out keys, LEDs and digits, the key states and two clock generators on IO0 and IO1, all
 * timed by the injected time source. Before changing state, the operations call Advance, which
 * feeds the design the box's line levels and the rising clock edges since lastNs_. They then
 * change their state and evaluate once more, so drive_ holds the design's answer to the change.
 * Levels merges the lines the box drives with those the design drives, and View and ReadPanel turn
 * that into what the panel shows and the host reads back.
 */
#include "simulator/box/box.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "simulator/fpga_eval/netlist.h"
#include "simulator/jtag/fpga.h"

namespace quillon::sim::box {

namespace {
// Generator frequencies by clock index, 100 MHz down to 1 Hz. ClockHz gives 0 for an index past
// the end, and ClockLevel and RisingEdges treat 0 as a stopped clock.
constexpr std::uint64_t kClockHz[] = {100000000, 50000000, 25000000, 10000000, 1000000, 100000,
                                      10000,     1000,     100,      10,       1};
constexpr std::uint64_t kNsPerS = 1000000000;

// Slot values of kIoLines or more stand for no line: LineBit gives no bit and Level reads low, so
// such key, LED and digit slots drop out.
bool Line(std::uint8_t io) { return io < kIoLines; }
IoWord LineBit(std::uint8_t io) { return Line(io) ? IoWord(1) << io : 0; }
bool Level(IoWord w, std::uint8_t io) { return Line(io) && ((w >> io) & 1); }

// Finds the marker anywhere in the raw configuration bytes and takes the name after it: lowercase
// letters, digits and hyphens up to the first other byte. The result is empty when there is no
// marker or nothing valid follows it.
std::string MarkedDesign(const std::vector<std::uint8_t>& configuration) {
    static const std::string kMarker = "QUILLON-DESIGN:";
    std::string_view text(reinterpret_cast<const char*>(configuration.data()), configuration.size());
    auto at = text.find(kMarker);
    if (at == std::string_view::npos) return {};
    std::string name;
    for (std::size_t i = at + kMarker.size(); i < text.size(); ++i) {
        char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) break;
        name += c;
    }
    return name;
}
}  // namespace

std::uint64_t Box::SteadyNanoseconds() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::uint64_t Box::ClockHz(std::uint8_t index) { return index < std::size(kClockHz) ? kClockHz[index] : 0; }

// An unknown power-on design becomes kUnconfigured, which FollowFpga later falls back to. lastNs_
// is set before UseDesign because UseDesign evaluates at lastNs_.
Box::Box(std::string design, TimeSource now) : now_(std::move(now)), powerOnDesign_(std::move(design)) {
    if (!MakeDesign(powerOnDesign_)) powerOnDesign_ = kUnconfigured;
    lastNs_ = now_();
    UseDesign(powerOnDesign_);
}

// A name MakeDesign does not know selects kUnconfigured, and designName_ says so. The new design
// is evaluated once with no clock edges, so drive_ matches it at once.
void Box::UseDesign(const std::string& name) {
    auto d = MakeDesign(name);
    designName_ = d ? name : kUnconfigured;
    design_ = d ? std::move(d) : MakeDesign(kUnconfigured);
    drive_ = design_->Evaluate(BoxLevels(lastNs_), 0, 0);
}

// Lines the box itself drives: one slot per used key, four for a counter key, and IO0 or IO1 while
// its generator drives it.
IoWord Box::BoxMask() const {
    IoWord mask = 0;
    if (panel_) {
        for (int k = 0; k < kKeys; ++k) {
            KeyType t = panel_->keyTypes[k];
            if (t == KeyType::None) continue;
            int lines = t == KeyType::Counter ? 4 : 1;
            for (int j = 0; j < lines; ++j) mask |= LineBit(panel_->keySlots[k][j]);
        }
    }
    for (int c = 0; c < 2; ++c)
        if (ClockDrives(c)) mask |= IoWord(1) << c;
    return mask;
}

bool Box::ClockDrives(int c) const {
    // A CLK key that is in use drives its line by hand instead of the generator.
    bool keyInUse = panel_ && panel_->keyTypes[c == 0 ? kClk0Key : kClk1Key] != KeyType::None;
    return clocks_[c].running && !keyInUse;
}

// Counts half periods since the generator started, in 128-bit arithmetic because at 100 MHz
// nanoseconds times hz times 2 passes 64 bits after about 92 s. At 1 Hz, 0.6 s after the start
// gives 1 half period, which is odd, so the line is high.
bool Box::ClockLevel(int c, std::uint64_t t) const {
    const ClockGen& g = clocks_[c];
    std::uint64_t hz = ClockHz(g.index);
    if (hz == 0 || t < g.originNs) return false;
    // Low for the first half period after the generator started, then high.
    unsigned __int128 halves = (unsigned __int128)(t - g.originNs) * hz * 2 / kNsPerS;
    return (halves & 1) != 0;
}

// Counts edges in (from, to], with edgesUpTo(t) = (half periods + 1) / 2. At 1 Hz an edge sits at
// 0.5 s: from 0 to 0.5 s gives 1 - 0 = 1, and from 0.5 s to 1.4 s gives 1 - 1 = 0.
std::uint64_t Box::RisingEdges(int c, std::uint64_t from, std::uint64_t to) const {
    const ClockGen& g = clocks_[c];
    std::uint64_t hz = ClockHz(g.index);
    if (hz == 0 || to <= from || to < g.originNs) return 0;
    auto edgesUpTo = [&](std::uint64_t t) -> unsigned __int128 {
        if (t < g.originNs) return 0;
        // Rising edges fall on odd half periods.
        return ((unsigned __int128)(t - g.originNs) * hz * 2 / kNsPerS + 1) / 2;
    };
    return std::uint64_t(edgesUpTo(to) - edgesUpTo(from));
}

// Rising and Toggle keys put a high on their line while their state is nonzero. A Falling key
// holds its line high at rest and low while pressed, and a counter key shows the low four bits of
// its state on its four slots. A driving generator then overrides IO0 or IO1 with its own level.
IoWord Box::BoxLevels(std::uint64_t t) const {
    IoWord levels = 0;
    if (panel_) {
        for (int k = 0; k < kKeys; ++k) {
            const auto& slot = panel_->keySlots[k];
            const std::uint8_t state = keys_[k];
            switch (panel_->keyTypes[k]) {
                case KeyType::None: break;
                case KeyType::Rising:
                case KeyType::Toggle: levels |= state ? LineBit(slot[0]) : 0; break;
                case KeyType::Falling: levels |= state ? 0 : LineBit(slot[0]); break;
                case KeyType::Counter:
                    for (int j = 0; j < 4; ++j)
                        if ((state >> j) & 1) levels |= LineBit(slot[j]);
                    break;
            }
        }
    }
    for (int c = 0; c < 2; ++c)
        if (ClockDrives(c)) levels = (levels & ~(IoWord(1) << c)) | (ClockLevel(c, t) ? IoWord(1) << c : 0);
    return levels;
}

// k is the number of the first rising edge after `after`; its time is (2k - 1) half periods,
// rounded up to a whole nanosecond. The loop steps forward while truncation in RisingEdges still
// misses that edge. At 1 Hz from the start, k = 1 and t = (1e9 + 1) / 2 = 500000000 ns. Advance
// calls this only for a clock that has edges in range, so hz is nonzero there.
std::uint64_t Box::NextRisingEdge(int c, std::uint64_t after) const {
    const ClockGen& g = clocks_[c];
    const std::uint64_t hz = ClockHz(g.index);
    const unsigned __int128 k =
        after < g.originNs ? 1 : ((unsigned __int128)(after - g.originNs) * hz * 2 / kNsPerS + 1) / 2 + 1;
    // Rising edge k sits at (2k - 1) half periods; the first nanosecond that counts it.
    unsigned __int128 t = ((2 * k - 1) * kNsPerS + 2 * hz - 1) / (2 * hz);
    while (RisingEdges(c, after, g.originNs + std::uint64_t(t)) == 0) ++t;
    return g.originNs + std::uint64_t(t);
}

// Brings the design up to now_(): the rising edges of each driving generator since lastNs_ go to
// Evaluate as the edge counts for IO0 and IO1. A time source that goes backwards is held at
// lastNs_.
void Box::Advance() {
    std::uint64_t t = now_();
    if (t < lastNs_) t = lastNs_;
    std::uint64_t e0 = ClockDrives(0) ? RisingEdges(0, lastNs_, t) : 0;
    std::uint64_t e1 = ClockDrives(1) ? RisingEdges(1, lastNs_, t) : 0;
    // With both clocks running, a design may measure one against the other:
    // the edges of the slower one are put at their true places among the
    // faster one's (up to a bound, beyond which they are only counted).
    constexpr std::uint64_t kMaxPlacedEdges = 4096;
    // Edges are placed one by one only when the slower clock has at most kMaxPlacedEdges of them
    // in the interval; otherwise a single Evaluate gets both counts.
    if (e0 && e1 && std::min(e0, e1) <= kMaxPlacedEdges) {
        const int slow = e0 <= e1 ? 0 : 1;
        const int fast = 1 - slow;
        std::uint64_t from = lastNs_;
        // Each slow edge gets two evaluations: first at edge - 1 with the fast edges before it,
        // then at the edge itself with any fast edge in that last nanosecond plus the one slow
        // edge. Evaluate's second and third arguments are the IO0 and IO1 counts, so slow decides
        // which one gets the 1.
        for (std::uint64_t edge = NextRisingEdge(slow, from); edge <= t; edge = NextRisingEdge(slow, from)) {
            const std::uint64_t before = edge - 1;
            const std::uint64_t ef = RisingEdges(fast, from, before);
            drive_ = design_->Evaluate(BoxLevels(before), slow ? ef : 0, slow ? 0 : ef);
            const std::uint64_t efAt = RisingEdges(fast, before, edge);
            drive_ = design_->Evaluate(BoxLevels(edge), slow ? efAt : 1, slow ? 1 : efAt);
            from = edge;
        }
        // Fast edges after the last slow edge go into a closing evaluation at t.
        const std::uint64_t rest = RisingEdges(fast, from, t);
        lastNs_ = t;
        drive_ = design_->Evaluate(BoxLevels(t), slow ? rest : 0, slow ? 0 : rest);
        return;
    }
    lastNs_ = t;
    drive_ = design_->Evaluate(BoxLevels(t), e0, e1);
}

// Lines the box drives come from its own levels. Every other line shows the design's level where
// the design drives it, and reads 0 where neither side drives it.
IoWord Box::Levels() {
    Advance();
    const IoWord mask = BoxMask();
    return (BoxLevels(lastNs_) & mask) | (drive_.levels & drive_.mask & ~mask);
}

// A panel image that does not parse changes nothing. A generator keeps its phase when the new
// panel asks for the index it already runs; otherwise it restarts at lastNs_. A low-to-high change
// on IO0 or IO1 caused by the new panel counts as one clock edge.
bool Box::LoadPanel(std::span<const std::uint8_t> image) {
    auto parsed = ParsePanelImage(image);
    if (!parsed) return false;
    Advance();
    const IoWord before = BoxLevels(lastNs_);
    panel_ = parsed;
    for (int c = 0; c < 2; ++c) {
        if (!clocks_[c].running || clocks_[c].index != parsed->clocks[c])
            clocks_[c] = {true, parsed->clocks[c], lastNs_};
    }
    const IoWord after = BoxLevels(lastNs_);
    drive_ = design_->Evaluate(after, !(before & 1) && (after & 1), !(before & 2) && (after & 2));
    return true;
}

// Drops the panel, so its keys stop driving lines. The generators keep running, and ClockDrives
// still gives them IO0 and IO1.
void Box::Stop() {
    Advance();
    panel_.reset();
    drive_ = design_->Evaluate(BoxLevels(lastNs_), 0, 0);
}

// Copies as many states as both sizes allow; keys beyond the given states keep their values.
void Box::SetKeys(std::span<const std::uint8_t> states) {
    Advance();
    const IoWord before = BoxLevels(lastNs_);
    for (std::size_t k = 0; k < keys_.size() && k < states.size(); ++k) keys_[k] = states[k];
    const IoWord after = BoxLevels(lastNs_);
    // A key on IO0 or IO1 clocks the design by hand.
    drive_ = design_->Evaluate(after, !(before & 1) && (after & 1), !(before & 2) && (after & 2));
}

// A generator restarts with a new origin only when it was stopped or its index changes, so setting
// the same clocks again keeps their phase.
void Box::SetClocks(std::uint8_t clk0, std::uint8_t clk1) {
    Advance();
    const std::uint8_t idx[2] = {clk0, clk1};
    for (int c = 0; c < 2; ++c)
        if (!clocks_[c].running || clocks_[c].index != idx[c]) clocks_[c] = {true, idx[c], lastNs_};
    drive_ = design_->Evaluate(BoxLevels(lastNs_), 0, 0);
}

// Clears the panel, key states and generators. clocks_ = {} leaves both generators stopped, so IO0
// and IO1 stop being driven by the box.
void Box::InstrumentRestart() {
    Advance();
    prepared_ = false;
    panel_.reset();
    keys_ = {};
    clocks_ = {};
    drive_ = design_->Evaluate(BoxLevels(lastNs_), 0, 0);
}

// Acts once per FPGA generation. Outside user mode the design is unconfigured. If a netlist is
// found in the configuration, it is loaded and run. Otherwise a marker naming a known design picks
// that design, and anything else gets the power-on design.
void Box::FollowFpga(const jtag::Fpga& fpga) {
    const std::uint32_t generation = fpga.generation();
    if (generation == fpgaGeneration_) return;
    fpgaGeneration_ = generation;
    Advance();
    designError_.clear();
    if (!fpga.userMode()) {
        UseDesign(kUnconfigured);
        return;
    }
    const jtag::FpgaState state = fpga.State();
    if (auto at = fpga_eval::FindNetlist(state.configuration)) {
        fpga_eval::LoadResult loaded = fpga_eval::LoadNetlist(state.configuration, *at);
        if (!loaded.netlist) {
            // Like a bitstream the device rejects: nothing runs, and the reason is told.
            UseDesign(kUnconfigured);
            designError_ = loaded.error;
            std::fprintf(stderr, "quillon-sim: the simulated FPGA refuses the design: %s\n", designError_.c_str());
            return;
        }
        designName_ = "netlist:" + loaded.netlist->top;
        design_ = std::make_unique<fpga_eval::NetlistDesign>(std::move(*loaded.netlist));
        drive_ = design_->Evaluate(BoxLevels(lastNs_), 0, 0);
        return;
    }
    std::string marked = MarkedDesign(state.configuration);
    UseDesign(!marked.empty() && MakeDesign(marked) ? marked : powerOnDesign_);
}

// Fills the reply body from View. Offset 2 holds 19 and offsets 3 to 8 hold the 48 line levels,
// little-endian. Offsets 9 and 10 hold the key-level bits, one byte per key state follows from 11,
// and the MODE status sits at 31.
std::vector<std::uint8_t> Box::ReadPanel() {
    BoxView v = View();
    std::vector<std::uint8_t> body(kPanelStateSize - 2, 0);
    // Offsets below count from the reply's length byte.
    auto at = [&body](std::size_t offset) -> std::uint8_t& { return body[offset - 2]; };
    at(2) = 19;
    for (int g = 0; g < 6; ++g) at(3 + std::size_t(g)) = std::uint8_t(v.levels >> (8 * g));
    at(9) = std::uint8_t(v.keyLevels);
    at(10) = std::uint8_t(v.keyLevels >> 8);
    for (int k = 0; k < kKeys; ++k) at(11 + std::size_t(k)) = v.keyValues[k];
    at(31) = v.modeStatus;
    return body;
}

// Lines, key states, clock indices and the design are always filled in. LEDs, indicators and
// digits are filled only when a panel is loaded, since they come from the panel's slot lists.
BoxView Box::View() {
    BoxView v;
    v.levels = Levels();
    v.prepared = prepared_;
    v.panelLoaded = panel_.has_value();
    v.keyValues = keys_;
    v.clocks = {clocks_[0].index, clocks_[1].index};
    v.design = designName_;
    v.designError = designError_;
    // The MODE key is the box's own: the host only ever reports it.
    v.modeStatus = keys_[kModeKey] ? 0x08 : 0;
    if (!panel_) return v;
    const PanelImage& p = *panel_;
    for (int k = 0; k < kKeys; ++k) {
        std::uint8_t s = keys_[k];
        // A counter key is active when its low four bits are nonzero; any other used key is active
        // when its state is nonzero.
        bool active = p.keyTypes[k] == KeyType::Counter ? (s & 15) != 0 : p.keyTypes[k] != KeyType::None && s != 0;
        if (active) v.keyLevels = std::uint16_t(v.keyLevels | 1u << k);
    }
    // 30 LEDs in columns of 10. LED i follows key i % 10 when its slot says so; otherwise it shows
    // the level of its line. A following LED on an unused key keeps View's default.
    for (int i = 0; i < 30; ++i) {
        std::uint8_t io = p.leds[i];
        if (io == kLedFollowsKey) {
            // An LED in a key's column shows that key: its line, or a counter that is not 0.
            int k = i % 10;
            if (p.keyTypes[k] == KeyType::Counter) v.leds[i] = (keys_[k] & 15) != 0;
            else if (p.keyTypes[k] != KeyType::None) v.leds[i] = Level(v.levels, p.keySlots[k][0]);
        } else {
            v.leds[i] = Level(v.levels, io);
        }
    }
    // The indicators show IO0, IO1, the panel's chosen line and the MODE key.
    v.indicators = {Level(v.levels, 0), Level(v.levels, 1), Level(v.levels, p.indicators[2]),
                    (v.modeStatus & 0x08) != 0};
    // A Hex digit reads four slot lines and a Segments digit eight, bit j from slot j; any other
    // kind shows 0.
    for (int d = 0; d < 10; ++d) {
        const auto& slot = p.digitSlots[d];
        std::uint8_t value = 0;
        int bits = p.digitKinds[d] == DigitKind::Hex ? 4 : p.digitKinds[d] == DigitKind::Segments ? 8 : 0;
        for (int j = 0; j < bits; ++j)
            if (Level(v.levels, slot[j])) value = std::uint8_t(value | 1u << j);
        v.digits[d] = value;
    }
    return v;
}

}  // namespace quillon::sim::box
