#pragma once
// The IDE's side of the installation: finding the Keil folder on the drives
// of the Wine prefix the IDE runs in, copying the debug drivers into it and
// registering them in its TOOLS.INI.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/installer_text.h"
#include "install/menu.h"

namespace quillon::install {

// A Wine prefix: drive letters are the links in its dosdevices folder
// ("c:" → ../drive_c, "z:" → /).
class WinePrefix {
public:
    explicit WinePrefix(std::filesystem::path root) : root_(std::move(root)) {}
    // $WINEPREFIX, else ~/.wine.
    static WinePrefix FromEnvironment();

    const std::filesystem::path& root() const { return root_; }
    // Where drive `letter` (a…z, any case) leads, when the prefix has it.
    std::optional<std::filesystem::path> Drive(char letter) const;
    // "C:\Keil" → the native folder; parts that exist take their real letter case.
    std::optional<std::filesystem::path> ToNative(const std::string& windowsPath) const;
    // The native path as the IDE sees it: under the drive that holds it most
    // closely, else under Z: (Wine's drive for the whole file system).
    std::string ToWindows(const std::filesystem::path& native) const;

private:
    std::filesystem::path root_;
};

// The Keil folder box's first value: "X:\Keil" for the first drive C…Z that
// holds KEIL\TOOLS.INI; nothing when no drive does.
std::optional<std::string> FindKeilFolder(const WinePrefix& prefix);

struct KeilFolder {
    std::filesystem::path native;  // where the files are
    std::string windows;           // what goes into TOOLS.INI
};

// The folder box's text (trailing blanks removed): a Windows path on one of
// the prefix's drives, or a native path.
KeilFolder ResolveKeilFolder(const std::string& text, const WinePrefix& prefix);

struct KeilInstallResult {
    std::vector<std::string> log;  // the lines of the window's log, in order
    int registered = 0;            // drivers registered now or found registered
    int failed = 0;
    int skipped = 0;  // drivers whose IDE part (C51 or ARM) is missing
};

// The Install button: copies each driver of `drivers` whose IDE part is
// present into the Keil folder and registers it.
KeilInstallResult InstallKeilDrivers(const std::vector<InstallerEntry>& drivers,
                                     const std::filesystem::path& installerFolder, const std::string& keilFolderText,
                                     const WinePrefix& prefix, Language language);

}  // namespace quillon::install
