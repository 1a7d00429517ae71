// quill-host: a stand-in for the IDE that loads the ARM debug driver, hands
// it the host's objects and drives it one command line at a time.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "armdriver/host_abi.h"
#include "tools/idehost/ide_host.h"
#include "tools/quill-host/program_file.h"
#include "tools/quill-host/trace_decode.h"
#ifdef QUILL_HOST_GUI
#include "tools/quill-host/qt/gui_host.h"
#endif

namespace arm = quillon::arm;
using quillon::idehost::Hex8;
using quillon::idehost::IdeHost;

namespace {

// Uses the IDE host's number syntax, so commands and breakpoint options accept the same forms;
// false means the word is no number.
bool Number(const std::string& s, std::uint64_t& out) { return quillon::idehost::ParseNumber(s, out); }

// Turns script lines into calls on the IDE host and its loaded driver and formats each result as a
// one-line text reply. It keeps the options of the last init and whether a session is open, so
// that a download can close and reopen the session.
class Host {
public:
    // Only references are kept: the IdeHost and its driver must outlive this object.
    explicit Host(IdeHost& h) : h_(h), d_(h.driver()) {}

    // One command line; false for a line that is not understood.
    std::string Run(const std::string& line) {
        // Splits on whitespace. Blank lines and lines whose first word starts with '#' return an
        // empty reply, for which main prints nothing.
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string t; in >> t;) w.push_back(t);
        if (w.empty() || w[0][0] == '#') return {};
        std::vector<std::uint64_t> n;
        // Fills n with every word from index from onward, clearing it first. A word that is no
        // number returns false, so the command falls through to the "? line" reply. With from past
        // the last word, n stays empty and the call succeeds, which lets go and step take an
        // optional argument.
        auto numbers = [&](std::size_t from) {
            n.clear();
            for (std::size_t i = from; i < w.size(); ++i) {
                std::uint64_t v;
                if (!Number(w[i], v)) return false;
                n.push_back(v);
            }
            return true;
        };
        const std::string& cmd = w[0];
        if (cmd == "init") {
            std::string options;
            auto pos = line.find("init");
            // The options are the raw text after the word, so blanks inside them survive; only the
            // leading ones are stripped.
            options = line.substr(pos + 4);
            while (!options.empty() && options[0] == ' ') options.erase(0, 1);
            return Init(options);
        }
        if (cmd == "close") {
            open_ = false;
            // open_ is cleared before the driver call, so a later download will not send this code
            // again even if this call fails.
            return "AG_Init(0x40C) = " + std::to_string(d_.init(0x40C, nullptr));
        }
        if (cmd == "download" && w.size() == 2) return Download(w[1]);
        if (cmd == "run") return "AG_Init(0x40D) = " + std::to_string(d_.init(0x40D, nullptr));
        if (cmd == "agInit" && w.size() == 2 && numbers(1)) {
            char b[32];
            std::snprintf(b, sizeof b, "AG_Init(0x%X) = ", unsigned(n[0]));
            // The code is cut to 16 bits, both in the printed text and in the call.
            return b + std::to_string(d_.init(std::uint16_t(n[0]), nullptr));
        }
        if (cmd == "mem" && w.size() >= 2) {
            if (w[1] == "read" && w.size() == 4 && numbers(2)) return MemRead(std::uint16_t(1), n[0], n[1]);
            if (w[1] == "uread" && w.size() == 4 && numbers(2)) return MemRead(std::uint16_t(4), n[0], n[1]);
            if (w[1] == "write" && w.size() >= 3 && numbers(2)) return MemWrite(2, n);
            if (w[1] == "download" && w.size() >= 3 && numbers(2)) return MemWrite(3, n);
            if (w[1] == "att" && w.size() == 6 && numbers(2)) {
                // The words are mem att A B C D: A and B go to the call, C fills the pointer-sized
                // first field of the record and D its last one, with the middle field zero.
                arm::MemAttRecord r{std::uintptr_t(n[2]), 0, std::uint32_t(n[3])};
                return "= " + std::to_string(d_.memAtt(std::uint16_t(n[0]), std::uint32_t(n[1]), &r));
            }
        }
        if (cmd == "reg" && w.size() >= 3) {
            if (w[1] == "read" && w.size() == 3 && numbers(2)) {
                std::uint32_t v = 0;
                // The reply shows the driver's result and v, which starts at 0, whether or not the
                // read succeeded.
                std::int32_t r = d_.regAcc(1, std::uint32_t(n[0]), &v);
                return "= " + std::to_string(r) + " " + Hex8(v);
            }
            if (w[1] == "write" && w.size() == 4 && numbers(2)) {
                std::uint32_t v = std::uint32_t(n[1]);
                // v is passed by address, so the reply shows v as the driver left it after the
                // write.
                std::int32_t r = d_.regAcc(2, std::uint32_t(n[0]), &v);
                return "= " + std::to_string(r) + " " + Hex8(v);
            }
        }
        if (cmd == "allreg" && w.size() == 2 && numbers(1)) {
            std::uint32_t words[64] = {};
            std::int32_t r = d_.allReg(std::uint16_t(n[0]), words);
            std::string out = "= " + std::to_string(r);
            // Words printed: 23 for set 1, 33 for set 26, none for any other set and none when the
            // call fails.
            int count = n[0] == 1 ? 23 : n[0] == 26 ? 33 : 0;
            for (int i = 0; i < count && r == 0; ++i) out += " " + Hex8(words[i]);
            return out;
        }
        if (cmd == "tree" && w.size() == 1) return Tree();
        // pc takes no arguments; any words after it are ignored.
        if (cmd == "pc") return "pc = " + Hex8(h_.Pc());
        if (cmd == "go" && w.size() <= 2 && numbers(1)) {
            std::optional<std::uint32_t> until;
            // Without an address until stays empty, so the go has no stop address of its own.
            if (!n.empty()) until = std::uint32_t(n[0]);
            return Halted(h_.Go(until));
        }
        // step without a count steps once.
        if (cmd == "step" && w.size() <= 2 && numbers(1)) return Halted(h_.Step(n.empty() ? 1 : std::uint32_t(n[0])));
        if (cmd == "go-async" && w.size() <= 2 && numbers(1)) {
            std::optional<std::uint32_t> until;
            if (!n.empty()) until = std::uint32_t(n[0]);
            // Returns before the target halts; a later wait collects the halt result and stop ends
            // the go early.
            return h_.GoAsync(until) ? "= 0" : "= 1";
        }
        if (cmd == "stop" && w.size() == 1) return "= " + std::to_string(h_.Stop());
        // Sleeps are capped at 60000 ms; a larger value falls through to the "?" reply.
        if (cmd == "sleep" && w.size() == 2 && numbers(1) && n[0] <= 60000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(n[0]));
            return "= 0";
        }
        if (cmd == "wait" && w.size() == 1) {
            auto r = h_.Wait();
            // Without a pending go, Wait has no value and the reply says so.
            return r ? Halted(*r) : "? no go to wait for";
        }
        if (cmd == "bp" && w.size() >= 2) return Breakpoint(line, w);
        if (cmd == "project") {
            // The rest of the line: a project's file names may hold blanks.
            projectFile_ = w.size() >= 2 ? line.substr(line.find(w[1])) : std::string();
            return "= 0";
        }
        // Everything after the word goes to Settings, which strips the leading blanks.
        if (cmd == "settings") return Settings(line.substr(line.find("settings") + 8));
#ifdef QUILL_HOST_GUI
        // Only in GUI builds; each report from a queued window action is posted as a host event,
        // which main prints after the line's reply.
        if (cmd == "ui") return quillon::quillhost::QueueUiAction(line, [this](const std::string& s) { h_.Event(s); });
#endif
        // Also the reply for a known command whose words do not fit any form above.
        return "? " + line;
    }

