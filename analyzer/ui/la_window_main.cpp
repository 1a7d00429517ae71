// quillon-la: the analyser window on its own, against the instrument or the
// built-in simulated one, for trying the analyser and generator before the
// workbench is at hand.
#include <QApplication>
#include <QTimer>
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "analyzer/ui/la_form.h"
#include "link/update.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/temp_dir.h"
#include "simulator/simulator.h"

using namespace quillon;

int main(int argc, char** argv) {
    bool simulated = false, loopback = false;
    std::string portsDir;
    CLI::App cli{"quillon-la: the logic analyser and waveform generator window on its own"};
    cli.add_flag("--simulator", simulated, "start the simulated instrument inside the program");
    cli.add_flag("--la-loopback", loopback,
                 "the simulated analyser captures what the simulated generator plays (implies --simulator)");
    cli.add_option("--ports-dir", portsDir, "directory of registered (simulated) instrument ports");
    // Qt's own options (-platform, -style …) pass through to the application.
    cli.allow_extras();
    // Parsed before the application exists, so that --help works without a display.
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    if (loopback) simulated = true;
    QApplication app(argc, argv);

    std::unique_ptr<sim::Simulator> box;
    std::optional<platform::TempDir> privatePorts;
    if (simulated) {
        // The simulated instrument registers in a folder of its own, so that a
        // real instrument elsewhere is not disturbed.
        privatePorts = platform::TempDir::Create("quillon-la");
        if (!privatePorts) return 1;
        portsDir = privatePorts->path().string();
        sim::Options o;
        o.portsDir = privatePorts->path();
        o.laLoopback = loopback;
        box = std::make_unique<sim::Simulator>(o);
        if (!box->Start()) {
            std::fprintf(stderr, "quillon-la: the simulated instrument did not start\n");
            return 1;
        }
    }

    link::Link link{portsDir.empty() ? platform::PortDirectory() : platform::PortDirectory(portsDir)};
    platform::QtMessageBoxes boxes;
    link::FirmwareUpdater updater(link, link::InstrumentImages::Placeholder());
    analyzer::AnalyzerState state;
    analyzer::StartUp(state, analyzer::AnalyzerModeKind::LogicAnalyzer);
    analyzer::ui::TLAForm form(state, link, boxes, &updater);
    updater.SetRoleView([&form](bool la) { form.ShowRole(la); });
    updater.SetWait([](int ms) {
        // Keep the window painting while the instrument restarts.
        QTimer t;
        t.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
        t.start(ms);
        loop.exec();
    });

    if (link.FindAndIdentify()) {
        link.SetInstrumentReady(true);
        updater.SetAnalyzerMode(0);
        updater.UpdateAnalysisFunction();
        form.InstrumentConnected();
    } else {
        std::fprintf(stderr, "quillon-la: no instrument found; showing the window without one\n");
    }
    // Standing alone, closing the window ends the program.
    QObject::connect(&form, &analyzer::ui::TLAForm::Closed, &app, &QApplication::quit);
    form.resize(1100, 420);
    form.show();
    int rc = app.exec();
    form.hide();
    box.reset();
    privatePorts.reset();
    return rc;
}
