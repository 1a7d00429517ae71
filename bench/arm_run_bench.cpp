// Run control behind the USB-like line (about 1 MB/s, 1 ms per reply): the
// round trip of one single step, and a go that meets a breakpoint at once —
// from the run start through the hit to the halted report with registers
// loaded. Counters give the emulator frames each one costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "armdriver/run_control.h"
#include "armdriver/session.h"
#include "armdriver/tests/probe_fixture.h"

namespace {

using namespace quillon::arm;
using quillon::arm::testing::ProbeInstrument;

// The same line as in the memory benchmark: 1 ms per reply and 1,000,000 bytes per second.
constexpr int kLatencyUs = 1000;
constexpr long kBytesPerS = 1000000;

struct Bench {
    // Loads the counting loop image into the flash and installs the RunController as the session's
    // run service before any Init. Init(0x30E) receives the address of head, and flash algorithm 0
    // is set before the final Init, whose result decides ok.
    Bench() {
        setenv("QUILLON_NO_SYSFS", "1", 1);
        auto config = ProbeInstrument::DefaultConfig();
        config.flashImage = quillon::arm::testing::CountingLoopImage();
        instrument =
            std::make_unique<ProbeInstrument>(config, true, quillon::arm::testing::ProbeLine{kLatencyUs, kBytesPerS});
        Session::Config c;
        c.ports = quillon::platform::PortDirectory(instrument->portsDir());
        session = std::make_unique<Session>(std::move(c));
        run = std::make_unique<RunController>(*session);
        session->services().run = run.get();
        session->SetMessageSink(&boxes);
        session->Init(0x30A, &window);
        session->Init(0x30E, &head);
        session->options().algorithms[0].fileName = "STM32F10x_512.FLM";
        session->options().algorithms[0].start = 0x08000000;
        session->options().algorithms[0].size = 0x40000;
        ok = session->Init(0x100, nullptr) == 0;
    }
    // One enabled execution breakpoint in the host's list.
    void Break(std::uint32_t address) {
        // Builds one breakpoint node in the node vector, which outlives the benchmark loop, with
        // flags 0x10, the address and a pass count of 1. Since Init(0x30E) received head by
        // address, setting head here exposes the node through that pointer. The address is then
        // declared through MemAtt and the breakpoint set with BreakFunc.
        node.assign(BreakpointNodeLayout::kSize, 0);
        StoreField<std::uint32_t>(node.data(), BreakpointNodeLayout::kFlags, 0x10);
        StoreField(node.data(), BreakpointNodeLayout::kAddress, address);
        StoreField<std::uint32_t>(node.data(), BreakpointNodeLayout::kPassCount, 1);
        head = node.data();
        MemAttRecord m{address, 0, 0};
        session->MemAtt(3, 0, &m);
        AddressRecord r{address, 0};
        session->BreakFunc(1, &r, node.data());
    }
    static void Post(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) {}
    static std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
    HostWindowObject window{&Post, &Send};
    quillon::platform::RecordingMessageBoxes boxes;
    std::vector<std::uint8_t> node;
    void* head = nullptr;
    std::unique_ptr<ProbeInstrument> instrument;
    std::unique_ptr<Session> session;
    std::unique_ptr<RunController> run;
    bool ok = false;
};

// Frames are counted from after setup, so the counter is the average number of frames per
// GoStep(2, 1) call.
void BM_SingleStepRoundTrip(benchmark::State& state) {
    Bench b;
    if (!b.ok) {
        state.SkipWithError("no connection to the simulated probe");
        return;
    }
    std::uint64_t frames = b.instrument->frames();
    for (auto _ : state) {
        AddressRecord r{0, 0};
        b.session->GoStep(2, 1, &r);
    }
    state.counters["frames_per_step"] = double(b.instrument->frames() - frames) / double(state.iterations());
}

// The breakpoint is placed before the frame count is taken, so frames_per_go covers only the
// GoStep(4, 0) calls.
void BM_GoToBreakpointAndHaltedReport(benchmark::State& state) {
    Bench b;
    if (!b.ok) {
        state.SkipWithError("no connection to the simulated probe");
        return;
    }
    b.Break(0x08000102);
    std::uint64_t frames = b.instrument->frames();
    for (auto _ : state) {
        AddressRecord r{0, 0};
        b.session->GoStep(4, 0, &r);
    }
    state.counters["frames_per_go"] = double(b.instrument->frames() - frames) / double(state.iterations());
}

// Fixed iteration counts bound the run time, and real time is used because most of the time is
// spent waiting on the line.
BENCHMARK(BM_SingleStepRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_GoToBreakpointAndHaltedReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
