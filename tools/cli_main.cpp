// quillon-cli: the workbench's instrument functions from a terminal.
#include "tools/cli_common.h"

int main(int argc, char** argv) {
    CLI::App app{"QUILLON command-line tool"};
    app.require_subcommand(1);
    quillon::cli::Globals globals;
    quillon::cli::Runner run;
    // The common options may stand before the subcommand or among its own:
    // a subcommand hands what it does not know to the tool.
    app.fallthrough();
    quillon::cli::AddInstrumentOptions(app, globals);
    quillon::cli::AddInstrumentCommands(app, globals, run);
    quillon::cli::AddFpgaCommands(app, globals, run);
    quillon::cli::AddModeCommands(app, globals, run);
    quillon::cli::AddAnalyzerCommands(app, globals, run);
    quillon::cli::AddHdlCommands(app, globals, run);
    quillon::cli::AddPanelCommands(app, globals, run);
    CLI11_PARSE(app, argc, argv);
    return run ? run() : 1;
}
