// One paint of a wide window over a full table, at both ends of the zoom
// range, and compiling plus merging eight full channels.
#include <benchmark/benchmark.h>

#include "analyzer/scene.h"

namespace quillon::analyzer {
namespace {

// Fills all 2048 records. Values step by 37, wrapped to a byte. Durations run from 1 to 5000 in a
// scattered order, so no duration is 0. TotalTicks is the sum of all of them.
AnalyzerState FullTable() {
    AnalyzerState s;
    for (int i = 0; i < RecordTableSize; ++i) {
        s.table.records[i] = {std::uint8_t(i * 37), std::uint64_t(1 + (i * 7919) % 5000)};
    }
    s.table.RecordCount = RecordTableSize;
    s.table.TotalTicks = SumDurations(s.table, RecordTableSize);
    return s;
}

// The view starts a third of the way into the capture on a 1920-column bitmap. Each iteration
// builds the whole scene from the same unchanged state; only the zoom and the ToggleBus call
// differ between the three benchmarks.
void Paint(benchmark::State& st, std::uint64_t zoom, bool bus) {
    AnalyzerState s = FullTable();
    if (bus) ToggleBus(s.groups[0]);
    WindowLayout layout;
    layout.bitmapWidth = 1920;
    layout.m1Column = 700;
    s.view.ViewZoom = zoom;
    s.view.ViewStart = std::uint64_t(s.table.TotalTicks / 3);
    for (auto _ : st) {
        WaveScene scene = BuildScene(s, layout);
        benchmark::DoNotOptimize(scene);
    }
}
void BM_PaintZoom1(benchmark::State& st) { Paint(st, 1, false); }
void BM_PaintDeepestZoom(benchmark::State& st) { Paint(st, MaxZoom, false); }
void BM_PaintBusZoom1(benchmark::State& st) { Paint(st, 1, true); }
BENCHMARK(BM_PaintZoom1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDeepestZoom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBusZoom1)->Unit(benchmark::kMicrosecond);

// Every iteration compiles all eight patterns, one of them a quoted serial string, against an 11 s
// length. A successful compile replaces s.gen and rewrites s.table, so the iterations after the
// first start from its result.
void BM_CompileAndMerge(benchmark::State& st) {
    AnalyzerState s;
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    WgDialogInput in;
    in.lengthText = "11s";
    const char* patterns[8] = {"(H1UL1U)", "(H2UL1U)", "(H3UL2U)", "(H10NL20N)",
                               "(R'QUILLON')", "(H7UL3U)", "(L5UH5U)", "(H40NL30N)"};
    for (int c = 0; c < 8; ++c) in.patterns[c] = patterns[c];
    for (auto _ : st) {
        bool ok = WgCompile(s.gen, s.table, in, s.TickNs);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_CompileAndMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon::analyzer

BENCHMARK_MAIN();
