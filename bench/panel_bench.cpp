// One 50 ms poll cycle of the structure diagram against the simulated box on
// a real pseudo-terminal: the panel-state exchange, ApplyBoxState, and the
// redraw of the elements whose value changed, when nothing changes and when
// every element changes. With the windows built, the redraw is the diagram's
// own (offscreen, painted); without them, the model's side of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "link/link.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/panel/panel_model.h"
#ifdef QUILLON_PANEL_BENCH_UI
#include <QApplication>

#include "workbench/panel/ui/ana_form.h"
#include "workbench/panel/ui/dev_form.h"
#include "workbench/panel/ui/io_form.h"
#include "workbench/panel/ui/struc_form.h"
#endif

namespace {

using namespace quillon;

// Every digit, LED and key wired, so a changing reading touches all of them.
void WireEverything(panel::PanelModel& model) {
    model.ResetPanel();
    for (int i = 1; i <= 58; ++i) {
        panel::PanelElement e = model.DialogRecord(i);
        e.Pins = {};
        if (i <= 10) {
            e.Kind = panel::DigitSegments;
            for (int j = 0; j < 8; ++j) e.Pins[j] = static_cast<uint8_t>(j + 1);
        } else if (i <= 40) {
            e.Kind = panel::LedIo;
            e.Pins[0] = static_cast<uint8_t>(i - 11 + 9);  // IO8 … IO37
        } else if (i <= 50) {
            e.Kind = panel::KeyRising;
            e.Pins[0] = static_cast<uint8_t>(i - 41 + 39);  // IO38 … IO47
        } else {
            continue;
        }
        model.ApplyElementDialog(i, e);
    }
}

panel::BoxState StateFor(bool high) {
    panel::BoxState s;
    s.GroupInputs.fill(high ? 0xFF : 0x00);
    s.KeyLevels = high ? 0x3FFF : 0;
    s.ModeStatus = high ? 8 : 0;
    return s;
}

struct Rig {
    Rig() {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        sim::Options o;
        o.portsDir = dir.path();
        simulator = std::make_unique<sim::Simulator>(o);
        simulator->Start();
        link->OpenLink(static_cast<std::uint16_t>(link->FindInstrumentPort()));
        link->Identify(1, 0);
        link->SetInstrumentReady(true);
        WireEverything(model);
#ifdef QUILLON_PANEL_BENCH_UI
        settings.ExperimentRunning = true;
        ana = std::make_unique<panel::ui::TAnaForm>(ctx);
        struc = std::make_unique<panel::ui::TStrucForm>(ctx);
        dev = std::make_unique<panel::ui::TDevForm>(ctx);
        io = std::make_unique<panel::ui::TIOForm>(ctx);
        struc->Timer1->stop();  // the benchmark is the timer
        struc->RefreshPanel();
        struc->resize(900, 650);
        struc->show();
        QApplication::processEvents();
#endif
    }

    // One cycle: exchange, the reading applied, the changes drawn.
    bool Cycle(const panel::BoxState& state) {
        link::BoxPanelReply reply;
        if (!link->BoxReadPanel(reply)) return false;
        model.ApplyBoxState(state);  // the box's own reading replaced by the case's
#ifdef QUILLON_PANEL_BENCH_UI
        ana->ShowGroups();
        struc->DrawChangedElements();
        QApplication::processEvents();  // the paint of what was marked
#else
        for (int i : model.ChangedElements()) model.MarkShown(i);
#endif
        return true;
    }

    quillon::testing::TempDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<link::Link> link = std::make_unique<link::Link>(platform::PortDirectory(dir.path()));
    panel::PanelModel model;
#ifdef QUILLON_PANEL_BENCH_UI
    platform::RecordingMessageBoxes boxes;
    workbench::WorkbenchSettings settings;
    panel::ui::PanelContext ctx{model, *link, settings, boxes};
    std::unique_ptr<panel::ui::TAnaForm> ana;
    std::unique_ptr<panel::ui::TStrucForm> struc;
    std::unique_ptr<panel::ui::TDevForm> dev;
    std::unique_ptr<panel::ui::TIOForm> io;
#endif
};

void BM_PollCycleNothingChanges(benchmark::State& state) {
    Rig rig;
    panel::BoxState quiet = StateFor(false);
    rig.Cycle(quiet);
    for (auto _ : state)
        if (!rig.Cycle(quiet)) {
            state.SkipWithError("link failed");
            break;
        }
}
BENCHMARK(BM_PollCycleNothingChanges)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PollCycleEveryElementChanges(benchmark::State& state) {
    Rig rig;
    bool high = false;
    for (auto _ : state) {
        high = !high;
        if (!rig.Cycle(StateFor(high))) {
            state.SkipWithError("link failed");
            break;
        }
    }
}
BENCHMARK(BM_PollCycleEveryElementChanges)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
#ifdef QUILLON_PANEL_BENCH_UI
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
