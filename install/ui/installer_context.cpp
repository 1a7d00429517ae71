#include "install/ui/installer_context.h"

#include "platform/process.h"

namespace quillon::install::ui {

InstallerContext SystemContext(const std::filesystem::path& installerFolder, platform::MessageBoxes* boxes) {
    InstallerContext c;
    c.language = SystemLanguage();
    c.installerFolder = installerFolder;
    c.prefix = WinePrefix::FromEnvironment();
    c.session = SessionKind::Current();
    c.launch = [](const std::vector<std::string>& argv) { return platform::StartDetached(argv); };
    c.run = RunInForeground;
    c.boxes = boxes;
    c.maker = {QUILLON_MAKER_COMPANY, QUILLON_MAKER_CONTACT, QUILLON_MAKER_WEB};
    return c;
}

}  // namespace quillon::install::ui
