#pragma once
// The installer's folders and its menu: two built-in entries and the lines of
// INSTALL.INI beside the program.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/installer_text.h"

namespace quillon::install {

inline constexpr const char* kUsbSetup = "VCP_V1.3.1_Setup.exe";
inline constexpr const char* kUsbSetup64 = "VCP_V1.3.1_Setup_x64.exe";
inline constexpr const char* kInstallIni = "INSTALL.INI";
inline constexpr int kMenuButtons = 8;

struct InstallerFolders {
    std::filesystem::path InstallerFolder;
    std::filesystem::path DriverFolder;  // empty when there is none
};

// The folder of the program (quotation marks removed) and the USB driver
// folder found from it: the program's folder itself, its Drivers folder, or
// the Drivers folder beside a BIN folder (any letter case).
InstallerFolders FoldersFromProgramPath(const std::string& programPath);
// The same rule for a given installer folder.
InstallerFolders FoldersFromInstallerFolder(const std::filesystem::path& folder);

enum EntryKind { kUsbDriver = 1, kKeilDriver = 2, kStartFile = 3, kKeilC51 = 4, kKeilArm = 5 };

struct InstallerEntry {
    int kind = 0;
    bool visible = false;
    std::string file;  // relative to the installer folder, as written
    std::string chinese;
    std::string english;

    const std::string& Caption(Language language) const { return language == Language::Chinese ? chinese : english; }
};

struct IniLines {
    std::vector<InstallerEntry> entries;  // in file order, visibility not yet known
    int errorLine = 0;                    // the line that stopped reading, 0 when none
};

// Parses the text of INSTALL.INI (UTF-8, or GBK as the product medium writes it).
IniLines ParseInstallIni(const std::string& text);

struct Menu {
    std::vector<InstallerEntry> entries;      // the visible entries, in order; the first eight get buttons
    std::vector<InstallerEntry> keilDrivers;  // available KEIL_C51 and KEIL_ARM entries
    int errorLine = 0;                        // INSTALL.INI could not be read past this line

    // "INSTALL.INI Error (Line: n)", or empty.
    std::string ErrorText() const;
};

// Builds the menu. `iniText` is nothing when INSTALL.INI is missing;
// `fileExists` tells whether a file named in it is present.
Menu BuildMenu(const std::optional<std::string>& iniText, bool usbEntryVisible,
               const std::function<bool(const std::string&)>& fileExists);

// Reads INSTALL.INI from the installer folder (its name in any letter case)
// and builds the menu; the files it names are looked up inside that folder.
Menu LoadMenu(const std::filesystem::path& installerFolder, bool usbEntryVisible);

}  // namespace quillon::install
