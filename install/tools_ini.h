#pragma once
// Registering a debug driver in a section of the IDE's TOOLS.INI: a new
// TDRVn line after the section's last one, and for the ARM sections the new
// number added to every CPUDLL line above it.
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::install {

enum class Registration {
    Written,            // a TDRV line was added
    AlreadyRegistered,  // a TDRV line of the section names the driver file already
    NoSection,          // an ARM section that this IDE does not have (counts as success)
    Failed,
};

inline bool Succeeded(Registration r) { return r != Registration::Failed; }

// The ARM sections take the CPUDLL update and may be missing.
bool IsArmSection(const std::string& section);

struct ToolsIniEdit {
    Registration result = Registration::Failed;
    std::vector<std::string> lines;  // the new file when Written
};

// `lines` are TOOLS.INI's lines without line ends; `section` is "[C51]",
// "[ARM]", "[ARMADS]" or "[KARM]"; the new line reads
// "TDRV" n "=" keilFolder value; `driverFile` is the name INSTALL.INI gives.
ToolsIniEdit RegisterInLines(const std::vector<std::string>& lines, const std::string& section,
                             const std::string& keilFolder, const std::string& value, const std::string& driverFile);

// TOOLS.INI split into lines (LF or CR LF).
std::vector<std::string> SplitIniLines(const std::string& text);
// The lines joined again, each ending in CR LF as the IDE writes them.
std::string JoinIniLines(const std::vector<std::string>& lines);

// Reads `toolsIni`, registers and writes the new file through a temporary
// file and a rename, so a failed write leaves the old file whole.
Registration RegisterInFile(const std::filesystem::path& toolsIni, const std::string& section,
                            const std::string& keilFolder, const std::string& value, const std::string& driverFile);

}  // namespace quillon::install
