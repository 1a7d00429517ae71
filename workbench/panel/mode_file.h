#pragma once
// Mode files (*.MOD): one complete panel wiring, 1373 packed little-endian
// bytes, and the "ModeFile.C" text export that turns a loaded mode into a C
// initialiser block for the box's firmware tables.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/panel/panel_model.h"

namespace quillon::panel {

inline constexpr size_t kModeFileBytes = 1373;
inline constexpr std::string_view kModeFileMagic = "Tarn QUILLON Mode File";
inline constexpr size_t kModeFileReadLimit = 4096;

// What a mode file carries.
struct ModeData {
    uint32_t DeviceFlags = 0;
    int Clock0Index = kDefaultClockIndex;
    int Clock1Index = kDefaultClockIndex;
    std::array<PanelElement, kElementCount> Elements{};
};

ModeData ModeOf(const PanelModel& model);
std::vector<uint8_t> EncodeModeFile(const ModeData& mode);  // exactly 1373 bytes

// A file is taken only when it holds the whole format and starts with the
// header; anything else is refused with a message naming the file, and
// nothing is loaded from it.
struct ModeRead {
    std::optional<ModeData> mode;
    std::string error;  // the message to show when mode is empty
};
ModeRead DecodeModeFile(const std::vector<uint8_t>& bytes, const std::string& shownPath);
ModeRead ReadModeFile(const std::filesystem::path& path);

// Writes to a temporary name beside the target and renames it into place, so
// a failed save never leaves a half-written mode. Returns the error message,
// or nothing on success.
std::optional<std::string> WriteModeFile(const ModeData& mode, const std::filesystem::path& path);

// Replaces the panel's mode: ResetPanel, then the file's fields. Records are
// made safe first (PanelModel::Sanitize) and a clock index outside the
// selector's items falls back to "   1Hz".
void LoadMode(PanelModel& model, const ModeData& mode);

// The export's mode token: the second and third characters of the file name,
// "0" + the second when the third is '.'.
std::string ModeToken(std::string_view fileName);
// One block of "ModeFile.C", CR LF line ends.
std::string ExportModeBlock(const PanelImage& image, std::string_view token);
// Appends the block of the model's current image to "ModeFile.C" in the mode
// file's folder (created when missing). False when it could not be written.
bool AppendModeExport(const PanelModel& model, const std::filesystem::path& modeFile);

}  // namespace quillon::panel
