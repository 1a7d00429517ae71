#pragma once
// The analyser's command-line operations, ready for a front end to call:
// compiling generator patterns to a listing and exporting wave files.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
    int exitCode = 0;
    std::string out;  // what goes to standard output
};

// Compiles from the generator's start-up state with a 10 ns tick; every
// channel not named gets the pattern "L". Output: RecordCount on the first
// line, then one line per record, the value as two upper-case hex digits, a
// blank and the duration in ticks. On a compile error the error text alone,
// exit code 1; a bad option gives a message and exit code 2.
CliResult RunWgCompile(const WgCliRequest& request);

// Loads a wave file and writes its records as a VCD file named by the
// group's channel names. Exit code 1 and a message when the file cannot be
// read or the output cannot be written.
CliResult ExportWaveFileToVcd(const std::filesystem::path& waveFile, const std::filesystem::path& vcdFile);

}  // namespace quillon::analyzer
