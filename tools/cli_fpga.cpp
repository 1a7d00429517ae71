// quillon-cli: svf compile/dump, probe, program, bin2svf.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "tools/cli_common.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/jtag_port.h"
#include "workbench/fpga/programming_flow.h"
#include "workbench/fpga/stream_dump.h"
#include "workbench/fpga/svf_compiler.h"
#include "workbench/shell/settings.h"

namespace quillon::cli {

namespace {

namespace fs = std::filesystem;

// Message boxes on a terminal: every box becomes one line on stderr and is
// answered with its first button, as nobody is there to press another.
class TerminalBoxes : public platform::MessageBoxes {
public:
    platform::Answer Show(platform::BoxKind, const std::string&, const std::string& text,
                          platform::Buttons buttons) override {
        std::cerr << "quillon-cli: " << text << "\n";
        return platform::RecordingMessageBoxes::DefaultAnswer(buttons);
    }
};

// The flow's window side for `program FILE`: the file is the one given.
class CliFlowHost : public fpga::FpgaFlowHost {
public:
    // The path given to `program` is kept and handed back whenever the flow asks for a programming
    // file.
    explicit CliFlowHost(fs::path file) : file_(std::move(file)) {}
    // No experiment runs in the command-line tool, so there is nothing to stop.
    void StopExperiment() override {}
    // The file was named on the command line: nothing to choose, and the
    // dialog's title ("选择编程文件 …") would read as a question never asked.
    // The identification word it carries is in the closing "programmed" line.
    std::optional<fs::path> ChooseProgrammingFile(const std::string&, const std::string&) override { return file_; }

private:
    fs::path file_;
};

// Falls back to the current directory when the executable's own path cannot be read; readlink
// leaves no terminator, hence the byte kept free.
fs::path ProgramFolder() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return fs::current_path();
    self[n] = 0;
    return workbench::FoldersFromProgramPath(self).ProgramFolder;
}

// Diagnostics go to stdout first. With -o the stream is written whatever the result, and a failed
// write turns a result of 0 into SvfFileError, so a failed write never reports success.
int SvfCompileCommand(const std::string& file, const std::vector<std::string>& appended, const std::string& output) {
    std::vector<fs::path> more(appended.begin(), appended.end());
    fpga::SvfCompileOutcome outcome = fpga::SvfCompileFiles(file, more);
    for (const auto& line : outcome.Diagnostics) std::cout << line << "\n";
    std::cout.flush();
    if (!output.empty() && !platform::WriteFileAtomically(output, outcome.Stream)) {
        std::cerr << "quillon-cli: cannot write " << output << "\n";
        return outcome.Result ? outcome.Result : fpga::SvfFileError;
    }
    return outcome.Result;
}

int SvfDumpCommand(const std::string& file, bool full) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "quillon-cli: cannot read " << file << "\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    fpga::StreamDumpOptions options;
    // --full sets the limit to 0, which the flag's help describes as printing every data byte.
    if (full) options.MaxDataBytes = 0;
    std::cout << fpga::DumpStream(bytes, options);
    return 0;
}

int ProbeCommand(const Globals& globals) {
    InstrumentSession session(globals);
    if (!session.Open()) return 1;
    fpga::LinkJtagPort jtag(session.link());
    // The link lock is held from here to the return, so the probe's JTAG traffic is not mixed with
    // other users of the link.
    std::lock_guard lock(session.link().LinkLock());
    fpga::ProbeResult probe = fpga::ProbeDevice(jtag);
    // The link failure check comes first, so a broken link is told apart from a chip that was not
    // recognised.
    if (session.link().LinkFailed()) {
        std::cerr << "quillon-cli: the link failed\n";
        return 1;
    }
    // A negative class is reported as no chip, together with the IDCODE that was read.
    if (probe.DeviceClass < 0) {
        std::cerr << "quillon-cli: " << fpga::kTextNoChip << " (IDCODE " << Hex8(probe.Idcode) << ")\n";
        return 1;
    }
    std::cout << "IDCODE " << Hex8(probe.Idcode) << " " << fpga::FpgaDeviceOf(probe.DeviceClass).Name << "\n";
    return 0;
}

int ProgramCommand(const Globals& globals, const std::string& file, const std::string& loaderDir,
                   const std::string& converter) {
    InstrumentSession session(globals);
    if (!session.Open()) return 1;
    fpga::LinkJtagPort jtag(session.link());
    fpga::CommandStream stream;
    CliFlowHost host(file);
    TerminalBoxes boxes;
    TerminalProgress progress;
    fpga::FpgaFlowOptions options;
    // An empty --loader-dir means the folder beside the executable. --converter is set only when
    // given; otherwise the options keep their own default.
    options.ProgramFolder = loaderDir.empty() ? ProgramFolder() : fs::path(loaderDir);
    if (!converter.empty()) options.Converter = converter;
    fpga::FpgaProgrammer flow(jtag, stream, host, boxes, progress, options);
    // The lock is taken only after everything is built, and it is held through ProgramFpga and the
    // closing line.
    std::lock_guard lock(session.link().LinkLock());
    if (!flow.ProgramFpga()) return 1;  // the flow's message is already on stderr
    std::cout << "programmed " << fpga::FpgaDeviceOf(flow.DeviceClass()).Name << " (IDCODE " << Hex8(flow.Idcode())
              << ") from " << file << "\n";
    return 0;
}

