#pragma once
// The driver's settings, the option string the IDE keeps in its project,
// and what the driver learns from the project file itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "armdriver/core_types.h"

namespace quillon::arm {

struct AlgorithmSlot {
    std::string packPath;
    std::string fileName;
    std::uint32_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    bool InUse() const { return !packPath.empty() || !fileName.empty() || type || start || size || offset; }
    bool operator==(const AlgorithmSlot&) const = default;
};

struct ChipConfig {
    std::string name;  // at most 40 characters
    std::uint32_t idcode = 0;
    std::uint32_t type = 0;
    std::uint32_t p = 0;
    bool operator==(const ChipConfig&) const = default;
};

struct DriverOptions {
    // Option word O.
    static constexpr std::uint32_t kVerifyDownload = 1u << 0;
    static constexpr std::uint32_t kCacheCode = 1u << 1;
    static constexpr std::uint32_t kCacheMemory = 1u << 2;
    static constexpr std::uint32_t kSoftwareBreakpoints = 1u << 14;
    static constexpr std::uint32_t kAutoDetect = 1u << 15;

    std::uint32_t O = 0x8000;
    std::uint32_t F = 7;
    std::string U;
    std::uint32_t C = 0;
    std::string B;
    std::array<ChipConfig, 9> chips{};
    std::uint32_t traceOptions = 1022;   // TO
    std::uint32_t coreClock = 8000000;   // TC
    std::uint32_t traceP = 4;            // TP
    std::uint32_t traceDS = 0x8009;      // TDS (stored = written + 1)
    std::uint32_t traceDT = 0;           // TDT
    std::uint32_t traceDC = 31;          // TDC
    std::uint32_t traceIE = 0x300000FF;  // TIE
    std::uint32_t traceIP = 8;           // TIP
    std::array<AlgorithmSlot, 16> algorithms{};
    std::string algorithmDir = "C:\\Keil\\ARM\\Flash";   // WP
    std::string device;                                  // WI
    std::string vendor;                                  // WV
    std::string packId;                                  // WK
    std::string cpuType;                                 // WY
    std::uint32_t projectClock = 0;                      // WZ
    std::uint32_t firmwareVersion = 0;                   // WH
    std::uint32_t softwareVersion = 0;                   // WS
    std::uint32_t clockIndex = 7;                        // WD
    std::uint32_t voltageIndex = 4;                      // WC
    std::uint32_t endian = 0;                            // WE
    std::uint32_t powerIndex = 0;                        // WO
    std::uint32_t port = 1;                              // WJ
    std::uint32_t connect = 0;                           // WN
    std::uint32_t reset = 0;                             // WT
    std::uint32_t functionSelect = 0;                    // WL
    std::uint32_t coreType = 0;                          // WA
    std::uint32_t resetType = 0;                         // WB
    std::uint32_t R = 0, Q = 0, traceU = 0, traceF = 0;  // WR, WQ, WU, WF
    std::uint32_t ramStart = 0x20000000;                 // AB
    std::uint32_t ramSize = 0x800;                       // AS

    bool operator==(const DriverOptions&) const = default;
};

// Replaces every out-of-range value by its default.
void RangeCheck(DriverOptions& o);

// Applies the switches of `text` on top of `o` (reads at most 1023 characters).
void ParseOptionString(std::string_view text, DriverOptions& o);

// The option string of `o` (range checks applied to the copy written).
std::string WriteOptionString(DriverOptions o);

// Writes the option string into a host buffer of `size` bytes: the buffer is
// cleared and only whole switches that fit before the closing NUL are kept.
void WriteOptionBuffer(const DriverOptions& o, char* buffer, std::size_t size);

// The power-on delay of a power index, in milliseconds.
int PowerOnDelayMs(std::uint32_t powerIndex);

// ---- project ----

struct ProjectValues {
    std::string device, vendor, packId, cpu;
    std::uint32_t clock = 0;
    std::optional<std::uint32_t> ramStart, ramSize;
    std::array<AlgorithmSlot, 16> algorithms{};
};

// Reads the target section of a project text; nothing when the
// <Targets>…<TargetCommonOption> chain is missing.
std::optional<ProjectValues> ParseProjectText(std::string_view text);
// Opens base + ".uvproj" (or ".uvprojx" when only that exists).
std::optional<ProjectValues> ReadProject(const std::string& base);

// The project file base for the settings entry: the ".uvprojx" name in the
// folder of `fileInProject` that prefixes its file name followed by "_".
std::optional<std::string> SettingsProjectBase(const std::string& fileInProject);
// The project file base for the project entry, from the output file path.
std::string OutputProjectBase(const std::string& outputPath);

// Reset type of the first DeviceTable row whose vendor equals `vendor` and
// whose prefix starts `device` (both without regard to case); nothing when
// no row matches.
std::optional<int> DeviceResetType(const std::string& vendor, const std::string& device);
std::size_t DeviceTableSize();

struct Folders {
    std::string arm;   // <root>\ARM
    std::string root;  // <root>
};
// From a path naming a file in <root>\ARM\BIN\.
Folders DeriveFolders(const std::string& path);

// Folder ARM\BIN\ below the root of the host installation, from the host's command line.
std::string ArmBinFolderFromCommandLine(const std::string& commandLine);

// The whole load: project, option string, which one wins, folders, range checks.
// mode 0 = settings entry, 1 = project entry. `projectBase` nothing = no project.
void LoadOptions(DriverOptions& options, const std::optional<std::string>& projectBase, const std::string& folderPath,
                 std::string_view optionString);

}  // namespace quillon::arm
