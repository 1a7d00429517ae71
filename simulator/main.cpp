// quillon-sim: the simulated instrument as a program of its own. It serves
// until SIGINT or SIGTERM and takes its port registration away on the way out.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "simulator/arm/board.h"
#include "simulator/arm/board_console.h"
#include "simulator/simulator.h"

namespace {
// Base 0 lets strtoull take decimal, 0x hex or leading-zero octal; a sign is refused first because
// strtoull would accept and negate it, and trailing characters, overflow or values above 32 bits
// give nullopt. Example: "0x1F" gives 31, "12a" gives nullopt.
std::optional<std::uint32_t> ParseWord(const std::string& text) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
    return std::uint32_t(v);
}
}  // namespace

// Fills Options from the command line, starts the simulator and the key console, then blocks until
// SIGINT or SIGTERM and shuts both down, console first.
int main(int argc, char** argv) {
    quillon::sim::Options options;
    std::string portsDir;
    std::string idcode;
    std::string jtagTrace;
    CLI::App app{"Simulated Torvane II instrument on a pseudo-terminal"};
    app.add_flag("--blank", options.blank, "boot loader only: firmware and analysis function erased");
    app.add_option("--firmware-version", options.firmwareVersion, "firmware version word in flash");
    app.add_option("--analysis-version", options.analysisVersion, "analysis-function version word in flash");
    app.add_option("--fpga", options.fpga, "FPGA on the box")
        ->check(CLI::IsMember(quillon::sim::jtag::SimulatedFpgaNames()));
    // CLI11 treats an empty string from a check as success and any other string as the error
    // message.
    app.add_option("--idcode", idcode, "identification word the FPGA presents instead of its own (0x... or decimal)")
        ->check([](const std::string& s) { return ParseWord(s) ? std::string() : "not a 32-bit number: " + s; });
    std::string designs;
    for (const auto& d : quillon::sim::box::KnownDesigns()) designs += "\n  " + d.name + ": " + d.description;
    app.add_option("--design", options.design, "design the FPGA runs from power-on:" + designs)
        ->check([](const std::string& s) {
            return quillon::sim::box::MakeDesign(s) ? std::string() : "unknown design: " + s;
        });
    app.add_flag("--la-loopback", options.laLoopback,
                 "feed the waveform generator's output to the logic analyser instead of the built-in test signals");
    app.add_option("--jtag-trace", jtagTrace, "write every JTAG register update to this file");
    app.add_option("--fault", options.fault,
                   "no-reply, truncate, garbage, bad-checksum, wrong-type, unplug-after=N, vanish[=N] or slow=MS")
        ->check(
            [](const std::string& s) { return quillon::sim::ParseFault(s) ? std::string() : "unknown fault: " + s; });
    // capture_default_str shows in the help text the default already held in options.
    app.add_option("--rate", options.rateBytesPerS,
                   "line rate in bytes per second (0 = unlimited); the default is the real box's USB line")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--latency-us", options.latencyUs,
                   "delay before every reply, microseconds; the default is the real box's USB line")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--ports-dir", portsDir, "ports directory to register in");
    app.add_option("--description", options.description, "device description in the friendly name");
    std::string armImage, armIdcode, armCore = "m3";
    app.add_option("--arm-image", armImage, "ELF or binary file programmed into the ARM flash at start");
    app.add_option("--arm-idcode", armIdcode, "IDCODE the ARM debug port reports (0x... or decimal)")
        ->check([](const std::string& s) { return ParseWord(s) ? std::string() : "not a 32-bit number: " + s; });
    app.add_option("--arm-core", armCore, "ARM core behind the debug port: m3, m4 or none")
        ->check(CLI::IsMember({"m3", "m4", "none"}));
    bool armHalt = false;
    app.add_flag("--arm-halt", armHalt,
                 "keep the ARM core halted at its reset vector until a debugger runs it (without this, a core "
                 "given --arm-image runs it from power-on)");
    app.footer(
        "While it runs, quillon-sim prints what the ARM firmware does to the box's waveform memory, clock "
        "select and GPIOA lines, and reads commands for the box's four keys from its input, one a line:\n"
        "  key N (press and release key N, 0..3), press N, release N, status, help");
    // On --help or a parse error CLI11_PARSE returns from main with the matching exit code.
    CLI11_PARSE(app, argc, argv);
    // Only m4 replaces the core identity; m3 keeps the defaults already in options.arm, and an
    // --arm-idcode given below overrides this IDCODE.
    if (armCore == "m4") {
        options.arm.cpuid = 0x410FC241;
        options.arm.idcode = 0x2BA01477;
    }
    options.arm.corePresent = armCore != "none";
    // The box's hardware on the microcontroller's pins, watched from this terminal.
    auto board = std::make_shared<quillon::sim::ArmBoard>();
    options.arm.board = board;
    // A core with no image, or with --arm-halt, waits for a debugger instead of running from
    // power-on.
    options.arm.runAtPowerOn = !armImage.empty() && !armHalt;
    // The option's check already proved the text parses, so dereferencing is sound here.
    if (!armIdcode.empty()) options.arm.idcode = *ParseWord(armIdcode);
    if (!armImage.empty()) {
        std::string error;
        // A flash image that cannot be loaded ends the program before any port is created.
        if (!quillon::sim::LoadFlashImage(armImage, options.arm.flashImage, error)) {
            std::fprintf(stderr, "quillon-sim: %s\n", error.c_str());
            return 1;
        }
    }
    options.portsDir = portsDir;
    options.jtagTrace = jtagTrace;
    if (!idcode.empty()) options.idcode = ParseWord(idcode);

    // The signals are taken by sigwait below, never by a handler on some other thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask must be in place before the Simulator starts its serving thread, since new threads
    // inherit it; a thread without it could take the signal's default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    quillon::sim::Simulator sim(options);
    sim.SetPresenceCallback([](const std::string& name, const std::string& path) {
        if (name.empty()) std::printf("quillon-sim: device gone\n");
        else std::printf("quillon-sim: %s on %s\n", name.c_str(), path.c_str());
        std::fflush(stdout);
    });
    if (!sim.Start()) {
        std::fprintf(stderr, "quillon-sim: cannot create the simulated port or the trace file\n");
        return 1;
    }
    // Reading the keys as a background job gets an error instead of a stop.
    std::signal(SIGTTIN, SIG_IGN);
    quillon::sim::BoardConsole console(board, [](const std::string& line) {
        std::printf("quillon-sim: %s\n", line.c_str());
        std::fflush(stdout);
    });
    console.Start(STDIN_FILENO);
    int received = 0;
    // The signal number lands in `received` but only the return matters: any of the two ends the
    // program.
    sigwait(&signals, &received);
    console.Stop();
    sim.Stop();
    return 0;
}