private:
    // The options are kept before the attempt, so a download reinitialises with the same text.
    // open_ follows the result, 0 meaning the session is open.
    std::string Init(const std::string& options) {
        options_ = options;
        std::int32_t r = h_.Init(options);
        open_ = r == 0;
        return "AG_Init(0x100) = " + std::to_string(r);
    }

    // As the IDE downloads: the driver takes the ranges at initialise, so an
    // open session is closed and initialised again before the download request.
    std::string Download(const std::string& fileArg) {
        std::vector<quillon::host::ProgramRange> program;
        std::string error;
        // Any read error returns here, before the session or the host's download ranges are
        // touched.
        if (!quillon::host::ReadProgramFile(fileArg, program, error)) return "? " + error;
        std::vector<quillon::idehost::DownloadRange> ranges;
        // The bytes are moved out of program, which is not used again.
        for (auto& r : program) ranges.push_back({r.start, std::move(r.data)});
        h_.SetDownloadRanges(std::move(ranges));
        // The same code the close command sends, sent only while a session is open.
        if (open_) d_.init(0x40C, nullptr);
        std::string init = Init(options_);
        // A failed reinitialise is reported as an event with its AG_Init reply, and the download
        // answers 1 without sending its request.
        if (!open_) {
            h_.Event(init);
            return "= 1";
        }
        return "= " + std::to_string(d_.init(0x314, nullptr));
    }

    // The settings entry as the IDE opens it: the options the project holds, a file of the
    // project's folder (the project command), and what the driver writes back on OK.
    std::string Settings(std::string options) {
        // With only blanks, find_first_not_of gives npos and erase empties the string.
        options.erase(0, options.find_first_not_of(' '));
        std::string written;
        std::int32_t r = h_.Settings(options, projectFile_, written);
        std::string out = "DllUv3Cap(1) = " + std::to_string(r);
        // Only a result of 1 adds the options the driver wrote back, on a second line.
        if (r == 1) out += "\noptions:" + written;
        return out;
    }

    std::string MemRead(std::uint16_t code, std::uint64_t address, std::uint64_t count) {
        // The 1 MiB cap bounds the buffer. A count of 0 gives an empty buffer and a reply of the
        // result alone.
        if (count > 0x100000) return "? count too large";
        std::vector<std::uint8_t> buf(count);
        // The address is cut to 32 bits. errorAddress starts at 0, so a failure that leaves it 0
        // adds no "at".
        arm::AddressRecord r{std::uint32_t(address), 0};
        std::int32_t result = d_.memAcc(code, buf.data(), &r, std::uint32_t(count));
        std::string out = "= " + std::to_string(result);
        if (result == 0) {
            char b[4];
            for (auto byte : buf) {
                // Two hex digits per byte; the 4-byte buffer holds them and the terminator.
                std::snprintf(b, sizeof b, "%02X", byte);
                out += " ";
                out += b;
            }
        } else if (r.errorAddress) {
            out += " at " + Hex8(r.errorAddress);
        }
        return out;
    }

    std::string MemWrite(std::uint16_t code, const std::vector<std::uint64_t>& n) {
        std::vector<std::uint8_t> buf;
        // n[0] is the address and each later number one byte, cut to 8 bits, so "mem write
        // 0x20000000 0x1FF 2" writes FF 02. With an address alone the count is 0.
        for (std::size_t i = 1; i < n.size(); ++i) buf.push_back(std::uint8_t(n[i]));
        arm::AddressRecord r{std::uint32_t(n[0]), 0};
        std::int32_t result = d_.memAcc(code, buf.data(), &r, std::uint32_t(buf.size()));
        std::string out = "= " + std::to_string(result);
        if (result != 0 && r.errorAddress) out += " at " + Hex8(r.errorAddress);
        return out;
    }

    // The reply for go, step and wait: the driver result, then the pc read after it.
    std::string Halted(std::int32_t result) { return "= " + std::to_string(result) + " pc=" + Hex8(h_.Pc()); }

    // bp add ADDR [count=N] [cmd=TEXT] [disabled] | del | enable | disable ADDR | info CODE [ADDR] | list
    std::string Breakpoint(const std::string& line, const std::vector<std::string>& w) {
        std::uint64_t a = 0, v = 0;
        const std::string& sub = w[1];
        if (sub == "list" && w.size() == 2) {
            // The count first, then one line per breakpoint in the host's order.
            std::string out = "= " + std::to_string(h_.Breakpoints().size());
            for (const auto& b : h_.Breakpoints()) {
                out += "\nbp " + Hex8(b.address) + " count=" + std::to_string(b.count) +
                    (b.enabled ? " enabled" : " disabled");
                if (!b.command.empty()) out += " cmd=" + b.command;
            }
            return out;
        }
        // ADDR defaults to 0; CODE is cut to 16 bits and ADDR to 32.
        if (sub == "info" && (w.size() == 3 || w.size() == 4) && Number(w[2], v) && (w.size() == 3 || Number(w[3], a)))
            return "= " + Hex8(h_.BpInfo(std::uint16_t(v), std::uint32_t(a)));
        // Every other subcommand needs a third word that is an address within 32 bits.
        if (w.size() < 3 || !Number(w[2], a) || a > 0xFFFFFFFFull) return "? " + line;
        std::uint32_t address = std::uint32_t(a);
        // del, enable and disable reply 0 when the host finds and changes the breakpoint, 1
        // otherwise.
        if (sub == "del" && w.size() == 3) return h_.RemoveBreakpoint(address) ? "= 0" : "= 1";
        if (sub == "enable" && w.size() == 3) return h_.EnableBreakpoint(address, true) ? "= 0" : "= 1";
        if (sub == "disable" && w.size() == 3) return h_.EnableBreakpoint(address, false) ? "= 0" : "= 1";
        if (sub != "add") return "? " + line;
        quillon::idehost::Breakpoint b;
        b.address = address;
        // Options may come in any order; a word that is none of them rejects the whole line.
        for (std::size_t i = 3; i < w.size(); ++i) {
            if (w[i].rfind("count=", 0) == 0) {
                // A count must lie between 1 and 0xFFFFFFFF.
                if (!Number(w[i].substr(6), v) || v == 0 || v > 0xFFFFFFFFull) return "? " + line;
                b.count = std::uint32_t(v);
            } else if (w[i].rfind("cmd=", 0) == 0) {
                // The command text runs to the end of the line.
                auto at = line.find("cmd=");
                // Everything after the first "cmd=" in the line, blanks included, becomes the
                // command, and no later word is read as an option.
                b.command = line.substr(at + 4);
                break;
            } else if (w[i] == "disabled") {
                b.enabled = false;
            } else {
                return "? " + line;
            }
        }
        // The reply is AddBreakpoint's result as a number.
        return "= " + std::to_string(h_.AddBreakpoint(b));
    }

    std::string Tree() {
        arm::RegisterTreeRecord* tree = h_.Tree();
        // A missing tree or a tree without a display callback gives a "?" reply instead of calls.
        if (!tree || !tree->display) return "? no register tree";
        std::string out;
        // As the IDE does when it shows the window: refresh from the registers, then fill every item.
        if (tree->itemCount) tree->display(&tree->items[0], 0x80000000u);
        for (std::uint32_t i = 0; i < tree->itemCount; ++i) {
            arm::TreeItem& item = tree->items[i];
            // Each item is filled with flag 0 before its name and text are read, giving one line
            // per item.
            tree->display(&item, 0);
            if (i) out += "\n";
            out += std::string(item.name) + " = " + item.text;
        }
        return out;
    }

    IdeHost& h_;
    quillon::idehost::DriverLibrary& d_;
    std::string options_;      // of the last init, for the initialise before a download
    std::string projectFile_;  // a file in the project's folder, for the settings
    // Set only by a 0 result of Init, and cleared by close and by a failed init.
    bool open_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // "trace decode FILE" works on a saved capture and needs no driver.
    if (argc >= 2 && std::string(argv[1]) == "trace") return quillon::quillhost::TraceCommand(argc - 1, argv + 1);
    CLI::App app{"Loads the ARM debug driver and drives it like the IDE, one command per line"};
    // An empty root leaves the default of the --root help text to Load.
    std::string driverPath = quillon::idehost::DefaultDriverPath();
    std::string script;
    std::string root;
    app.add_option("--driver", driverPath, "the driver library to load");
    app.add_option(
        "--root", root,
        "installation root: the driver's ARM folder is ROOT/ARM and its flash algorithms are in ROOT/ARM/Flash "
        "(default: two folders above the driver)");
    app.add_option("SCRIPT", script, "command file (default: standard input)");
    bool gui = false;
