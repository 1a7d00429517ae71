#pragma once
// The desktop file: board class, analyser mode, mode file and experiment,
// carried from one run of the workbench to the next.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::workbench {

inline constexpr const char* kDesktopFileName = "QUILLON_.DSK";

struct DesktopRecord {
    int DeviceClass = 0;
    int AnalyzerMode = 0;
    std::string ModeFileName;  // UTF-8 here, GBK in the file
    std::int32_t ExperimentNumber = 0;
    std::uint8_t UseVerilog = 0;
};

std::vector<std::uint8_t> EncodeDesktop(const DesktopRecord& record);
// Reads what a desktop file holds; the header and length are not checked,
// fields beyond a short file read as zero, out-of-range classes and modes as 0.
DesktopRecord DecodeDesktop(const std::vector<std::uint8_t>& bytes);

// Written to a temporary name and renamed, so a failed write never leaves half a file.
bool SaveDSK(const std::filesystem::path& file, const DesktopRecord& record);
// Nothing when the file does not exist or cannot be read.
std::optional<DesktopRecord> LoadDSK(const std::filesystem::path& file);

}  // namespace quillon::workbench
