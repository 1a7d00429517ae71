// quillon: the workbench program.
#include <QApplication>
#include <CLI/CLI.hpp>

#include "workbench/shell/ui/workbench_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList qtArgs = QApplication::arguments();

    quillon::workbench::ui::StartOptions options;
    CLI::App cli{"QUILLON workbench"};
    std::string portsDir;
    cli.add_flag("--simulator", options.simulator, "start the simulated instrument inside the workbench");
    cli.add_flag("--simulator-blank", options.simulatorBlank,
                 "the simulated instrument starts with an empty flash (firmware gets installed)");
    cli.add_option("--simulator-design", options.simulatorDesign,
                   "the design the simulated FPGA runs (none, full-adder, mux2, seg7, counter4)");
    cli.add_option("--ports-dir", portsDir, "directory of registered (simulated) instrument ports");
    cli.allow_extras();
    std::vector<std::string> args;
    for (const QString& a : qtArgs.mid(1)) args.push_back(a.toStdString());
    std::reverse(args.begin(), args.end());
    try {
        cli.parse(args);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    if (options.simulatorBlank || !options.simulatorDesign.empty()) options.simulator = true;
    options.portsDir = portsDir;
    options.programPath = QApplication::applicationFilePath().toStdString();

    quillon::workbench::ui::Workbench workbench(options);
    workbench.main().show();
    return app.exec();
}
