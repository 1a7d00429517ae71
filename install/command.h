#pragma once
// The installer's jobs without a window, for scripted installations.
#include <filesystem>
#include <ostream>

#include "install/device_access.h"
#include "install/installer_text.h"
#include "install/keil.h"

namespace quillon::install {

// Registers the Keil drivers of the installer folder's INSTALL.INI into
// `keilFolder` as the Keil driver window's Install button does, writing the
// log lines to `out` and problems to `err`. 0 when every driver was
// registered or found registered, 1 otherwise.
int RunKeilInstall(const std::filesystem::path& installerFolder, const std::string& keilFolder,
                   const WinePrefix& prefix, Language language, std::ostream& out, std::ostream& err);

// Installs the instrument's udev rule (unless it is there already). 0 when
// the rule is in place afterwards.
int RunDeviceAccess(const UdevPlaces& places, const std::optional<std::vector<std::string>>& elevation,
                    const CommandRunner& run, Language language, std::ostream& out, std::ostream& err);

}  // namespace quillon::install
