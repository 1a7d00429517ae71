// quillon-cli hdl build: a Verilog or VHDL design made into a programming
// file for the simulated FPGA.
#include <iostream>
#include <memory>

#include "tools/cli_common.h"
#include "workbench/fpga/hdl/hdl_build.h"
#include "workbench/panel/mode_file.h"

namespace quillon::cli {

namespace {

// Holds the raw option text for hdl build. board starts as "ep4ce15", so leaving --board out
// selects board 0.
struct HdlArgs {
    std::vector<std::string> sources;
    std::string top, pins, board = "ep4ce15", mode, output;
};

int HdlBuildCommand(const HdlArgs& a) {
    fpga::hdl::BuildOptions o;
    for (const auto& s : a.sources) o.sources.emplace_back(s);
    o.top = a.top;
    if (!a.pins.empty()) o.pinFile = a.pins;
    // The option check admits only the two names, so "gw1nr9" maps to 1 and "ep4ce15" to 0.
    o.board = a.board == "gw1nr9" ? 1 : 0;
    o.output = a.output;
    if (!a.mode.empty()) {
        // A mode file is loaded into a fresh panel model and its wiring is passed to the build, so
        // the design's ports are checked against the lines it connects. A mode file that cannot be
        // read stops everything before building.
        panel::ModeRead read = panel::ReadModeFile(a.mode);
        if (!read.mode) {
            std::cerr << "quillon-cli: " << read.error << "\n";
            return 1;
        }
        panel::PanelModel model;
        panel::LoadMode(model, *read.mode);
        o.mode = fpga::hdl::WiringOfMode(model);
    }
    fpga::hdl::BuildResult r = fpga::hdl::BuildDesign(o);
    // Build messages go to stderr whether or not the build succeeded; the summary on stdout
    // appears only on success.
    for (const auto& line : r.messages) std::cerr << line << "\n";
    if (!r.ok) return 1;
    for (const auto& line : fpga::hdl::BuildSummary(o, r)) std::cout << line << "\n";
    return 0;
}

}  // namespace

// Globals is unused because building a design never reaches the instrument.
void AddHdlCommands(CLI::App& app, Globals&, Runner& run) {
    auto* hdl = app.add_subcommand("hdl", "students' own designs for the simulated FPGA");
    hdl->require_subcommand(1);
    // One shared argument set is captured by both the callback and the runner, so it outlives this
    // function.
    auto args = std::make_shared<HdlArgs>();
    auto* b =
        hdl->add_subcommand("build", "synthesise a Verilog/VHDL design into a programming file for the simulated box");
    b->add_option("files", args->sources, "design files (.v, .sv, .vhd, .vhdl)")->required();
    b->add_option("--top", args->top, "top module or entity (default: found by the tools)");
    b->add_option("--pins", args->pins, "pin assignments (Quartus .qsf or Gowin .cst form); else ports named IO0…IO47");
    b->add_option("--board", args->board, "ep4ce15 or gw1nr9")->check(CLI::IsMember({"ep4ce15", "gw1nr9"}));
    b->add_option("--mode", args->mode,
                  "mode file (.MOD) the design is for: every port must sit on a line the mode connects");
    b->add_option("-o,--output", args->output, "programming file to write (.SVF; .BIN for the gw1nr9)")->required();
    b->callback([&run, args] { run = [args] { return HdlBuildCommand(*args); }; });
}

}  // namespace quillon::cli
