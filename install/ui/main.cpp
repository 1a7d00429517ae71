// quillon-install: the installer's menu window, or one of its jobs from the
// command line for scripted installations.
#include <QApplication>
#include <CLI/CLI.hpp>
#include <iostream>
#include <unistd.h>

#include "install/command.h"
#include "install/ui/main_form.h"
#include "platform/process.h"
#include "platform/qt/qt_dialogs.h"

namespace fs = std::filesystem;
using namespace quillon::install;

int main(int argc, char** argv) {
    CLI::App cli{"QUILLON installer: instrument device access, Keil debug drivers, setup programs"};
    std::string installFolder, keilFolder;
    bool deviceAccess = false;
    cli.add_option("--install-folder", installFolder,
                   "the folder holding INSTALL.INI and the files it names (default: this program's folder)");
    cli.add_option("--keil-folder", keilFolder,
                   "register the Keil drivers of INSTALL.INI into this Keil folder (C:\\Keil in the Wine prefix, "
                   "or a Linux path) without a window");
    cli.add_flag("--device-access", deviceAccess,
                 "install the udev rule that gives the user access to the instrument, without a window");
    cli.allow_extras();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }

    fs::path folder = installFolder;
    if (folder.empty()) {
        std::error_code ec;
        folder = FoldersFromProgramPath(fs::read_symlink("/proc/self/exe", ec).string()).InstallerFolder;
    }
    folder = fs::absolute(folder);

    if (!keilFolder.empty())
        return RunKeilInstall(folder, keilFolder, WinePrefix::FromEnvironment(), SystemLanguage(), std::cout,
                              std::cerr);
    if (deviceAccess) {
        // From a terminal sudo asks there; pkexec only when there is no terminal.
        SessionKind session = SessionKind::Current();
        if (session.terminal) session.desktop = false;
        auto elevation =
            ChooseElevation(session, [](const std::string& p) { return quillon::platform::FindOnPath(p).has_value(); });
        return RunDeviceAccess(UdevPlaces{}, elevation, RunInForeground, SystemLanguage(), std::cout, std::cerr);
    }

    QApplication app(argc, argv);
    quillon::platform::QtMessageBoxes boxes;
    ui::InstallerContext context = ui::SystemContext(folder, &boxes);
    // Started from the desktop, there is no terminal for sudo to ask on.
    context.session.terminal = false;
    ui::TForm1* form = ui::StartInstaller(context);
    form->show();
    int rc = app.exec();
    delete form;
    return rc;
}
