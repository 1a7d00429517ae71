#pragma once
// The installer's numbered texts: Chinese when the user's code page is 936,
// English otherwise.
#include <string>

namespace quillon::install {

enum class Language { Chinese, English };

// The language of the running system (code page 936 → Chinese).
Language SystemLanguage();

// Text by number; unknown numbers give the "undefined error" text.
std::string InstallerText(int number, Language language);

// Texts of the Linux device-access job, which has no numbered counterpart.
enum class DeviceText {
    Installed,      // the rule is in place, followed by its path
    InstallFailed,  // the rule could not be installed, followed by the reason
    NoElevation,    // neither pkexec (desktop) nor sudo (terminal) can be used
    CopyFailed,     // a driver file could not be copied into the IDE's folder
};
std::string InstallerText(DeviceText text, Language language);

}  // namespace quillon::install
