#pragma once
// Value Change Dump export of the record table, for other wave viewers.
#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "analyzer/capture.h"

namespace quillon::analyzer {

struct VcdOptions {
    std::array<std::string, 8> channelNames;  // wire names of channels 0 … 7
    std::string scope = "LAPOD";
    std::uint32_t tickNs = 10;
};

// Writes the valid records as eight one-bit wires. The timescale is the
// tick when it is 1, 10 or 100 ns; any other tick is written in 1 ns units.
void WriteVcd(std::ostream& out, const RecordTable& table, const VcdOptions& options);
// Through a temporary name, renamed into place; false on any error.
bool SaveVcd(const std::filesystem::path& path, const RecordTable& table, const VcdOptions& options);

}  // namespace quillon::analyzer
