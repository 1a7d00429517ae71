#pragma once
// The whole state of the analyser window: one instance per program, handed
// to the window, the poll and the file code. Tests create fresh ones.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "analyzer/capture.h"
#include "analyzer/generator.h"
#include "analyzer/wave_geometry.h"

namespace quillon::analyzer {

enum class AnalyzerModeKind : std::uint8_t { LogicAnalyzer = 0, WaveGenerator = 1 };

struct AnalyzerState {
    std::uint32_t TickNs = 10;
    AnalyzerModeKind AnalyzerMode = AnalyzerModeKind::LogicAnalyzer;
    RecordTable table;
    LaConfig config;
    std::uint8_t ProbeSelect = 0;
    bool LaRunning = false;
    std::array<SignalGroup, 2> groups = DefaultSignalGroups();
    ViewState view;
    Generator gen;

    AnalyzerState();
};

// Record table, view (zoom 1, start 0, 100 columns) and markers at their
// start-up values.
void InitCapture(AnalyzerState& s);
// Start-up of the window in the given mode: InitCapture, then the analyser
// defaults or the generator's start-up table.
void StartUp(AnalyzerState& s, AnalyzerModeKind mode);

// Back to the whole capture: markers at 0, zoom 1, window start 0.
void ResetView(AnalyzerState& s);

// The read-out's last steps once the sample memory has been read: rebuild
// the records and reset the view.
void LaApplyReadOut(AnalyzerState& s, std::span<const SampleEntry> samples, std::uint8_t status,
                    std::uint16_t writePointer);

// The wave window's group in generator mode takes the generator's channel
// names and colours and is called "WGPOD".
void ShowGeneratorNames(AnalyzerState& s);

// Renames a channel: the entry is cut to what a 10-byte name field holds in
// the files' code page (never half a character), in the group and in the
// generator's channel table.
void RenameChannel(AnalyzerState& s, int channel, const std::string& entry);
// `text` cut so that its code-page-936 form has at most `bytes` bytes.
std::string FitCodePageField(const std::string& text, std::size_t bytes);

}  // namespace quillon::analyzer
