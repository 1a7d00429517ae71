/*
 * Converts between the driver's options and what the settings dialog shows. The flag words O and F
 * become DialogChoices and are rebuilt from them, numbers become text, and typed numbers are
 * parsed back. The chip is named from the last core ID and the CPUID. Flash algorithm slots become
 * rows; a removal shifts the later slots up, and an addition takes the slot after the last used
 * one. Candidate .FLM files are found in the algorithm folder and, when a pack is set, in the
 * pack's flash folder.
 */
#include "armdriver/settings_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "armdriver/core_types.h"
#include "armdriver/flm_loader.h"

namespace quillon::arm {

namespace {
// This caps the files counted across both folder scans, because every call of the scan lambda
// shares the one `seen` counter.
constexpr std::size_t kMaxListedFiles = 4096;

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Manual means the auto-detect bit in O is clear. In that case the stored chip name is shown, and
// detection does not overwrite it.
bool Manual(const DriverOptions& o) { return !(o.O & DriverOptions::kAutoDetect); }
}  // namespace

std::string VersionText(std::uint32_t version) {
    char b[16];
    std::uint32_t major = (version >> 8) & 0xFF, minor = version & 0xFF;
    // When the high nibble of major is zero, one hex digit is printed; otherwise two. For example,
    // 0x0105 gives "V1.05" and 0x1203 gives "V12.03".
    if ((major >> 4) == 0) std::snprintf(b, sizeof b, "V%X.%02X", unsigned(major), unsigned(minor));
    else std::snprintf(b, sizeof b, "V%02X.%02X", unsigned(major), unsigned(minor));
    return b;
}

std::string Hex8Text(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", unsigned(v));
    return b;
}

// Leading spaces are skipped and an optional 0x prefix is accepted. Having no digits, or any other
// character (including trailing spaces), gives nullopt. For example, "0x1F" gives 31.
std::optional<std::uint32_t> ParseNumberText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool hex = text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (hex) i += 2;
    if (i == text.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The letter branch is reached only for non-decimal hex digits, so a or A gives 10 and f
        // or F gives 15.
        int d = std::isdigit(c) ? c - '0' : (hex && std::isxdigit(c)) ? std::toupper(c) - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * (hex ? 16 : 10) + std::uint64_t(d);
        // The value is held in 64 bits, so the check is exact after every digit. "4294967296"
        // fails on its last digit.
        if (v > 0xFFFFFFFFull) return std::nullopt;  // a number that does not fit is no number here
    }
    return std::uint32_t(v);
}

void ForceDialogSettings(DriverOptions& o) {
    // The range check runs first; the fixed values below then overwrite whatever it left.
    RangeCheck(o);
    o.voltageIndex = 4;
    o.clockIndex = 6;
    o.powerIndex = 4;
    o.port = 1;
    o.connect = 0;
    o.reset = 0;
    o.functionSelect = 0;
}

DialogChoices ChoicesOf(const DriverOptions& o) {
    DialogChoices c;
    c.automatic = !Manual(o);
    c.cacheMemory = o.O & DriverOptions::kCacheMemory;
    c.cacheCode = o.O & DriverOptions::kCacheCode;
    c.verifyDownload = o.O & DriverOptions::kVerifyDownload;
    c.softwareBreakpoints = o.O & DriverOptions::kSoftwareBreakpoints;
    // Bit 0x10 is tested first because ApplyChoices writes full-chip erase as 0x11. Tested the
    // other way round, it would read back as Sector.
    c.erase = (o.F & 0x10) ? DialogChoices::FullChip : (o.F & 0x01) ? DialogChoices::Sector : DialogChoices::None;
    c.program = o.F & 2;
    c.verify = o.F & 4;
    c.resetAndRun = o.F & 8;
    return c;
}

void ApplyChoices(DriverOptions& o, const DialogChoices& c) {
    // Both words are cleared, so any O or F bit that the dialog does not show is dropped on apply.
    o.O = 0;
    o.F = 0;
    if (c.cacheMemory) o.O |= DriverOptions::kCacheMemory;
    if (c.cacheCode) o.O |= DriverOptions::kCacheCode;
    if (c.automatic) o.O |= DriverOptions::kAutoDetect;
    if (c.verifyDownload) o.O |= DriverOptions::kVerifyDownload;
    if (c.softwareBreakpoints) o.O |= DriverOptions::kSoftwareBreakpoints;
    if (c.erase == DialogChoices::FullChip) o.F |= 0x11;
    else if (c.erase == DialogChoices::Sector) o.F |= 0x01;
    if (c.program) o.F |= 2;
    if (c.verify) o.F |= 4;
    if (c.resetAndRun) o.F |= 8;
    o.traceOptions = 0;
    o.functionSelect = 0;
}

