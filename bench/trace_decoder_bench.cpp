// The serial-wire-viewer decoder on a 1 MiB stream of typical packets:
// bytes and records per second, in memory and with the block files written.
#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <vector>

#include "armdriver/trace/swv_trace.h"
#include "testing/pty_peer.h"

namespace {

using namespace quillon::arm::trace;

// ITM prints, exception entries and exits with local timestamps, PC samples
// and data trace, in the mix a running target with trace on sends.
std::vector<std::uint8_t> Stream(std::size_t size) {
    std::vector<std::uint8_t> s;
    s.reserve(size + 16);
    std::mt19937 random(7);
    while (s.size() < size) {
        std::uint8_t irq = std::uint8_t(16 + random() % 32);
        switch (random() % 6) {
            case 0: s.insert(s.end(), {0x01, std::uint8_t('A' + random() % 26)}); break;
            case 1: s.insert(s.end(), {0x0B, 0x78, 0x56, 0x34, 0x12}); break;
            case 2: s.insert(s.end(), {0x0E, irq, 0x10, 0xC0, std::uint8_t(random() % 100)}); break;
            case 3: s.insert(s.end(), {0x0E, irq, 0x20, 0xC0, std::uint8_t(random() % 100)}); break;
            case 4: s.insert(s.end(), {0x17, 0x10, 0x02, 0x00, 0x08}); break;
            default: s.insert(s.end(), {0x57, 0x10, 0x02, 0x00, 0x08, 0x95, 0x42}); break;
        }
    }
    s.resize(size);
    return s;
}

void Decode(benchmark::State& state, bool files) {
    const auto stream = Stream(std::size_t(1) << 20);
    quillon::testing::TempDir dir;
    std::mutex lock;
    SwvTrace swv(lock);
    if (files) swv.SetBlockFolder(dir.path());
    swv.SetSettings({2, 0});
    std::uint64_t records = 0;
    for (auto _ : state) {
        std::uint32_t before = swv.TraceCount();
        swv.SwoAppend(stream);
        swv.TraceDecode();
        records += swv.TraceCount() - before;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void BM_DecodeInMemory(benchmark::State& state) { Decode(state, false); }
void BM_DecodeWithBlockFiles(benchmark::State& state) { Decode(state, true); }

}  // namespace

BENCHMARK(BM_DecodeInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWithBlockFiles)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
