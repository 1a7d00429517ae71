// quillon-cli: wg compile, la export.
#include <iostream>
#include <map>

#include "analyzer/cli_support.h"
#include "tools/cli_common.h"

namespace quillon::cli {

namespace {

// "N=PATTERN": the channel number before the first '=', the pattern after it
// (a pattern may itself hold '=' inside a quoted serial text).
bool ParseChannel(const std::string& arg, std::map<int, std::string>& channels) {
    auto eq = arg.find('=');
    if (eq != 1 || arg[0] < '0' || arg[0] > '7') return false;
    channels[arg[0] - '0'] = arg.substr(eq + 1);
    return true;
}

int Emit(const analyzer::CliResult& r) {
    if (r.exitCode == 0) {
        std::cout << r.out;
        return std::cout.good() ? 0 : 1;
    }
    // A compile error is the program's answer and goes to standard output
    // exactly as the generator dialog shows it; anything else is a usage
    // or file problem.
    (r.exitCode == 1 ? std::cout : std::cerr) << r.out;
    return r.exitCode;
}

}  // namespace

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
            analyzer::WgCliRequest req = compile->request;
            if (!compile->baud.empty()) req.baud = compile->baud;
            if (!compile->data.empty()) req.data = compile->data;
            if (!compile->parity.empty()) req.parity = compile->parity;
            if (!compile->stop.empty()) req.stop = compile->stop;
            for (const auto& c : compile->channels) {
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

    struct ExportArgs {
        std::string file, vcd;
    };
    auto exp = std::make_shared<ExportArgs>();
    CLI::App* exportCmd = la->add_subcommand("export", "write a .LA wave file as a Value Change Dump");
    exportCmd->add_option("file", exp->file, ".LA wave file")->required();
    exportCmd->add_option("--vcd", exp->vcd, "VCD file to write")->required();
    exportCmd->callback([exp, &run] {
        run = [exp]() -> int { return Emit(analyzer::ExportWaveFileToVcd(exp->file, exp->vcd)); };
    });
    (void)globals;
}

}  // namespace quillon::cli
