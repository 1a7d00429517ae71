// The link over a real pseudo-terminal to the simulated instrument:
// round-trip time of a panel-state exchange, and how much CPU the host burns
// while it waits for a reply.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "link/link.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"

namespace {

using namespace quillon;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Rig {
    explicit Rig(sim::Options o) {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        o.portsDir = dir.path();
        simulator = std::make_unique<sim::Simulator>(o);
        simulator->Start();
        link = std::make_unique<link::Link>(platform::PortDirectory(dir.path()));
        link->OpenLink(static_cast<std::uint16_t>(link->FindInstrumentPort()));
        link->Identify(1, 0);
        link->SetInstrumentReady(true);
    }
    testing::TempDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<link::Link> link;
};

void Run(benchmark::State& state, sim::Options o) {
    Rig rig(o);
    link::BoxPanelReply reply;
    double cpu = 0;
    for (auto _ : state) {
        double before = ThreadCpuSeconds();
        rig.link->BoxReadPanel(reply);
        cpu += ThreadCpuSeconds() - before;
        if (rig.link->LinkFailed()) {
            state.SkipWithError("link failed");
            break;
        }
    }
    state.counters["host_cpu_us_per_exchange"] =
        benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}

// As fast as the pseudo-terminal goes.
void BM_BoxReadPanelRoundTrip(benchmark::State& state) { Run(state, {}); }
BENCHMARK(BM_BoxReadPanelRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Behind a USB-like line (about 1 MB/s, 1 ms per reply): the host should
// spend that millisecond asleep, not spinning.
void BM_BoxReadPanelUsbLine(benchmark::State& state) {
    sim::Options o;
    o.rateBytesPerS = 1000000;
    o.latencyUs = 1000;
    Run(state, o);
}
BENCHMARK(BM_BoxReadPanelUsbLine)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A slow instrument (50 ms per reply): CPU time while waiting.
void BM_WaitForSlowReply(benchmark::State& state) {
    sim::Options o;
    o.fault = "slow=50";
    Run(state, o);
}
BENCHMARK(BM_WaitForSlowReply)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
