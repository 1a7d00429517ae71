// The ARM driver's memory path behind a USB-like line (about 1 MB/s, 1 ms per
// reply): 64 KiB through AG_MemAcc cold and from the cache, against the limit
// that 52 bytes per exchange set; and the cost of loading all registers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "armdriver/session.h"
#include "armdriver/tests/probe_fixture.h"

namespace {

using quillon::arm::AddressRecord;
using quillon::arm::DriverOptions;
using quillon::arm::Session;
using quillon::arm::testing::ProbeInstrument;

// One reply costs 1 ms plus its bytes at 1,000,000 bytes per second.
constexpr int kLatencyUs = 1000;
constexpr long kBytesPerS = 1000000;

struct Bench {
    // The environment variable is set before the instrument and session are built. Init first
    // receives the host window object; only the result of Init(0x100) decides ok.
    Bench() {
        setenv("QUILLON_NO_SYSFS", "1", 1);
        instrument = std::make_unique<ProbeInstrument>(ProbeInstrument::DefaultConfig(), true,
                                                       quillon::arm::testing::ProbeLine{kLatencyUs, kBytesPerS});
        Session::Config c;
        c.ports = quillon::platform::PortDirectory(instrument->portsDir());
        session = std::make_unique<Session>(std::move(c));
        session->SetMessageSink(&boxes);
        session->Init(0x30A, &window);
        ok = session->Init(0x100, nullptr) == 0;
    }
    // Post does nothing and Send always returns 0.
    static void Post(quillon::arm::HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) {}
    static std::intptr_t Send(quillon::arm::HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) {
        return 0;
    }
    quillon::arm::HostWindowObject window{&Post, &Send};
    quillon::platform::RecordingMessageBoxes boxes;
    std::unique_ptr<ProbeInstrument> instrument;
    std::unique_ptr<Session> session;
    bool ok = false;
};

// One exchange of a 13-word read: a 9-byte frame out, a 55-byte reply back.
double LimitBytesPerS() { return 52.0 / (kLatencyUs / 1e6 + (9.0 + 55.0) / double(kBytesPerS)); }

// The cache flag in O is set or cleared before any read. The cached variant reads the 64 KiB once
// beforehand, so the timed reads find it in the cache.
void ReadFlash(benchmark::State& state, bool cached) {
    Bench b;
    if (!b.ok) {
        state.SkipWithError("no connection to the simulated probe");
        return;
    }
    if (cached) b.session->options().O |= DriverOptions::kCacheMemory;
    else b.session->options().O &= ~DriverOptions::kCacheMemory;
    std::vector<std::uint8_t> buf(64 * 1024);
    AddressRecord r{0x08000000, 0};
    if (cached) b.session->MemAcc(1, buf.data(), &r, std::uint32_t(buf.size()));  // fill the cache once
    for (auto _ : state) {
        // r is reset on each iteration, so every read starts at 0x08000000 whatever MemAcc left in
        // it.
        r = {0x08000000, 0};
        if (b.session->MemAcc(1, buf.data(), &r, std::uint32_t(buf.size())) != 0) state.SkipWithError("read failed");
    }
    // Each iteration moves 65536 bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buf.size()));
    // 52 / (0.001 + 64 / 1e6) comes to about 48,900 bytes per second, the rate that one 13-word
    // exchange per reply allows.
    state.counters["limit_Bps"] = LimitBytesPerS();
}

void BM_Read64KiBCold(benchmark::State& state) { ReadFlash(state, false); }
void BM_Read64KiBCached(benchmark::State& state) { ReadFlash(state, true); }

void BM_LoadAllRegisters(benchmark::State& state) {
    Bench b;
    if (!b.ok) {
        state.SkipWithError("no connection to the simulated probe");
        return;
    }
    for (auto _ : state) b.session->LoadRegisters();
}

// Three iterations only, measured in real time because the time goes into waiting on the line.
BENCHMARK(BM_Read64KiBCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Read64KiBCached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAllRegisters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
