// quillon-la: the analyser window on its own, against the instrument or the
// built-in simulated one, for trying the analyser and generator before the
// workbench is at hand.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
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
    QApplication app(argc, argv);
    bool simulated = false, loopback = false;
    std::string portsDir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--simulator")) simulated = true;
        else if (!std::strcmp(argv[i], "--la-loopback")) loopback = true;
        else if (!std::strcmp(argv[i], "--ports-dir") && i + 1 < argc) portsDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: quillon-la [--simulator [--la-loopback]] [--ports-dir DIR]\n");
            return 2;
        }
    }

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
