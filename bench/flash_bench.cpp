// Flash download of 64 KiB through the STM32F10x flash algorithm into the
// simulated STM32F103RC behind a USB-like line (about 1 MB/s, 1 ms per
// reply): erase, program and verify as AG_Init(0x314) runs them.
//
// Counters: bytes/s achieved; link_s, the time the line itself needs for the
// frames actually exchanged (1 ms per reply, the frame bytes at 1 MB/s, and
// the 1 ms pause after every status poll that found the core still running);
// host_cpu_s, the CPU time of the thread that runs the driver; overhead, the
// wall time beyond the line's own time as a share of it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "armdriver/flash_download.h"
#include "armdriver/session.h"
#include "armdriver/tests/probe_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon::arm;
using quillon::arm::testing::ProbeInstrument;

constexpr int kLatencyUs = 1000;
constexpr long kBytesPerS = 1000000;
constexpr std::size_t kProgramBytes = 64 * 1024;

struct Host {
    static Host* current;
    static void Post(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) {}
    static std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
    static void* Callback(std::int32_t code, void* pointer) {
        Host& h = *current;
        if (code == kCbHostRecord) return h.record;
        if (code != kCbDownloadRange) return nullptr;
        if (!pointer) return &h.ranges[0];
        return &h.ranges[std::min<std::size_t>(std::size_t(static_cast<DownloadRangeRecord*>(pointer) - h.ranges) + 1,
                                               1)];
    }
    HostWindowObject window{&Post, &Send};
    alignas(8) std::uint8_t record[1024]{};
    std::vector<std::uint8_t> program;
    DownloadRangeRecord ranges[2]{};
};
Host* Host::current = nullptr;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The algorithm folder: Keil's STM32F10x algorithm when it lies beside the sources, else our own.
std::pair<fs::path, std::string> Algorithm() {
    fs::path keil = fs::path(QUILLON_KEIL_FLM_DIR);
    if (fs::exists(keil / "STM32F10x_512.FLM")) return {keil, "STM32F10x_512.FLM"};
    return {fs::path(QUILLON_OWN_FLM_DIR), "QUILLON_TEST.FLM"};
}

void BM_Download64KiB(benchmark::State& state) {
    setenv("QUILLON_NO_SYSFS", "1", 1);
    Host host;
    Host::current = &host;
    host.program.resize(kProgramBytes);
    for (std::size_t i = 0; i < kProgramBytes; ++i) host.program[i] = std::uint8_t(i * 13 + (i >> 9));
    host.ranges[0] = {0x08000000, std::uint32_t(kProgramBytes), host.program.data(), std::uint32_t(kProgramBytes)};
    host.ranges[1] = {0, 0, nullptr, 0};

    ProbeInstrument instrument(ProbeInstrument::DefaultConfig(), true,
                               quillon::arm::testing::ProbeLine{kLatencyUs, kBytesPerS});
    Session::Config c;
    c.ports = quillon::platform::PortDirectory(instrument.portsDir());
    Session session(std::move(c));
    quillon::platform::RecordingMessageBoxes boxes;
    session.SetMessageSink(&boxes);
    session.Init(0x30A, &host.window);
    session.Init(0x312, reinterpret_cast<void*>(&Host::Callback));
    auto [folder, file] = Algorithm();
    session.options().algorithmDir = folder.string();
    session.options().algorithms[0] = {"", file, 1, 0x08000000, 0x40000, 0};
    session.options().F = 7;
    if (session.Init(0x100, nullptr) != 0) {
        state.SkipWithError("no connection to the simulated probe");
        return;
    }

    double linkSeconds = 0, cpuSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        instrument.ClearLog();
        std::uint64_t framesBefore = instrument.frames();
        int statusBefore = instrument.CountOf(0x56), runsBefore = instrument.CountOf(0x54);
        double cpu0 = ThreadCpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        if (session.Init(0x314, nullptr) != 0) state.SkipWithError("download failed");
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpuSeconds += ThreadCpuSeconds() - cpu0;
        // The line's own time for what crossed it.
        std::uint64_t frames = instrument.frames() - framesBefore;
        std::uint64_t bytes = 0;
        for (const auto& f : instrument.log()) bytes += f.size() + (f[2] == 0x50 ? 4u * f[3] : 0u) + 4;
        int polls = instrument.CountOf(0x56) - statusBefore, calls = instrument.CountOf(0x54) - runsBefore;
        linkSeconds += double(frames) * kLatencyUs / 1e6 + double(bytes) / double(kBytesPerS) +
            double(std::max(0, polls - calls)) * 1e-3;
    }
    double n = double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kProgramBytes));
    state.counters["link_s"] = linkSeconds / n;
    state.counters["host_cpu_s"] = cpuSeconds / n;
    state.counters["overhead"] = (wallSeconds - linkSeconds) / linkSeconds;
    state.counters["cpu_share"] = cpuSeconds / linkSeconds;
    state.counters["allowed_Bps"] = double(kProgramBytes) / (linkSeconds / n);
}

BENCHMARK(BM_Download64KiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
