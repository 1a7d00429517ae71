/*
 * Keeps the analyser window's state in one AnalyzerState and moves it between start-up, read-out
 * and rename. InitCapture resets only the record table and the view. The constructor and StartUp
 * add analyser or generator defaults on top of that. LaApplyReadOut rebuilds the records and then
 * calls ResetView. A channel rename passes through FitCodePageField, so the wave group and the
 * generator table hold the same cut name.
 */
#include "analyzer/analyzer_state.h"

#include "platform/codepage.h"

namespace quillon::analyzer {

// The generator defaults come from WgDefaults here: names "WGPOD.n", empty patterns and a length
// text of "10m".
AnalyzerState::AnalyzerState() {
    InitCapture(*this);
    config = LaDefaults();
    WgDefaults(gen);
}

void InitCapture(AnalyzerState& s) {
    InitRecordTable(s.table);
    s.view = ViewState{};
}

// TickNs goes back to 10 on every start-up, and the generator's names and length text stay as they
// were. In generator mode, 0xFF and 3 are what WgMerge's formulas give for 1024 records: (1024 -
// 1) & 0xFF and ((1024 + 255) >> 8) - 1.
void StartUp(AnalyzerState& s, AnalyzerModeKind mode) {
    s.AnalyzerMode = mode;
    InitCapture(s);
    s.TickNs = 10;
    if (mode == AnalyzerModeKind::LogicAnalyzer) {
        s.config = LaDefaults();
        s.LaRunning = false;
    } else {
        WgStartupTable(s.table);
        s.gen.WgControl = wg_control::Automatic;
        s.gen.WgLastLow = 0xFF;
        s.gen.WgBlocks = 3;
        s.gen.WgRunning = false;
    }
}

void ResetView(AnalyzerState& s) {
    s.table.MarkerM0Ticks = 0;
    s.table.MarkerM1Ticks = 0;
    s.view.ViewZoom = 1;
    s.view.ViewStart = 0;
}

void LaApplyReadOut(AnalyzerState& s, std::span<const SampleEntry> samples, std::uint8_t status,
                    std::uint16_t writePointer) {
    s.LaRunning = false;
    LaBuildRecords(s.table, samples, status, writePointer, s.config);
    ResetView(s);
}

void ShowGeneratorNames(AnalyzerState& s) {
    SignalGroup& g = s.groups[0];
    for (int n = 0; n < 8; ++n) {
        g.channels[n].name = s.gen.channels[n].name;
        g.channels[n].colour = s.gen.channels[n].colour;
    }
    g.name = "WGPOD";
}

namespace {
// Length of the UTF-8 sequence starting with byte c.
std::size_t Utf8Length(unsigned char c) {
    // Continuation bytes and invalid lead bytes count as 1, so every walk moves forward at least
    // one byte.
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

std::string FitCodePageField(const std::string& text, std::size_t bytes) {
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string ch = text.substr(i, len);
        // Each character is measured by its own lossy GBK form. The walk stops at the first
        // character that would overflow and takes no later, shorter ones. With 10 bytes and nine
        // one-byte characters used, a two-byte character ends the result at nine bytes.
        std::size_t cost = platform::Utf8ToGbkLossy(ch).size();
        if (used + cost > bytes) break;
        out += ch;
        used += cost;
        i += len;
    }
    return out;
}

void RenameChannel(AnalyzerState& s, int channel, const std::string& entry) {
    // A channel outside 0..7 leaves everything unchanged.
    if (channel < 0 || channel > 7) return;
    // The first 10 characters, then as many as the 10-byte field holds.
    std::string first;
    int chars = 0;
    // Counts characters, not bytes, before the byte cut below: ten three-byte UTF-8 characters are
    // 30 bytes at this point.
    for (std::size_t i = 0; i < entry.size() && chars < 10; ++chars) {
        std::size_t len = std::min(Utf8Length(static_cast<unsigned char>(entry[i])), entry.size() - i);
        first += entry.substr(i, len);
        i += len;
    }
    std::string name = FitCodePageField(first, 10);
    s.groups[0].channels[channel].name = name;
    s.gen.channels[channel].name = name;
}

}  // namespace quillon::analyzer
