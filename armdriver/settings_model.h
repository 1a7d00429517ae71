#pragma once
// What the options dialog shows and how its choices become options: the
// instrument's version texts, the chip information after a connect, the
// settings every opening starts from, the check boxes and radio groups as
// option bits, and the algorithm grid with its add-algorithm list. Plain
// C++: the dialog in armdriver/ui only puts these into controls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "armdriver/driver_text.h"
#include "armdriver/options.h"

namespace quillon::arm {

// The serial number the dialog shows for every instrument.
inline constexpr const char* kInstrumentSerial = "QUILLON SWD V1.00";

// "V1.10" for 0x0110, "V1A.05" for 0x1A05: the major number in one digit
// when its high half is 0, else two hex digits; the minor in two.
std::string VersionText(std::uint32_t version);
// "0x" and 8 upper-case hex digits.
std::string Hex8Text(std::uint32_t v);
// A number as typed: leading blanks skipped, "0x" hexadecimal, else decimal;
// nothing when a character does not belong to the number.
std::optional<std::uint32_t> ParseNumberText(const std::string& text);

// Range checks, then the seven settings the dialog always starts from:
// 3.3 V, 1 MHz, 100 ms power-on delay, SWD, normal connect, automatic reset,
// no analysis function.
void ForceDialogSettings(DriverOptions& o);

// The check boxes and radio groups of the dialog.
struct DialogChoices {
    bool automatic = true;  // "Automatic Detect" (else manual configuration)
    bool cacheMemory = false, cacheCode = false, verifyDownload = false, softwareBreakpoints = false;
    enum Erase { FullChip, Sector, None } erase = Sector;
    bool program = true, verify = true, resetAndRun = false;
    bool operator==(const DialogChoices&) const = default;
};
DialogChoices ChoicesOf(const DriverOptions& o);
// O and F rebuilt from the choices; the trace option word and the function select become 0.
void ApplyChoices(DriverOptions& o, const DialogChoices& c);

// The texts of the instrument and chip fields.
struct ChipInformation {
    std::string serial, firmware, software;
    std::string idcode, deviceName, deviceType;
};
// The chip check after a connect (0 no instrument, -1 no core, else the
// IDCODE): stores IDCODE, device name and type of chip 0, the core type and
// the device table's reset type, and gives the texts to show.
ChipInformation IdentifyChip(DriverOptions& o, std::int64_t lastCoreId, std::uint32_t cpuid, Language language);

// Device type of a typed name (compared in upper case); 0 when none.
std::uint32_t DeviceTypeOfText(const std::string& text);

// The device type of a flash algorithm as the dialog names it.
std::string FlashTypeText(std::uint32_t type, Language language);

// One row of the algorithm grid: a slot in use.
struct AlgorithmRow {
    std::size_t slot = 0;
    std::string description, type, range, offset;
};
// Every slot in use, its device name read from its algorithm file (the file
// name when the file cannot be read).
std::vector<AlgorithmRow> AlgorithmRows(const DriverOptions& o, Language language);
// Deletes a slot; the later slots move up.
void RemoveAlgorithm(DriverOptions& o, std::size_t slot);

// A file the add-algorithm dialog offers.
struct AlgorithmFile {
    std::string packPath;  // "" for the algorithm directory, "Flash" for the pack
    std::string fileName;
    std::string description, type;
    std::uint32_t typeNumber = 0, start = 0, size = 0;
};
// Every .FLX and .FLM file of the algorithm directory and every .FLM file of
// the current pack's Flash folder (at most 4096) that loads, by name.
std::vector<AlgorithmFile> ListAlgorithmFiles(const DriverOptions& o, Language language);
// Appends a slot for a file of the list; the slot, or nothing when all are in use.
std::optional<std::size_t> AddAlgorithm(DriverOptions& o, const AlgorithmFile& file);

}  // namespace quillon::arm