ChipInformation IdentifyChip(DriverOptions& o, std::int64_t lastCoreId, std::uint32_t cpuid, Language language) {
    ChipInformation info;
    ChipConfig& chip = o.chips[0];
    auto storedNameAndType = [&] {
        if (!Manual(o)) return;
        info.deviceName = chip.name;
        info.deviceType = NameOfCoreType(chip.type);
    };
    // lastCoreId follows Connect's convention. A value of 0 means no instrument, so only the
    // stored name is shown, and only in manual mode.
    if (lastCoreId == 0) {
        storedNameAndType();
        return info;
    }
    info.serial = kInstrumentSerial;
    info.firmware = VersionText(o.firmwareVersion);
    info.software = VersionText(o.softwareVersion);
    // A negative value means an instrument but no core: the versions are shown, with text 2 in
    // place of the IDCODE.
    if (lastCoreId < 0) {
        info.idcode = DriverText(2, language);
        storedNameAndType();
        return info;
    }
    std::uint32_t id = std::uint32_t(lastCoreId);
    chip.idcode = id;
    // The IDCODE's low 12 bits must be 0x477, and the CPUID's implementer and part-number fields
    // must match 0x41 and 0xC2.
    bool cortexM = (id & 0xFFF) == 0x477 && (cpuid & 0xFF00FF00) == 0x4100C200;
    if (!Manual(o)) {
        if (const CoreRow* row = LookUpCore(id)) {
            chip.name = row->name;
            chip.type = row->coreType;
        } else {
            if (cortexM) chip.name = o.port == 0 ? "ARM CoreSight JTAG-DP" : "ARM CoreSight SW-DP";
            else chip.name = DriverText(3, language);
            std::uint32_t family = cpuid & 0xF0;
            // The family comes from CPUID bits 7:4. For example, 0x410FC241 gives family 0x40,
            // which maps to 148. Any other family, or a core that is not Cortex-M, maps to 147.
            chip.type = !cortexM ? 147 : family == 0x00 ? 144 : family == 0x10 ? 145 : family == 0x40 ? 148 : 147;
        }
    }
    o.coreType = chip.type;
    // A device with no known reset type stores 0.
    o.resetType = std::uint32_t(DeviceResetType(o.vendor, o.device).value_or(0));
    info.idcode = Hex8Text(id);
    info.deviceName = chip.name;
    info.deviceType = NameOfCoreType(chip.type);
    return info;
}

std::uint32_t DeviceTypeOfText(const std::string& text) { return std::uint32_t(CoreTypeOfName(Upper(text))); }

std::string FlashTypeText(std::uint32_t type, Language language) {
    // Types above 5 fall back to text 150, the same text as type 0.
    return DriverText(150 + int(type > 5 ? 0 : type), language);
}

std::vector<AlgorithmRow> AlgorithmRows(const DriverOptions& o, Language language) {
    std::vector<AlgorithmRow> rows;
    for (std::size_t s = 0; s < o.algorithms.size(); ++s) {
        const AlgorithmSlot& a = o.algorithms[s];
        if (!a.InUse()) continue;
        AlgorithmRow row;
        row.slot = s;
        FlashAlgorithm algorithm;
        bool loaded = algorithm.LoadFile(AlgorithmNativePath(a, o), std::uint32_t(kAlgorithmImageSize)) == kFlmGood &&
            algorithm.HasDevice();
        // The device name is shown only if the file loads and has a device; otherwise the row
        // shows the file name.
        row.description = loaded ? algorithm.device().name : AlgorithmFileName(a);
        // A slot taken from a project has no type of its own yet: its file knows it.
        row.type = FlashTypeText(a.type == 0 && loaded ? algorithm.device().type : a.type, language);
        // The end is inclusive: start 0x08000000 with size 0x10000 shows "0x08000000 -
        // 0x0800FFFF".
        row.range = Hex8Text(a.start) + " - " + Hex8Text(a.start + a.size - 1);
        row.offset = Hex8Text(a.offset);
        rows.push_back(std::move(row));
    }
    return rows;
}

void RemoveAlgorithm(DriverOptions& o, std::size_t slot) {
    // A slot out of range is ignored. Later slots shift up one and the last slot is emptied.
    if (slot >= o.algorithms.size()) return;
    std::move(o.algorithms.begin() + long(slot) + 1, o.algorithms.end(), o.algorithms.begin() + long(slot));
    o.algorithms.back() = {};
}

std::vector<AlgorithmFile> ListAlgorithmFiles(const DriverOptions& o, Language language) {
    namespace fs = std::filesystem;
    std::vector<AlgorithmFile> files;
    std::size_t seen = 0;
    auto scan = [&](const fs::path& folder, const std::string& packPath, bool withFlx) {
        std::vector<fs::path> names;
        std::error_code ec;
        // The error_code form makes a missing or unreadable folder end its scan quietly with no
        // entries.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < kMaxListedFiles; it.increment(ec)) {
            std::string ext = Upper(it->path().extension().string());
            if (ext != ".FLM" && !(withFlx && ext == ".FLX")) continue;
            names.push_back(it->path());
            ++seen;
        }
        // Sorting happens per folder, so the algorithm folder's files come before the pack's
        // files.
        std::sort(names.begin(), names.end());
        for (const auto& path : names) {
            // Listing asks only whether the file is a sound algorithm; whether the
            // configured RAM holds it is the download's question.
            FlashAlgorithm algorithm;
            if (algorithm.LoadFile(path.string(), std::uint32_t(kAlgorithmImageSize)) != kFlmGood ||
                !algorithm.HasDevice())
                continue;
            const auto& d = algorithm.device();
            files.push_back({packPath, path.filename().string(), d.name, FlashTypeText(d.type, language), d.type,
                             d.address, d.size});
        }
    };
    // Only the algorithm folder also accepts .FLX files.
    scan(NativePath(o.algorithmDir), "", true);
    if (!o.packId.empty()) {
        // This slot exists only so that AlgorithmNativePath yields a file path inside the pack;
        // its parent folder is what gets scanned.
        AlgorithmSlot probe{"Flash", "X.FLM", 0, 0, 0, 0};
        scan(fs::path(AlgorithmNativePath(probe, o)).parent_path(), "Flash", false);
    }
    return files;
}

std::optional<std::size_t> AddAlgorithm(DriverOptions& o, const AlgorithmFile& file) {
    // A new row goes after the last one.
    std::size_t s = o.algorithms.size();
    while (s > 0 && !o.algorithms[s - 1].InUse()) --s;
    if (s == o.algorithms.size()) return std::nullopt;
    o.algorithms[s] = {file.packPath, file.fileName, file.typeNumber, file.start, file.size, 0};
    return s;
}

}  // namespace quillon::arm