int Bin2SvfCommand(const std::string& in, const std::string& out, const std::string& idcodeText) {
    std::uint32_t idcode = fpga::kGw1nr9.Idcodes[0];
    if (!idcodeText.empty()) {
        try {
            std::size_t used = 0;
            // Base 0 reads "0x" as hexadecimal, a leading 0 as octal and anything else as decimal;
            // for example, "0x1F" and "31" both give 31. Trailing text or a value over 32 bits
            // goes to the same catch as a parse error.
            unsigned long v = std::stoul(idcodeText, &used, 0);
            if (used != idcodeText.size() || v > 0xFFFFFFFFul) throw std::out_of_range("idcode");
            idcode = static_cast<std::uint32_t>(v);
        } catch (const std::exception&) {
            std::cerr << "quillon-cli: --idcode wants a 32-bit number such as " << Hex8(fpga::kGw1nr9.Idcodes[1])
                      << "\n";
            return 1;
        }
    }
    TerminalBoxes boxes;
    std::string reason;
    // On failure BinToSvf fills reason, which becomes the single error line.
    if (fpga::BinToSvf(in, out, idcode, &boxes, &reason)) return 0;
    std::cerr << "quillon-cli: " << reason << "\n";
    return 1;
}

}  // namespace

// Each subcommand's arguments live in a shared_ptr captured by its callbacks, so they outlive this
// function. CLI11 runs a callback only for the subcommand given, after its options are parsed, and
// the callback only stores the command in run for the caller to execute. globals and run are
// captured by reference and must outlive both parsing and running.
void AddFpgaCommands(CLI::App& app, Globals& globals, Runner& run) {
    auto* svf = app.add_subcommand("svf", "compile SVF files and read command streams");
    // Exactly one of compile or dump must follow svf.
    svf->require_subcommand(1);

    struct CompileArgs {
        std::string file, output;
        std::vector<std::string> appended;
    };
    auto compile = std::make_shared<CompileArgs>();
    auto* c = svf->add_subcommand("compile", "compile FILE.svf (and appended files) into a command stream");
    c->add_option("file", compile->file, "SVF file")->required();
    c->add_option("--append", compile->appended, "further SVF files appended to the program");
    c->add_option("-o,--output", compile->output, "write the stream bytes here");
    c->callback([&run, compile] {
        run = [compile] { return SvfCompileCommand(compile->file, compile->appended, compile->output); };
    });

    struct DumpArgs {
        std::string file;
        bool full = false;
    };
    auto dump = std::make_shared<DumpArgs>();
    auto* d = svf->add_subcommand("dump", "print a command stream, one step per line");
    d->add_option("stream", dump->file, "stream file written by svf compile -o")->required();
    d->add_flag("--full", dump->full, "print every data byte");
    d->callback([&run, dump] { run = [dump] { return SvfDumpCommand(dump->file, dump->full); }; });

    auto* p = app.add_subcommand("probe", "identify the FPGA on the box's JTAG chain");
    AddInstrumentOptions(*p, globals);
    // globals is read only when the command runs, after parsing has filled it from --ports-dir or
    // --port given before or after the subcommand.
    p->callback([&globals, &run] { run = [&globals] { return ProbeCommand(globals); }; });

    struct ProgramArgs {
        std::string file, loaderDir, converter;
    };
    auto program = std::make_shared<ProgramArgs>();
    auto* g = app.add_subcommand("program", "program the FPGA from an SVF, SOF, JIC or BIN file");
    g->add_option("file", program->file, "programming file")->required();
    AddInstrumentOptions(*g, globals);
    g->add_option("--loader-dir", program->loaderDir, "folder of the serial flash loader SVF files");
    g->add_option("--converter", program->converter, "SOF/JIC converter program (default quartus_cpf on PATH)");
    g->callback([&globals, &run, program] {
        run = [&globals, program] {
            return ProgramCommand(globals, program->file, program->loaderDir, program->converter);
        };
    });

    struct BinArgs {
        std::string in, out, idcode;
    };
    auto bin = std::make_shared<BinArgs>();
    auto* b =
        app.add_subcommand("bin2svf", "wrap a " + std::string(fpga::kGw1nr9.Name) + " configuration BIN file into SVF");
    b->add_option("in", bin->in, "BIN file")->required();
    b->add_option("out", bin->out, "SVF file to write")->required();
    // The default shown in the help is the same IDCODE that Bin2SvfCommand falls back to.
    b->add_option("--idcode", bin->idcode,
                  "identification word the SVF checks (default " + Hex8(fpga::kGw1nr9.Idcodes[0]) + ")");
    b->callback([&run, bin] { run = [bin] { return Bin2SvfCommand(bin->in, bin->out, bin->idcode); }; });
}

}  // namespace quillon::cli
