// quillon: the workbench program.
#include <QApplication>
#include <CLI/CLI.hpp>

#include "workbench/shell/ui/workbench_app.h"

int main(int argc, char** argv) {
    quillon::workbench::ui::StartOptions options;
    CLI::App cli{"QUILLON workbench"};
    std::string portsDir;
    cli.add_flag("--simulator", options.simulator, "start the simulated instrument inside the workbench");
    cli.add_flag("--simulator-blank", options.simulatorBlank,
                 "the simulated instrument starts with an empty flash (firmware gets installed)");
    cli.add_flag("--simulator-loopback", options.simulatorLoopback,
                 "the simulated analyser captures what the simulated generator plays");
    cli.add_option("--simulator-design", options.simulatorDesign,
                   "the design the simulated FPGA runs (none, full-adder, mux2, seg7, counter4)");
    cli.add_option("--ports-dir", portsDir, "directory of registered (simulated) instrument ports");
    // Qt's own options (-platform, -style …) pass through to the application.
    cli.allow_extras();
    // Parsed before the application exists, so that --help works without a display.
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    if (options.simulatorBlank || options.simulatorLoopback || !options.simulatorDesign.empty())
        options.simulator = true;
    options.portsDir = portsDir;

    QApplication app(argc, argv);
    options.programPath = QApplication::applicationFilePath().toStdString();
    quillon::workbench::ui::Workbench workbench(options);
    workbench.main().show();
    return app.exec();
}
