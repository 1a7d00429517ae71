#pragma once
// Shared pieces of quillon-cli: options every command knows, and reaching the
// instrument the way the workbench does.
#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/link.h"
#include "link/update.h"
#include "platform/ports.h"
#include "platform/temp_dir.h"

namespace quillon::cli {

struct Globals {
    std::string portsDir;  // --ports-dir
    std::string port;      // --port: a device path instead of searching
};

// What the chosen subcommand runs after parsing; its result is the exit status.
using Runner = std::function<int()>;

// Each area of the tool registers its subcommands in a file of its own.
void AddInstrumentCommands(CLI::App& app, Globals& globals, Runner& run);  // cli_instrument.cpp
void AddFpgaCommands(CLI::App& app, Globals& globals, Runner& run);        // cli_fpga.cpp
void AddModeCommands(CLI::App& app, Globals& globals, Runner& run);        // cli_mode.cpp
void AddAnalyzerCommands(CLI::App& app, Globals& globals, Runner& run);    // cli_la.cpp
void AddHdlCommands(CLI::App& app, Globals& globals, Runner& run);         // cli_hdl.cpp
void AddPanelCommands(CLI::App& app, Globals& globals, Runner& run);       // cli_panel.cpp

// --ports-dir and --port on a command that reaches the instrument, so that its
// own help lists them; the tool takes them before the subcommand as well.
void AddInstrumentOptions(CLI::App& command, Globals& globals);

// An open link to the instrument, found as the workbench finds it (or on the
// device given with --port), identified, and closed again on destruction.
class InstrumentSession {
public:
    explicit InstrumentSession(const Globals& globals);
    ~InstrumentSession();

    // False, with the reason already on stderr, when no instrument answered.
    bool Open();
    link::Link& link() { return *link_; }
    const std::array<std::uint8_t, 5>& identity() const { return identity_; }

private:
    Globals globals_;
    std::optional<platform::TempDir> privateDir_;
    std::optional<platform::PortRegistration> registration_;
    std::unique_ptr<link::Link> link_;
    std::unique_ptr<link::PortChooser> chooser_;
    std::array<std::uint8_t, 5> identity_{};
};

// Progress of a long action as a bar on a terminal, two lines in a log.
class TerminalProgress : public link::ProgressSink {
public:
    void Show(const std::string& caption, int maximum) override;
    void Step() override;
    void Hide() override;

private:
    void Draw();
    std::string caption_;
    int maximum_ = 0;
    int value_ = 0;
};

// The instrument images the programs carry (beside the program, else built in).
link::InstrumentImages ProgramImages();
// A real instrument that needs an update while only stand-ins are at hand is
// left untouched; this says so on standard error.
void ReportStandInRefusal(link::FirmwareUpdater& updater);

std::string Hex8(std::uint32_t v);

}  // namespace quillon::cli
