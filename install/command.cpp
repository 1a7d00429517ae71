#include "install/command.h"

#include "install/menu.h"

namespace quillon::install {

namespace {

void PrintLog(const std::string& text, std::ostream& out) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c;
    }
    out << line;
    if (line.empty() || line.back() != '\n') out << "\n";
}

}  // namespace

int RunKeilInstall(const std::filesystem::path& installerFolder, const std::string& keilFolder,
                   const WinePrefix& prefix, Language language, std::ostream& out, std::ostream& err) {
    Menu menu = LoadMenu(installerFolder, false);
    if (menu.errorLine) {
        err << menu.ErrorText() << "\n";
        return 1;
    }
    if (menu.keilDrivers.empty()) {
        err << "no Keil driver listed in " << (installerFolder / kInstallIni).string() << " is present\n";
        return 1;
    }
    KeilFolder folder = ResolveKeilFolder(keilFolder, prefix);
    if (folder.native.empty() || !std::filesystem::is_directory(folder.native)) {
        err << "Keil folder not found: " << keilFolder << "\n";
        return 1;
    }
    KeilInstallResult result = InstallKeilDrivers(menu.keilDrivers, installerFolder, keilFolder, prefix, language);
    for (const std::string& line : result.log) PrintLog(line, out);
    if (result.skipped)
        err << result.skipped << " driver(s) skipped: their part of Keil (C51\\BIN\\C51.EXE or ARM\\BIN\\ARM.dll) "
            << "is not installed in " << folder.native.string() << "\n";
    return result.failed == 0 && result.skipped == 0 ? 0 : 1;
}

int RunDeviceAccess(const UdevPlaces& places, const std::optional<std::vector<std::string>>& elevation,
                    const CommandRunner& run, Language language, std::ostream& out, std::ostream& err) {
    if (UdevRuleInstalled(places)) {
        out << InstallerText(DeviceText::Installed, language) << kUdevRuleName << "\n";
        return 0;
    }
    if (!elevation) {
        err << InstallerText(DeviceText::NoElevation, language) << "\n";
        return 1;
    }
    DeviceAccessResult result = InstallUdevRule(places, *elevation, run);
    if (!result.ok) {
        err << InstallerText(DeviceText::InstallFailed, language) << result.detail << "\n";
        return 1;
    }
    out << InstallerText(DeviceText::Installed, language) << result.detail << "\n";
    return 0;
}

}  // namespace quillon::install
