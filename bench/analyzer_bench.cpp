// One paint of a 1920-pixel-wide window over a full table of 2048 records,
// at both ends of the zoom range, and compiling plus merging eight channels
// of 2048 steps. With the windows built, the paint is the window's real one
// (scene, drawing into the off-screen picture); otherwise the scene alone.
#include <benchmark/benchmark.h>

#include "analyzer/generator.h"
#include "analyzer/scene.h"

#ifdef QUILLON_ANALYZER_BENCH_UI
#include <QApplication>

#include "analyzer/ui/la_form.h"
#include "link/link.h"
#include "platform/dialogs.h"
#include "testing/pty_peer.h"
#endif

namespace quillon::analyzer {
namespace {

// Fills every slot with values that are the same on every run: the first field is i*37 truncated
// to 8 bits, and the duration is 1 + (i*7919) % 5000, so always between 1 and 5000. For example, i
// = 1 gives {37, 2920}. TotalTicks is then the sum over all records.
void FillTable(AnalyzerState& s) {
    for (int i = 0; i < RecordTableSize; ++i) {
        s.table.records[i] = {std::uint8_t(i * 37), std::uint64_t(1 + (i * 7919) % 5000)};
    }
    s.table.RecordCount = RecordTableSize;
    s.table.TotalTicks = SumDurations(s.table, RecordTableSize);
}

#ifdef QUILLON_ANALYZER_BENCH_UI
// Builds the real form over a link put into its failed state, stops TimerLP and lets pending
// events run before measuring. The run is marked as an error if the picture did not come out 1920
// pixels wide.
void Paint(benchmark::State& st, std::uint64_t zoom, bool bus) {
    testing::TempDir dir;
    link::Link link{platform::PortDirectory(dir.path())};
    link.SetLinkFailed();
    platform::RecordingMessageBoxes boxes;
    AnalyzerState s;
    FillTable(s);
    if (bus) ToggleBus(s.groups[0]);
    ui::TLAForm form(s, link, boxes);
    form.TimerLP->stop();
    form.resize(1920, 400);
    form.show();
    QCoreApplication::processEvents();
    form.Layout().m1Column = 700;
    s.view.ViewZoom = zoom;
    // Starts the view a third of the way into the recorded ticks, with the same start in both
    // variants.
    s.view.ViewStart = std::uint64_t(s.table.TotalTicks / 3);
    if (form.Bitmap().width() != 1920) st.SkipWithError("the picture is not 1920 pixels wide");
    for (auto _ : st) {
        form.DrawBmpPaint();
        benchmark::DoNotOptimize(form.Bitmap().constBits());
    }
}
#else
// Anchors the markers and builds the scene on every iteration, so each one measures both steps.
void Paint(benchmark::State& st, std::uint64_t zoom, bool bus) {
    AnalyzerState s;
    FillTable(s);
    if (bus) ToggleBus(s.groups[0]);
    WindowLayout layout;
    layout.bitmapWidth = 1920;
    layout.m1Column = 700;
    s.view.ViewZoom = zoom;
    s.view.ViewStart = std::uint64_t(s.table.TotalTicks / 3);
    for (auto _ : st) {
        AnchorMarkers(s, layout);
        WaveScene scene = BuildScene(s, layout);
        benchmark::DoNotOptimize(scene);
    }
}
#endif
// Zoom 1 and MaxZoom are the two ends of the range; the bus variant toggles group 0 before
// painting.
void BM_PaintZoom1(benchmark::State& st) { Paint(st, 1, false); }
void BM_PaintDeepestZoom(benchmark::State& st) { Paint(st, MaxZoom, false); }
void BM_PaintBusZoom1(benchmark::State& st) { Paint(st, 1, true); }
BENCHMARK(BM_PaintZoom1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDeepestZoom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBusZoom1)->Unit(benchmark::kMicrosecond);

// Eight channels of 2048 steps each over the longest wave length.
void BM_CompileAndMerge(benchmark::State& st) {
    // Each iteration compiles all eight patterns again into s.gen and s.table; the counters
    // afterwards report the last compile.
    AnalyzerState s;
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    WgDialogInput in;
    in.lengthText = "11s";
    const char* patterns[8] = {"(H1UL1U)",     "(H2UL1U)", "(H3UL2U)", "(H10NL20N)",
                               "(R'QUILLON')", "(H7UL3U)", "(L5UH5U)", "(H40NL30N)"};
    for (int c = 0; c < 8; ++c) in.patterns[c] = patterns[c];
    for (auto _ : st) {
        bool ok = WgCompile(s.gen, s.table, in, s.TickNs);
        benchmark::DoNotOptimize(ok);
    }
    // Adds up the steps of all channels, so the total is the step count over every channel.
    std::size_t steps = 0;
    for (const auto& c : s.gen.steps) steps += c.size();
    st.counters["steps"] = double(steps);
    st.counters["records"] = double(s.table.RecordCount);
}
BENCHMARK(BM_CompileAndMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon::analyzer

#ifdef QUILLON_ANALYZER_BENCH_UI
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#else
BENCHMARK_MAIN();
#endif
