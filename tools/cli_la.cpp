// quillon-cli: wg compile, la capture, la export.
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "analyzer/cli_support.h"
#include "analyzer/instrument.h"
#include "analyzer/vcd.h"
#include "analyzer/wave_file.h"
#include "tools/cli_common.h"

namespace quillon::cli {

namespace {

// "N=PATTERN": the channel number before the first '=', the pattern after it
// (a pattern may itself hold '=' inside a quoted serial text).
bool ParseChannel(const std::string& arg, std::map<int, std::string>& channels) {
    // The '=' must be the second character, so the channel is a single digit from 0 to 7. For
    // example, "3=R'a=b'" stores "R'a=b'" for channel 3, and "10=H" is rejected.
    auto eq = arg.find('=');
    if (eq != 1 || arg[0] < '0' || arg[0] > '7') return false;
    channels[arg[0] - '0'] = arg.substr(eq + 1);
    return true;
}

int Emit(const analyzer::CliResult& r) {
    // On success a note goes to stderr and the output to stdout; a failed write to stdout still
    // becomes exit status 1.
    if (r.exitCode == 0) {
        if (!r.note.empty()) std::cerr << "quillon-cli: " << r.note;
        std::cout << r.out;
        return std::cout.good() ? 0 : 1;
    }
    // A compile error is the program's answer and goes to standard output
    // exactly as the generator dialog shows it; anything else is a usage
    // or file problem.
    (r.exitCode == 1 ? std::cout : std::cerr) << r.out;
    return r.exitCode;
}

// A number as the programs' edits accept it: "0x" hexadecimal or decimal.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
    try {
        std::size_t used = 0;
        bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        // The sign check excludes text such as "-1", which stoul would otherwise accept. A bare
        // "0x" is not treated as hex, so it is read as decimal and fails.
        if (text.empty() || text[0] == '-' || text[0] == '+') return false;
        value = std::stoul(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        // Every character must be used, so "0x1F" gives 31 but "12ab" fails; max is an inclusive
        // bound.
        return used == (hex ? text.size() - 2 : text.size()) && value <= max;
    } catch (const std::exception&) {
        return false;
    }
}

struct CaptureArgs {
    std::string channels = "0xFF";
    std::vector<std::string> levels;  // N=0 / N=1
    std::string edge;                 // N=rise / N=fall
    std::string count = "1";
    std::string position = "511";
    std::string out, vcd;
    double timeout = 10;
};

// The trigger dialog as the user would fill it from the options; the
// message on stderr and false for an option that does not parse.
bool FillTrigger(const CaptureArgs& a, analyzer::TriggerSettings& d) {
    using analyzer::TriggerButton;
    unsigned long v = 0;
    if (!ParseNumber(a.channels, 0xFF, v)) {
        std::cerr << "quillon-cli: --channels must be a mask from 0 to 0xFF\n";
        return false;
    }
    // Bit n of the mask checks channel n; for example, 0x05 checks channels 0 and 2.
    for (int n = 0; n < 8; ++n) d.checked[n] = (v >> n) & 1;
    // Every channel starts with no button pressed, so only --level and --edge entries set one.
    d.down.fill(std::nullopt);
    for (const std::string& l : a.levels) {
        if (l.size() != 3 || l[0] < '0' || l[0] > '7' || l[1] != '=' || (l[2] != '0' && l[2] != '1')) {
            std::cerr << "quillon-cli: --level needs N=0 or N=1 with N from 0 to 7: " << l << "\n";
            return false;
        }
        // "1" presses H and "0" presses L. A later --level for the same channel replaces an
        // earlier one.
        d.down[l[0] - '0'] = l[2] == '1' ? TriggerButton::H : TriggerButton::L;
    }
    if (!a.edge.empty()) {
        const std::string& e = a.edge;
        std::string kind = e.size() > 2 ? e.substr(2) : "";
        if (e.size() < 3 || e[0] < '0' || e[0] > '7' || e[1] != '=' || (kind != "rise" && kind != "fall")) {
            std::cerr << "quillon-cli: --edge needs N=rise or N=fall with N from 0 to 7: " << e << "\n";
            return false;
        }
        // The edge is applied after the levels, so an edge on a channel that also has a level
        // replaces that level.
        d.down[e[0] - '0'] = kind == "rise" ? TriggerButton::U : TriggerButton::D;
    }
    if (!ParseNumber(a.count, 65536, v) || v == 0) {
        std::cerr << "quillon-cli: --count must be from 1 to 65536\n";
        return false;
    }
    // The dialog takes text, so the count is stored in decimal; for example, "0x10" becomes "16".
    d.STriggerCounter = std::to_string(v);
    return true;
}

// Exit status is 2 for an option that does not parse and 1 for link or file failures. It is 3 when
// the timeout passed without a complete capture, in which case the memory read out is still saved,
// and 0 otherwise.
int Capture(const Globals& globals, const CaptureArgs& a) {
    analyzer::AnalyzerState s;
    analyzer::StartUp(s, analyzer::AnalyzerModeKind::LogicAnalyzer);
    analyzer::TriggerSettings dialog;
    dialog.Fill(s.config);
    if (!FillTrigger(a, dialog)) return 2;
    unsigned long position = 0;
    // The upper bound comes from analyzer::LaDepth, one below it.
    if (!ParseNumber(a.position, analyzer::LaDepth - 1, position)) {
        std::cerr << "quillon-cli: --position must be from 0 to 1023 (samples after the trigger)\n";
        return 2;
    }

    // The instrument is reached only after every option has parsed, so a mistake in an option
    // never touches it.
    InstrumentSession session(globals);
    if (!session.Open()) return 1;
    link::Link& link = session.link();
    // The instrument must run the analyser, not the generator.
    link::FirmwareUpdater updater(link, ProgramImages());
    TerminalProgress progress;
    updater.SetProgress(&progress);
    ReportStandInRefusal(updater);
    updater.SetAnalyzerMode(0);
    updater.UpdateAnalysisFunction();
    if (updater.Refused()) return 1;
    if (link.LinkFailed()) {
        std::cerr << "quillon-cli: the instrument did not take the logic analyser\n";
        return 1;
    }

    analyzer::AnalyzerControl control(link, s);
    control.ApplyTriggerDialog(dialog, false);
    // The dialog's slider has 17 steps; the command line sets any position.
    s.config.PostTrigger = std::uint16_t(position);
    // Arming comes after PostTrigger is set, so the config holds the command-line position when
    // LaArm runs.
    control.LaArm();
    // duration<double> keeps fractional seconds; for example, --timeout 2.5 waits 2500 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.timeout);
    bool complete = false;
    while (!link.LinkFailed() && std::chrono::steady_clock::now() < deadline) {
        // Register 4 is polled every 50 ms until its Complete bit is set, the link fails or the
        // deadline passes.
        if (link.LaReadReg(4) & analyzer::la_status::Complete) {
            complete = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Not triggered in time: whatever the memory holds is read out, as the
    // window's stop button does.
    control.LaReadOut();
    if (link.LinkFailed()) {
        std::cerr << "quillon-cli: the instrument stopped answering\n";
        return 1;
    }
    if (!analyzer::SaveWaveFile(a.out, s)) {
        std::cerr << "quillon-cli: cannot write " << a.out << "\n";
        return 1;
    }
    if (!a.vcd.empty()) {
        analyzer::VcdOptions o;
        // The VCD names follow the eight channels of group 0.
        for (int n = 0; n < 8; ++n) o.channelNames[n] = s.groups[0].channels[n].name;
        o.tickNs = s.TickNs;
        if (!analyzer::SaveVcd(a.vcd, s.table, o)) {
            std::cerr << "quillon-cli: cannot write " << a.vcd << "\n";
            return 1;
        }
    }
    std::cout << analyzer::CaptureSummary(s.config, s.table, s.TickNs, complete) << "\n";
    // Status 3 tells a saved but untriggered capture apart from full success.
    return complete ? 0 : 3;
}

}  // namespace

// As in the other command files, arguments sit in shared_ptrs kept alive by the callbacks, and
// each callback only stores a runner in run. globals and run are held by reference.
void AddAnalyzerCommands(CLI::App& app, Globals& globals, Runner& run) {
    CLI::App* wg = app.add_subcommand("wg", "waveform generator patterns");
    wg->require_subcommand(1);

    struct CompileArgs {
        analyzer::WgCliRequest request;
        std::string baud, data, parity, stop;
        std::vector<std::string> channels;
    };
    auto compile = std::make_shared<CompileArgs>();
    CLI::App* compileCmd = wg->add_subcommand(
        "compile", "compile channel patterns and print the merged table (record count, then value and ticks)");
    compileCmd->add_option("--length", compile->request.length, "wave length, e.g. 10m, 500U, 2S")->required();
    compileCmd->add_option("--baud", compile->baud, "serial rate for R elements (default 9600)");
    compileCmd->add_option("--data", compile->data, "serial data bits: 7 or 8 (default 8)");
    compileCmd->add_option("--parity", compile->parity, "serial parity: none, even or odd (default none)");
    compileCmd->add_option("--stop", compile->stop, "serial stop bits: 1, 1.5 or 2 (default 1)");
    compileCmd->add_option("--ch", compile->channels, "N=PATTERN for channel N (0..7); others are L");
    compileCmd->callback([compile, &run] {
        run = [compile]() -> int {
            // The request is copied so that each run starts from the parsed values. Empty text
            // options leave the request's own defaults; for example, no --baud keeps the rate the
            // help gives as 9600.
            analyzer::WgCliRequest req = compile->request;
            if (!compile->baud.empty()) req.baud = compile->baud;
            if (!compile->data.empty()) req.data = compile->data;
            if (!compile->parity.empty()) req.parity = compile->parity;
            if (!compile->stop.empty()) req.stop = compile->stop;
            for (const auto& c : compile->channels) {
                // Any malformed --ch stops before compiling, with status 2 as for other option
                // errors.
                if (!ParseChannel(c, req.channels)) {
                    std::cerr << "quillon-cli: --ch needs N=PATTERN with N from 0 to 7: " << c << "\n";
                    return 2;
                }
            }
            return Emit(analyzer::RunWgCompile(req));
        };
    });

    CLI::App* la = app.add_subcommand("la", "logic analyser wave files");
    la->require_subcommand(1);

    auto cap = std::make_shared<CaptureArgs>();
    CLI::App* captureCmd = la->add_subcommand("capture", "arm a capture, wait for the trigger and save it as .LA");
    captureCmd->add_option("--channels", cap->channels, "channels in the trigger condition (mask, default 0xFF)");
    captureCmd->add_option("--level", cap->levels, "N=0 or N=1: channel N must be low or high");
    captureCmd->add_option("--edge", cap->edge, "N=rise or N=fall: the one edge of the condition");
    captureCmd->add_option("--count", cap->count, "condition events before the trigger (default 1)");
    captureCmd->add_option("--position", cap->position, "samples stored after the trigger, 0..1023 (default 511)");
    captureCmd->add_option("--timeout", cap->timeout, "seconds to wait for the trigger (default 10)");
    captureCmd->add_option("-o,--output", cap->out, ".LA file to write")->required();
    captureCmd->add_option("--vcd", cap->vcd, "also write a VCD file");
    AddInstrumentOptions(*captureCmd, globals);
    // Capture reads globals only when it runs, after --ports-dir or --port have been parsed.
    captureCmd->callback([cap, &globals, &run] { run = [cap, &globals]() -> int { return Capture(globals, *cap); }; });

    struct ExportArgs {
        std::string file, vcd;
    };
    auto exp = std::make_shared<ExportArgs>();
    CLI::App* exportCmd = la->add_subcommand("export", "write a .LA wave file as a Value Change Dump");
    exportCmd->add_option("file", exp->file, ".LA wave file")->required();
    exportCmd->add_option("--vcd", exp->vcd, "VCD file to write")->required();
    // Export output goes through Emit, so its exit code and choice of stream follow the same rules
    // as wg compile.
    exportCmd->callback(
        [exp, &run] { run = [exp]() -> int { return Emit(analyzer::ExportWaveFileToVcd(exp->file, exp->vcd)); }; });
}

}  // namespace quillon::cli
