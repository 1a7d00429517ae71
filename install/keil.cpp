#include "install/keil.h"

#include <cstdlib>

#include "install/paths.h"
#include "install/tools_ini.h"

namespace fs = std::filesystem;

namespace quillon::install {

WinePrefix WinePrefix::FromEnvironment() {
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return WinePrefix(p);
    const char* home = std::getenv("HOME");
    return WinePrefix(fs::path(home && *home ? home : "/") / ".wine");
}

std::optional<fs::path> WinePrefix::Drive(char letter) const {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z') return std::nullopt;
    std::error_code ec;
    fs::path link = root_ / "dosdevices" / (std::string(1, letter) + ":");
    fs::path target = fs::canonical(link, ec);
    if (ec || !fs::is_directory(target, ec)) return std::nullopt;
    return target;
}

std::optional<fs::path> WinePrefix::ToNative(const std::string& windowsPath) const {
    if (windowsPath.size() < 2 || windowsPath[1] != ':') return std::nullopt;
    auto drive = Drive(windowsPath[0]);
    if (!drive) return std::nullopt;
    fs::path at = *drive;
    bool existing = true;
    for (const std::string& part : SplitWindowsPath(windowsPath.substr(2))) {
        if (existing) {
            if (auto found = FindNoCase(at, part)) {
                at = *found;
                continue;
            }
            existing = false;
        }
        at /= part;
    }
    return at;
}

std::string WinePrefix::ToWindows(const fs::path& native) const {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(native, ec), ec);
    char bestLetter = 0;
    std::size_t bestDepth = 0;
    fs::path bestRoot;
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        auto drive = Drive(letter);
        if (!drive) continue;
        if (!IsWithin(*drive, real)) continue;
        std::size_t depth = static_cast<std::size_t>(std::distance(drive->begin(), drive->end()));
        if (!bestLetter || depth > bestDepth) {
            bestLetter = letter;
            bestDepth = depth;
            bestRoot = *drive;
        }
    }
    fs::path rest = bestLetter ? real.lexically_relative(bestRoot) : real.relative_path();
    std::string out = std::string(1, static_cast<char>((bestLetter ? bestLetter : 'z') - 'a' + 'A')) + ":";
    for (const auto& part : rest) {
        std::string s = part.string();
        if (s.empty() || s == ".") continue;
        out += "\\" + s;
    }
    if (out.size() == 2) out += "\\";
    return out;
}

std::optional<std::string> FindKeilFolder(const WinePrefix& prefix) {
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        auto drive = prefix.Drive(letter);
        if (drive && FindNoCase(*drive, "KEIL\\TOOLS.INI"))
            return std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\Keil";
    }
    return std::nullopt;
}

KeilFolder ResolveKeilFolder(const std::string& text, const WinePrefix& prefix) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    KeilFolder k;
    if (t.size() >= 2 && t[1] == ':') {
        k.windows = t;
        if (auto native = prefix.ToNative(t)) k.native = *native;
    } else if (!t.empty()) {
        k.native = t;
        k.windows = prefix.ToWindows(t);
    }
    return k;
}

namespace {

// Copies the driver file into the IDE's BIN folder, replacing a file of the
// same name in any letter case, with normal permissions.
bool CopyDriver(const fs::path& source, const fs::path& binFolder, const std::string& file) {
    std::error_code ec;
    fs::path target = FindNoCase(binFolder, file).value_or(binFolder);
    if (target == binFolder)
        for (const std::string& part : SplitWindowsPath(file)) target /= part;
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) return false;
    fs::permissions(
        target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
    return true;
}

}  // namespace

KeilInstallResult InstallKeilDrivers(const std::vector<InstallerEntry>& drivers, const fs::path& installerFolder,
                                     const std::string& keilFolderText, const WinePrefix& prefix, Language language) {
    KeilInstallResult result;
    KeilFolder keil = ResolveKeilFolder(keilFolderText, prefix);
    bool haveFolder = !keil.native.empty();
    bool c51 = haveFolder && FindNoCase(keil.native, "C51\\BIN\\C51.EXE");
    bool arm = haveFolder && FindNoCase(keil.native, "ARM\\BIN\\ARM.dll");
    std::optional<fs::path> toolsIni = haveFolder ? FindNoCase(keil.native, "TOOLS.INI") : std::nullopt;

    for (const InstallerEntry& driver : drivers) {
        bool isC51 = driver.kind == kKeilC51;
        if (!(isC51 ? c51 : driver.kind == kKeilArm && arm)) {
            ++result.skipped;
            continue;
        }
        const std::string part = isC51 ? "C51" : "ARM";
        const std::string named = driver.file + "(\"" + driver.Caption(language) + "\")";
        const std::string value = "\\" + part + "\\BIN\\" + named;

        auto source = FindInsideFolder(installerFolder, driver.file);
        auto bin = FindNoCase(keil.native, part + "\\BIN");
        if (!source || !bin || !CopyDriver(*source, *bin, driver.file)) {
            // Registering a driver that is not there would send the IDE after a missing file.
            result.log.push_back(InstallerText(DeviceText::CopyFailed, language) + named);
            ++result.failed;
            continue;
        }
        bool ok = false;
        if (toolsIni) {
            ok = true;
            std::vector<std::string> sections =
                isC51 ? std::vector<std::string>{"[C51]"} : std::vector<std::string>{"[ARM]", "[ARMADS]", "[KARM]"};
            for (const std::string& section : sections)
                ok = Succeeded(RegisterInFile(*toolsIni, section, keil.windows, value, driver.file)) && ok;
        }
        if (ok) {
            result.log.push_back(part + ": " + named + "  " + InstallerText(153, language));
            ++result.registered;
        } else {
            result.log.push_back(InstallerText(151, language) + " " + named);
            ++result.failed;
        }
    }
    return result;
}

}  // namespace quillon::install
