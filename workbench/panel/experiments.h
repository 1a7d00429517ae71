#pragma once
// The 26 prepared experiments and the mode window's operations on modes:
// new, open, save and loading an experiment. Folders come in from the
// caller; message boxes come back as texts.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "workbench/panel/panel_model.h"

namespace quillon::panel {

struct Experiment {
    std::string Title;     // padded with blanks to 54 bytes in code page 936
    std::string ModeFile;  // "M" + number + ".MOD"
    std::string Stem;      // "EX" + number; the programming file is Stem + ".SOF"
};

inline constexpr int kExperimentCount = 26;
inline constexpr size_t kTitleBytes = 54;
// Numbered 1 … 26: ExperimentTable()[n - 1].
const std::array<Experiment, kExperimentCount>& ExperimentTable();

struct Box {
    platform::BoxKind kind;
    std::string text;
};

// Result of a mode operation. When changed is set, the mode was replaced:
// the caller redraws the panel, sets the window caption and stops a running
// experiment.
struct ModeOutcome {
    bool changed = false;
    std::vector<Box> boxes;
};

inline constexpr const char* kNoModeName = "无模式";
inline constexpr const char* kNewModeName = "新建模式";

// The mode window's state and its operations on the one panel model.
class ModeSession {
public:
    explicit ModeSession(PanelModel& panel) : panel_(panel) {}

    std::string CurrentModeName = kNoModeName;
    int ExperimentNumber = 0;  // 1 … 26, 0 = none
    bool UseVerilog = false;
    int DeviceClass = 0;                     // 0 EP4CE15, 1 GW1NR9
    std::filesystem::path ExperimentFolder;  // where the experiment's programming files are
    std::string ModeFileName;                // what the open dialog offers next: the file last loaded

    std::string Caption() const { return "QUILLON : " + CurrentModeName; }

    ModeOutcome NewMode();
    // Loads a mode file; an empty path clears the mode. A missing, short or
    // foreign file changes nothing but the message it returns (a missing one
    // clears the mode, as the user asked for a mode that is not there).
    ModeOutcome OpenModeFile(const std::filesystem::path& path);
    // Writes the mode; the caller has already asked before overwriting.
    ModeOutcome SaveModeFile(const std::filesystem::path& path);
    // Loads the chosen experiment's mode file from modeFolder and points
    // ExperimentFolder into rootFolder.
    ModeOutcome ApplyExperiment(const std::filesystem::path& rootFolder, const std::filesystem::path& modeFolder);

private:
    void ClearMode(bool refreshDevices, ModeOutcome& out);
    void AddErrors(const std::vector<std::string>& texts, ModeOutcome& out);

    PanelModel& panel_;
};

}  // namespace quillon::panel
