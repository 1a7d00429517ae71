// quillon-cli info: identify the instrument and keep it current.
#include <iostream>

#include "link/instrument_constants.h"
#include "tools/cli_common.h"

namespace quillon::cli {

namespace {

// With --update, the firmware and then the analysis function are brought current. Hide ends the
// progress line before any further output.
int Info(const Globals& globals, bool update) {
    InstrumentSession session(globals);
    if (!session.Open()) return 1;
    link::Link& link = session.link();
    auto identity = session.identity();
    if (update) {
        link::FirmwareUpdater updater(link, ProgramImages());
        TerminalProgress progress;
        updater.SetProgress(&progress);
        ReportStandInRefusal(updater);
        updater.UpdateFirmware();
        updater.UpdateAnalysisFunction();
        progress.Hide();
        // A refusal has already been reported on stderr by the callback that ReportStandInRefusal
        // installed.
        if (updater.Refused()) return 1;
        if (link.LinkFailed()) {
            std::cerr << "quillon-cli: the link failed during the update\n";
            return 1;
        }
        // Identity and info are read again so that the printed values describe the instrument
        // after the update.
        identity = link.Identify(1, 0);
        link.ReadInstrumentInfo();
    }
    std::uint32_t firmware = link.ReadMemoryWord(instrument::kFirmwareVersionAddress);
    std::uint32_t analysis = link.ReadMemoryWord(instrument::kAnalysisVersionAddress);
    // One check covers both version reads.
    if (link.LinkFailed()) {
        std::cerr << "quillon-cli: the link failed\n";
        return 1;
    }
    std::cout << "application: " << (identity[2] ? "yes" : "no") << "\n"
              << "firmware: " << Hex8(firmware) << "\n"
              << "analysis: " << Hex8(analysis) << "\n"
              << "info: " << Hex8(link.InstrumentInfo()[0]) << " " << Hex8(link.InstrumentInfo()[1]) << "\n";
    return 0;
}

}  // namespace

void AddInstrumentCommands(CLI::App& app, Globals& globals, Runner& run) {
    auto* info = app.add_subcommand("info", "identify the instrument and print its versions");
    // The flag lives in a shared_ptr because the runner reads it after this function has returned.
    auto update = std::make_shared<bool>(false);
    info->add_flag("--update", *update, "bring firmware and analysis function up to date first");
    AddInstrumentOptions(*info, globals);
    info->callback([&globals, &run, update] { run = [&globals, update] { return Info(globals, *update); }; });
}

}  // namespace quillon::cli
