#include "tools/quill-host/trace_decode.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "armdriver/trace/swv_trace.h"
#include "armdriver/trace/trace_text.h"

namespace quillon::quillhost {

namespace {

namespace tr = arm::trace;

// Small passes keep every record in the live block until it is printed.
constexpr std::size_t kChunk = 16384;

void PrintRow(const std::array<std::string, 9>& cells) {
    static constexpr int kWidth[9] = {8, 18, 5, 11, 11, 11, 4, 12, 0};
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        if (kWidth[i] > 0 && cell.size() < std::size_t(kWidth[i])) cell.resize(std::size_t(kWidth[i]), ' ');
        line += cell;
        if (i + 1 < cells.size()) line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << "\n";
}

void PrintStats(const char* title, const std::array<tr::TraceStats, 256>& stats,
                const std::vector<tr::ExceptionRow>& names, const tr::StatsContext& context, bool exceptions) {
    bool any = std::any_of(stats.begin(), stats.end(), [](const tr::TraceStats& s) { return s.count != 0; });
    if (!any) return;
    std::cout << "\n" << title << "\n";
    std::printf("%4s %-14s %8s %18s %18s %18s %18s %18s\n", "#", "Name", "Count", "Total Time", "Min Time In",
                "Max Time In", "Min Time Out", "Max Time Out");
    std::fflush(stdout);
    for (std::size_t n = 0; n < stats.size(); ++n) {
        if (stats[n].count == 0) continue;
        std::string name;
        if (exceptions) {
            for (const auto& row : names)
                if (row.number == int(n)) name = row.name;
        }
        auto cells = tr::StatsCells(stats[n], context);
        std::printf("%4zu %-14s %8s %18s %18s %18s %18s %18s\n", n, name.c_str(), cells[0].c_str(), cells[1].c_str(),
                    cells[2].c_str(), cells[3].c_str(), cells[4].c_str(), cells[5].c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int TraceCommand(int argc, char** argv) {
    CLI::App app{"Decodes serial-wire-viewer captures"};
    app.require_subcommand(1);
    auto* decode = app.add_subcommand(
        "decode", "decodes a raw SWO capture (the ITM/DWT byte stream a probe saves) into records and statistics");
    std::string file;
    std::uint32_t clock = 8000000;
    std::uint32_t prescaler = 0;
    std::uint32_t coreType = 147;
    bool summary = false;
    decode->add_option("FILE", file, "the capture file")->required();
    decode->add_option("--clock", clock, "core clock in Hz, for the times (default 8000000)")
        ->check(CLI::Range(1u, 4000000000u));
    decode->add_option("--prescaler", prescaler, "timestamp prescaler index 0..3 (1, 4, 16, 64)")
        ->check(CLI::Range(0u, 3u));
    decode->add_option("--core-type", coreType, "core type for the exception names (144 Cortex-M0, 147 Cortex-M3)");
    decode->add_flag("--summary", summary, "statistics only, no record list");
    CLI11_PARSE(app, argc, argv);

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quill-host: cannot read %s\n", file.c_str());
        return 2;
    }
    std::mutex lock;
    tr::SwvTrace swv(lock);
    swv.SetSettings({2, prescaler});  // timestamps on, as the driver's default options have them

    std::uint32_t printed = 0;
    auto printNew = [&] {
        for (; printed < swv.TraceCount(); ++printed) {
            if (summary) continue;
            PrintRow(tr::RecordCells(printed, swv.FetchRecord(printed), arm::Language::English, clock));
        }
    };
    if (!summary) {
        PrintRow({"No.", "Type", "Num", "Address", "Data", "PC", "Delay", "Cycle", "Time"});
    }
    std::vector<char> chunk(kChunk);
    std::uint64_t bytes = 0;
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        std::size_t got = std::size_t(in.gcount());
        if (got == 0) break;
        bytes += got;
        swv.SwoAppend({reinterpret_cast<const std::uint8_t*>(chunk.data()), got});
        swv.TraceDecode();
        printNew();
    }
    // The end of the capture: the last record is no longer waiting for a timestamp.
    for (int i = 0; i < tr::kIdlePassLimit; ++i) swv.TraceDecode();
    printNew();
    std::cout.flush();

    tr::StatsContext context{prescaler, clock, coreType, 0};
    PrintStats("Exceptions", swv.ExceptionStats(), tr::ExceptionRowsOf(coreType), context, true);
    PrintStats("Functions", swv.FunctionStats(), {}, context, false);
    std::printf("\n%llu bytes, %u records, %u overflows, %u unknown, %u delayed timestamps",
                static_cast<unsigned long long>(bytes), swv.TraceCount(), swv.OverflowCount(), swv.UnknownCount(),
                swv.DelayedCount());
    if (swv.SwoFill() != 0) std::printf(", %zu bytes of a cut packet at the end", swv.SwoFill());
    std::printf("\n");
    return 0;
}

}  // namespace quillon::quillhost
