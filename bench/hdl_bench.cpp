// The simulated FPGA's evaluator: clock cycles per second of the largest
// reference design (the 8-bit shift-and-add multiplier), synthesised with
// the real yosys and run as the box runs it.
#include <benchmark/benchmark.h>

#include "simulator/fpga_eval/netlist.h"
#include "testing/pty_peer.h"
#include "workbench/fpga/hdl/hdl_build.h"

namespace {

namespace fs = std::filesystem;

std::optional<quillon::sim::fpga_eval::Netlist> Multiplier() {
    quillon::testing::TempDir dir;
    const fs::path data = fs::path(QUILLON_SOURCE_DIR) / "data";
    quillon::fpga::hdl::BuildOptions o;
    o.sources = {data / "EP4CE15_V" / "19_mult8b.v"};
    o.pinFile = data / "pins" / "19_mult8b.qsf";
    o.output = dir.path() / "MULT.SVF";
    quillon::fpga::hdl::BuildResult r = quillon::fpga::hdl::BuildDesign(o);
    if (!r.ok) return std::nullopt;
    std::vector<std::uint8_t> bytes(r.payload.begin(), r.payload.end());
    auto at = quillon::sim::fpga_eval::FindNetlist(bytes);
    if (!at) return std::nullopt;
    return quillon::sim::fpga_eval::LoadNetlist(bytes, *at).netlist;
}

void BM_MultiplierCycles(benchmark::State& state) {
    auto netlist = Multiplier();
    if (!netlist) {
        state.SkipWithError("the multiplier did not build (yosys missing?)");
        return;
    }
    state.counters["gates"] = double(netlist->gates.size());
    state.counters["flip-flops"] = double(netlist->flops.size());
    quillon::sim::fpga_eval::NetlistDesign design(std::move(*netlist), ~0ull);
    // a = 0xB7, b = 0x5D on their lines, start pressed and released now and then.
    const quillon::sim::box::IoWord keys =
        (quillon::sim::box::IoWord(0xB7) << 8) | (quillon::sim::box::IoWord(0x5D) << 16);
    const std::uint64_t cyclesPerStep = std::uint64_t(state.range(0));
    std::uint64_t cycles = 0;
    bool start = false;
    for (auto _ : state) {
        start = !start;
        benchmark::DoNotOptimize(design.Evaluate(keys | (start ? 4u : 0u), cyclesPerStep, 0));
        cycles += cyclesPerStep;
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}
// 50 cycles is CLK0 at 1 kHz polled every 50 ms; 5000 is 100 kHz.
BENCHMARK(BM_MultiplierCycles)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
