// FPGA programming figures: SVF compile throughput and peak heap on a
// vector-heavy file of about 10 MB, and a full GW1NR9 play over a
// pseudo-terminal behind a USB-like line (about 1 MB/s, 1 ms per reply),
// set against what the line alone needs for the same frames and replies.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <new>
#include <random>
#include <thread>

#include "link/link.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/jtag_port.h"
#include "workbench/fpga/player.h"
#include "workbench/fpga/svf_compiler.h"

// ---- heap accounting: live bytes and their peak, for the compile's footprint
namespace {
// Measures two things in FPGA programming. First, how fast the SVF compiler runs and how much heap
// it uses at peak on a generated file of about 10 MB. Second, how long a full GW1NR9 play takes
// over the simulated line. Heap use is tracked by replacing the global new and delete with
// versions that keep a live-byte total and its high-water mark. In the play benchmark, a
// CountingPort sits between the player and the link port: it records each call and totals frames
// and bytes. With timing paused, the recorded calls are replayed straight onto the link, so the
// wall time can be set against both the link alone and the arithmetic line model.
std::atomic<std::size_t> gHeapNow{0}, gHeapPeak{0};
// Counts malloc_usable_size rather than the requested size, so Release subtracts exactly what was
// added. On failure, compare_exchange_weak reloads peak, so the loop also ends when another thread
// has already stored a higher peak.
void Account(void* p) {
    const std::size_t now = gHeapNow += malloc_usable_size(p);
    std::size_t peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {}
}
void* Allocate(std::size_t n) {
    // A zero-byte request still gets a distinct non-null block, as operator new requires.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Account(p);
    return p;
}
void Release(void* p) noexcept {
    if (!p) return;
    gHeapNow -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The sized forms ignore the size and release by pointer, since the accounting works from the
// usable size.
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// Counts only this thread's CPU time, so time spent blocked on the line or sleeping is excluded.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A file like the big vendor configurations: long scans with TDI and TDO,
// some with MASK, vectors broken over lines, comments between statements.
const fs::path& VectorHeavySvf() {
    // Both statics are built on the first call only, so every iteration and run in the process
    // compiles the same file.
    static testing::TempDir dir;
    static fs::path path = [] {
        fs::path p = dir.path() / "vectors.svf";
        std::ofstream out(p, std::ios::binary);
        std::mt19937 gen(7);
        const char* hex = "0123456789ABCDEF";
        auto vector = [&](std::size_t digits) {
            std::string s;
            for (std::size_t i = 0; i < digits; ++i) {
                s += hex[gen() & 15];
                // Every 120 digits the vector is split with CRLF and a tab; a 2048-digit vector
                // gets 17 such breaks.
                if (i % 120 == 119) s += "\r\n\t";
            }
            return s;
        };
        out << "! generated vector-heavy file\r\nFREQUENCY 1.20E+07 HZ;\r\nTRST ABSENT;\r\nENDIR IRPAUSE;\r\nENDDR "
               "IDLE;\r\n";
        std::size_t written = 0;
        // The check runs after a whole scan has been written, so the file ends up slightly over
        // 10,000,000 bytes.
        for (int i = 0; written < 10'000'000; ++i) {
            // 8192 bits is 2048 hex digits, which is why vector(2048) is used for each field.
            std::string line = "SIR 10 TDI (002);\r\nSDR 8192 TDI (" + vector(2048) + ") TDO (" + vector(2048) + ")";
            // Scans 0, 4, 8 and so on also carry a MASK.
            if (i % 4 == 0) line += " MASK (" + vector(2048) + ")";
            line += ";\r\n// scan " + std::to_string(i) + "\r\nRUNTEST 100 TCK;\r\n";
            out << line;
            written += line.size();
        }
        return p;
    }();
    return path;
}

void BM_CompileVectorHeavySvf(benchmark::State& state) {
    const fs::path& file = VectorHeavySvf();
    const auto size = fs::file_size(file);
    std::size_t peak = 0, streamBytes = 0;
    for (auto _ : state) {
        fpga::CommandStream stream;
        const std::size_t base = gHeapNow.load();
        // The peak is reset to the current live bytes, so peak minus base is the growth caused by
        // the compiler and the stream's contents. The stream object itself is constructed before
        // the baseline is taken.
        gHeapPeak = base;
        fpga::SvfCompiler compiler(stream);
        const int r = compiler.SvfCompile(file, true);
        if (r != 0) {
            state.SkipWithError("compile failed");
            break;
        }
        peak = std::max(peak, gHeapPeak.load() - base);
        streamBytes = stream.WritePosition();
        benchmark::DoNotOptimize(stream.Bytes().data());
    }
    state.SetBytesProcessed(std::int64_t(size) * state.iterations());
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["stream_MB"] = double(streamBytes) / 1e6;
    state.counters["peak_heap_MiB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CompileVectorHeavySvf)->Unit(benchmark::kMillisecond)->Iterations(5);

// Counts what the player asks of the line: frames out, replies back and
// their sizes, as the instrument protocol frames them.
struct Call {
    // Tags 20 to 27 are local to this file, one per JtagPort method, and are read back by replay.
    int op;
    std::uint32_t value;
    std::vector<std::uint8_t> data;
};

class CountingPort : public fpga::JtagPort {
public:
    explicit CountingPort(fpga::JtagPort& inner) : inner_(inner) {}
    // Every call in order, to be replayed on the bare link.
    std::vector<Call> calls;
    void WriteRegister(std::uint16_t r, std::uint8_t v) override {
        // Each command frame counts as one transaction and adds its frame bytes out plus a 5-byte
        // acknowledgement back.
        Command(8);
        calls.push_back({20, std::uint32_t(r) << 8 | v, {}});
        inner_.WriteRegister(r, v);
    }
    void Run(std::uint32_t t) override {
        Command(9);
        calls.push_back({21, t, {}});
        inner_.Run(t);
    }
    void SetCount(std::uint16_t v) override {
        Command(7);
        calls.push_back({22, v, {}});
        inner_.SetCount(v);
    }
    void SetMode(std::uint8_t v) override {
        Command(6);
        calls.push_back({23, v, {}});
        inner_.SetMode(v);
    }
    void SetControl(std::uint8_t v) override {
        Command(6);
        calls.push_back({24, v, {}});
        inner_.SetControl(v);
    }
    void SetTms(std::uint8_t v) override {
        Command(6);
        calls.push_back({25, v, {}});
        inner_.SetTms(v);
    }
    void LoadTdi(std::uint16_t bits, const std::uint8_t* d) override {
        calls.push_back({26, bits, std::vector<std::uint8_t>(d, d + (bits + 7u) / 8u)});
        // Above 32 bits the data goes in chunks of up to 56 bytes, each with 6 bytes of framing.
        // For example, 8192 bits is 1024 bytes, which makes 19 frames and 1024 + 19×6 = 1138 bytes
        // out, before the 11-byte command frame.
        if (bits > 32) {
            const std::size_t bytes = (bits + 7u) / 8u;
            for (std::size_t off = 0; off < bytes; off += 56) {
                ++dataFrames;
                txBytes += std::min<std::size_t>(56, bytes - off) + 6;
            }
        }
        Command(11);
        inner_.LoadTdi(bits, d);
    }
    std::vector<std::uint8_t> ReadTdo(std::uint16_t n) override {
        calls.push_back({27, n, {}});
        // The reply size depends on n, so this is counted here rather than through Command: 7
        // bytes out and n + 4 bytes back.
        ++transactions;
        txBytes += 7;
        rxBytes += n + 4u;
        return inner_.ReadTdo(n);
    }
    bool Failed() const override { return inner_.Failed(); }

    std::size_t transactions = 0, dataFrames = 0, txBytes = 0, rxBytes = 0;

private:
    void Command(std::size_t frameBytes) {
        ++transactions;
        txBytes += frameBytes;
        rxBytes += 5;  // acknowledgement packet
    }
    fpga::JtagPort& inner_;
};

void BM_PlayGw1nr9OverUsbLine(benchmark::State& state) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    testing::TempDir ports;
    sim::Options o;
    o.fpga = "gw1nr9";
    o.portsDir = ports.path();
    o.rateBytesPerS = 1000000;
    o.latencyUs = 1000;
    sim::Simulator simulator(o);
    if (!simulator.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    link::Link link{platform::PortDirectory(ports.path())};
    link.OpenLink(static_cast<std::uint16_t>(link.FindInstrumentPort()));
    link.Identify(1, 0);

    // A configuration image through the built-in generator, compiled once.
    std::vector<std::uint8_t> bin(fpga::kGw1nr9BinSize);
    std::mt19937 gen(3);
    for (auto& b : bin) b = std::uint8_t(gen());
    testing::TempDir files;
    const fs::path binPath = files.path() / "top.bin", svfPath = files.path() / "top.SVF";
    std::ofstream(binPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    // The SVF is built for the first IDCODE of the GW1NR9 description.
    fpga::BinToSvf(binPath, svfPath, fpga::kGw1nr9.Idcodes[0]);
    fpga::CommandStream stream;
    fpga::SvfCompiler compiler(stream);
    // The stream is compiled once, outside the loop; each iteration plays the same stream.
    if (compiler.SvfCompile(svfPath, true) != 0) {
        state.SkipWithError("compile failed");
        return;
    }

    fpga::LinkJtagPort jtag(link);
    // The same link commands issued straight from a list, no stream or player:
    // what the link and the line need on their own.
    auto replay = [&link](const std::vector<Call>& calls) {
        for (const Call& c : calls) {
            switch (c.op) {
                case 20: link.JtagWriteRegister(std::uint16_t(c.value >> 8), std::uint8_t(c.value)); break;
                case 21: link.JtagRun(c.value); break;
                case 22: link.JtagSetCount(std::uint16_t(c.value)); break;
                case 23: link.JtagSetMode(std::uint8_t(c.value)); break;
                case 24: link.JtagSetControl(std::uint8_t(c.value)); break;
                case 25: link.JtagSetTms(std::uint8_t(c.value)); break;
                case 26: link.JtagLoadTdi(std::uint16_t(c.value), c.data.data()); break;
                case 27: link.JtagReadTdo(std::uint16_t(c.value)); break;
            }
        }
    };
    double wall = 0, cpu = 0, lineOnly = 0, linkOnly = 0;
    std::size_t transactions = 0, dataFrames = 0, txBytes = 0, rxBytes = 0;
    for (auto _ : state) {
        // A fresh port per iteration starts every counter and the call list at zero.
        CountingPort port(jtag);
        fpga::StreamPlayer player(stream, port);
        // The player's waits become real sleeps, so the wall time includes them.
        player.SetSleep([](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool failed = player.PlayStream();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ThreadCpuSeconds() - cpu0;
        // A play counts as successful only if the player reports no failure and the simulated FPGA
        // ends up configured.
        if (failed || !simulator.Fpga().configured) {
            state.SkipWithError("play failed");
            break;
        }
        // The line model alone: 1 ms before each reply, every byte both ways
        // at the line rate, and the stream's own WAIT steps (1.1 s).
        lineOnly += double(port.transactions) * 1e-3 + double(port.txBytes + port.rxBytes) / 1e6 + 1.1;
        // The replay is kept out of the benchmark's own reported time; wall and linkOnly are
        // summed separately.
        state.PauseTiming();
        const auto r0 = std::chrono::steady_clock::now();
        replay(port.calls);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the stream's WAIT steps
        linkOnly += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
        state.ResumeTiming();
        // These are overwritten on each iteration, so the reported counts come from the last play.
        transactions = port.transactions;
        dataFrames = port.dataFrames;
        txBytes = port.txBytes;
        rxBytes = port.rxBytes;
    }
    const double n = double(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["line_only_s"] = lineOnly / n;
    state.counters["link_only_s"] = linkOnly / n;
    // For example, 12 s of wall time against 10 s of link-only time gives 20 %.
    state.counters["host_overhead_pct"] = (wall / linkOnly - 1.0) * 100.0;
    state.counters["vs_line_model_pct"] = (wall / lineOnly - 1.0) * 100.0;
    state.counters["transactions"] = double(transactions);
    state.counters["data_frames"] = double(dataFrames);
    state.counters["tx_kB"] = double(txBytes) / 1e3;
    state.counters["rx_kB"] = double(rxBytes) / 1e3;
    state.counters["host_cpu_s"] = cpu / n;
}
// Real time is used because most of a play is spent waiting on the line, which CPU time would
// miss.
BENCHMARK(BM_PlayGw1nr9OverUsbLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
