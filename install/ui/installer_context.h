#pragma once
// What the installer's windows work with: the folders, the language, the
// Wine prefix, how programs are started and boxes shown. Tests hand in
// recorders for the starters and the boxes.
#include <filesystem>
#include <string>

#include "install/device_access.h"
#include "install/installer_text.h"
#include "install/keil.h"
#include "platform/dialogs.h"

namespace quillon::install::ui {

struct MakerInfo {
    std::string company;
    std::string contact;
    std::string web;
};

struct InstallerContext {
    Language language = Language::English;
    std::filesystem::path installerFolder;
    WinePrefix prefix{""};
    UdevPlaces udev;
    SessionKind session;
    std::filesystem::path osRelease = "/etc/os-release";
    SystemFiles systemFiles;  // none on Linux
    Launcher launch;          // starts a program without waiting
    CommandRunner run;        // runs the privileged command and waits
    platform::MessageBoxes* boxes = nullptr;
    MakerInfo maker;

    std::string Text(int number) const { return InstallerText(number, language); }
    std::string Text(DeviceText text) const { return InstallerText(text, language); }
};

// The context of the running program: its own folder (or the one given),
// the system's language, $WINEPREFIX, the desktop's opener, the maker's data.
InstallerContext SystemContext(const std::filesystem::path& installerFolder, platform::MessageBoxes* boxes);

}  // namespace quillon::install::ui
