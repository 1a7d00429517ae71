#pragma once
// The workbench's settings and folders: one instance per program, handed to
// whoever needs them.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillon::workbench {

struct Folders {
    std::filesystem::path ProgramFolder;
    std::filesystem::path RootFolder;
    std::filesystem::path HelpFolder;
    std::filesystem::path PictureFolder;
    std::filesystem::path ModeFolder;
};

// Folders from the program's path: the folder of the program file; its parent
// when that folder is named BIN (in any case); HELP, JPG and MODE below the root.
// Accepts both separators and a quoted path.
Folders FoldersFromProgramPath(const std::string& programPath);

inline constexpr const char* kNoMode = "无模式";

struct WorkbenchSettings {
    int DeviceClass = 0;       // 0 EP4CE15, 1 GW1NR9
    int AnalyzerMode = 0;      // 0 logic analyser, 1 waveform generator
    int ExperimentNumber = 0;  // 1…26, 0 none
    std::uint8_t UseVerilog = 0;
    std::string CurrentModeName = kNoMode;
    std::string ModeFileName;  // the mode file last loaded (what the open dialog holds)
    bool ExperimentRunning = false;
    Folders folders;
};

}  // namespace quillon::workbench
