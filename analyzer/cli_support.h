#pragma once
// The analyser's command-line operations, ready for a front end to call:
// compiling generator patterns to a listing and exporting wave files.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "analyzer/capture.h"

namespace quillon::analyzer {

struct WgCliRequest {
    std::string length = "10m";
    std::optional<std::string> baud;      // decimal rate
    std::optional<std::string> data;      // "7" or "8"
    std::optional<std::string> parity;    // "none", "even" or "odd"
    std::optional<std::string> stop;      // "1", "1.5" or "2"
    std::map<int, std::string> channels;  // channel number → pattern
};

struct CliResult {
    CliResult(int code = 0, std::string text = {}, std::string remark = {})
        : exitCode(code), out(std::move(text)), note(std::move(remark)) {}
    int exitCode;
    std::string out;   // what goes to standard output
    std::string note;  // a remark for standard error, beside a good result
};

// Compiles from the generator's start-up state with a 10 ns tick; every
// channel not named gets the pattern "L". Output: RecordCount on the first
// line, then one line per record, the value as two upper-case hex digits, a
// blank and the duration in ticks. On a compile error the error text alone,
// exit code 1; a bad option gives a message and exit code 2. A wave cut to
// fit the generator's memory is said in `note`.
CliResult RunWgCompile(const WgCliRequest& request);

// What `la capture` tells the user about a finished capture, in words:
// where the trigger fell, or that there was no condition to wait for, or
// that the time ran out. `complete`: the instrument reported the capture
// complete before the time-out.
std::string CaptureSummary(const LaConfig& config, const RecordTable& table, std::uint32_t tickNs, bool complete);
// Whether the configuration waits for anything: a level or an edge.
bool HasTriggerCondition(const LaConfig& config);
// "68 420 ns": ticks × tickNs with a blank between groups of three digits.
std::string SpacedNs(std::int64_t ticks, std::uint32_t tickNs);

// Loads a wave file and writes its records as a VCD file named by the
// group's channel names. Exit code 1 and a message when the file cannot be
// read or the output cannot be written.
CliResult ExportWaveFileToVcd(const std::filesystem::path& waveFile, const std::filesystem::path& vcdFile);

}  // namespace quillon::analyzer
