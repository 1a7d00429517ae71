// quillon-cli panel: a mode loaded into the instrument, keys set by their
// names, and every element's value printed — a truth table walked from a
// terminal, one run per row.
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "tools/cli_common.h"
#include "workbench/panel/mode_file.h"
#include "workbench/panel/panel_model.h"

namespace quillon::cli {

namespace {

// Holds the mode file, the raw NAME=VALUE strings of --set, the wait before reading back in
// milliseconds, and whether to print the elements.
struct PanelArgs {
    std::string file;
    std::vector<std::string> sets;
    int waitMs = 100;
    bool show = false;
};

// Key elements take the contiguous index range from kFirstKey to kClk0Key.
bool IsKey(int index) { return index >= panel::kFirstKey && index <= panel::kClk0Key; }

// Loads the mode and applies each --set to the model's KeyStates. It then sends the panel image,
// the clock choices and the key states to the instrument, waits, and feeds the panel reply back
// into the model. The result is the process exit code.
int PanelCommand(const Globals& globals, const PanelArgs& a) {
    panel::ModeRead read = panel::ReadModeFile(a.file);
    if (!read.mode) {
        std::string why = read.error.empty() ? "not a mode file: " + a.file : read.error;
        for (char& c : why)
            if (c == '\r' || c == '\n') c = ' ';
        std::cerr << "quillon-cli: " << why << "\n";
        return 1;
    }
    panel::PanelModel model;
    panel::LoadMode(model, *read.mode);

    // Keys by the names the mode gives them; a value is a level, a held key or a count.
    for (const std::string& s : a.sets) {
        const auto eq = s.find('=');
        int value = -1;
        if (eq != std::string::npos) {
            try {
                std::size_t used = 0;
                // Base 0 lets stoi take decimal, "0x" hexadecimal or leading-zero octal. `used`
                // must reach the end, so "K1=1x" is refused.
                value = std::stoi(s.substr(eq + 1), &used, 0);
                if (used != s.size() - eq - 1) value = -1;
            } catch (const std::exception&) {
                value = -1;
            }
        }
        // value stays -1 when there is no '=' or no valid number, so this one test catches every
        // malformed form; "=1" with an empty name fails on eq == 0.
        if (eq == std::string::npos || eq == 0 || value < 0 || value > 15) {
            std::cerr << "quillon-cli: --set wants NAME=0|1 (a counter key takes 0 … 15): " << s << "\n";
            return 1;
        }
        const std::string name = s.substr(0, eq);
        int key = 0;
        // !key ends the loop at the first match. A disconnected (KeyOff) key with that name is
        // skipped, so a later connected key of the same name can match.
        for (int i = panel::kFirstKey; i <= panel::kClk0Key && !key; ++i)
            if (model.Element(i).Name == name && model.Element(i).Kind != panel::KeyOff) key = i;
        if (!key) {
            std::cerr << "quillon-cli: the mode has no connected key named " << name << "\n";
            return 1;
        }
        if (model.Element(key).Kind != panel::KeyCounter && value > 1) {
            std::cerr << "quillon-cli: key " << name << " takes 0 or 1\n";
            return 1;
        }
        // KeyStates order: K0 … K9, then CLK0, CLK1, RESET, MODE.
        static constexpr int kSpecial[] = {13, 12, 11, 10};  // MODE, RESET, CLK1, CLK0 elements 51 … 54
        // Ordinary keys take their offset from kFirstKey: kFirstKey+3 goes to slot 3. From
        // kModeKey upward the table reverses the order, so kModeKey goes to slot 13.
        const int slot = key < panel::kModeKey ? key - panel::kFirstKey : kSpecial[key - panel::kModeKey];
        model.KeyStates[std::size_t(slot)] = std::uint8_t(value);
    }

    // The session takes the instrument options gathered in globals, whether they were given before
    // "panel" or after it.
    InstrumentSession session(globals);
    if (!session.Open()) return 1;  // the reason is on stderr
    link::Link& link = session.link();
    panel::PanelImage image = model.BuildPanelImage();
    link.BoxLoadPanel(image.data());
    link.BoxSetClocks(std::uint8_t(model.Clock0Index), std::uint8_t(model.Clock1Index));
    link.BoxSetKeys(model.KeyStates);
    // The wait gives the design time to run on the new keys before the panel is read; --wait is
    // checked to lie in 0 … 600000, and 0 reads at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(a.waitMs));
    link::BoxPanelReply reply;
    if (!link.BoxReadPanel(reply)) {
        std::cerr << "quillon-cli: the instrument did not report its panel\n";
        return 1;
    }
    panel::BoxState state;
    state.GroupInputs = reply.groupInputs;
    state.KeyLevels = reply.keyLevels;
    state.BoxKeyValues = reply.boxKeyValues;
    state.ModeStatus = reply.modeStatus;
    // ApplyBoxState brings the element values up to date from the reply; the listing below prints
    // those values.
    model.ApplyBoxState(state);
    if (a.show) {
        for (int i = 1; i <= panel::kElementCount; ++i) {
            const panel::PanelElement& e = model.Element(i);
            if (e.Name.empty()) continue;
            // Keys are set, not read: a key shows the state it was given.
            const int value = IsKey(i) && e.Kind != panel::KeyCounter ? (e.Value & 1) : (e.Value & 0x7F);
            std::cout << e.Name << "=" << value << "\n";
        }
    }
    return 0;
}

}  // namespace

// As with the mode commands, the callback only stores a closure. The instrument options are added
// to this subcommand too, so they may follow "panel".
void AddPanelCommands(CLI::App& app, Globals& globals, Runner& run) {
    auto args = std::make_shared<PanelArgs>();
    auto* p = app.add_subcommand("panel", "run a mode on the instrument: set keys by name, read every element");
    p->add_option("mode", args->file, "mode file (*.MOD)")->required();
    p->add_option("--set", args->sets, "set a key by its element name: NAME=0|1 (counter keys 0 … 15)");
    p->add_option("--wait", args->waitMs, "milliseconds to let the design run before reading")
        ->check(CLI::Range(0, 600000));
    p->add_flag("--show", args->show, "print every element as name=value, one per line");
    AddInstrumentOptions(*p, globals);
    // globals is captured by reference, which is valid because it lives in main for the whole run.
    p->callback([&globals, &run, args] { run = [&globals, args] { return PanelCommand(globals, *args); }; });
}

}  // namespace quillon::cli