#ifdef QUILL_HOST_GUI
    app.add_flag("--gui", gui,
                 "run a Qt application on the main thread and the script on a second one, as an IDE does; "
                 "the driver's windows open and 'ui ...' lines act on them");
#endif
    // Returns from main on bad arguments or --help, before any driver is loaded.
    CLI11_PARSE(app, argc, argv);

    IdeHost& ide = IdeHost::Instance();
    std::string error;
    // A driver that cannot be loaded ends the program with exit code 2.
    if (!ide.Load(driverPath, root, error)) {
        std::fprintf(stderr, "quill-host: %s\n", error.c_str());
        return 2;
    }
    Host host(ide);

    std::ifstream file;
    // Standard input unless a script file is named.
    std::istream* in = &std::cin;
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "quill-host: cannot read %s\n", script.c_str());
            return 2;
        }
        in = &file;
    }
    auto runScript = [&] {
        for (std::string line; std::getline(*in, line);) {
            // A trailing CR is dropped so scripts with CRLF line ends parse alike.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string result = host.Run(line);
            if (!result.empty()) std::cout << result << "\n";
            // Events from the line are printed after its reply, and the flush keeps the output in
            // step for a reader on a pipe.
            for (const auto& e : ide.TakeEvents()) std::cout << e << "\n";
            std::cout.flush();
        }
#ifdef QUILL_HOST_GUI
        // What the last window actions report still belongs to the output.
        if (gui) {
            if (!quillon::quillhost::SettleUi()) std::cout << "ui: the window actions did not finish\n";
            for (const auto& e : ide.TakeEvents()) std::cout << e << "\n";
            std::cout.flush();
        }
#endif
        // A go still running at the end of the script is stopped, as the IDE stops a debug session.
        if (ide.Going()) ide.Stop();
        // Makes sure the go that was stopped has finished before the program exits; with no go it
        // returns at once.
        ide.Wait();
        return 0;
    };
#ifdef QUILL_HOST_GUI
    // The Qt application runs on this thread and runScript on a second one, as the --gui help
    // says.
    if (gui) return quillon::quillhost::RunWithGui(argc, argv, runScript);
#endif
    // Without --gui the script runs on this thread, and its 0 is the exit code.
    return gui ? 2 : runScript();
}
