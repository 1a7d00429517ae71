// quillon-cli's common options and the instrument words it prints, run as the
// program it is against the simulated instrument on its pseudo-terminal.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/defaults.h"
#include "testing/sim_rig.h"
#include "tools/tests/cli_rig.h"

using namespace quillon;
using cli_test::Cli;
using quillon::testing::SimRig;

namespace {

std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Fills the placeholders DIR (the simulator's ports folder), EMPTY (a ports
// folder with no instrument) and DEV (the simulator's device path).
std::vector<std::string> Fill(std::vector<std::string> args, const std::string& dir, const std::string& empty,
                              const std::string& dev) {
    for (std::string& a : args) {
        if (a == "DIR") a = dir;
        else if (a == "EMPTY") a = empty;
        else if (a == "DEV") a = dev;
    }
    return args;
}

// "0x" and eight upper-case hexadecimal digits.
bool HexWord(const std::string& w) {
    if (w.size() != 10 || w.compare(0, 2, "0x") != 0) return false;
    for (char ch : w.substr(2))
        if (!std::isdigit(static_cast<unsigned char>(ch)) && (ch < 'A' || ch > 'F')) return false;
    return true;
}

// application: yes|no, then firmware, analysis and the two info words, all hexadecimal.
bool InfoShape(const std::string& output) {
    std::istringstream in(output);
    std::string key, a, b, application;
    if (!(in >> key >> application) || key != "application:" || (application != "yes" && application != "no"))
        return false;
    for (const char* name : {"firmware:", "analysis:"})
        if (!(in >> key >> a) || key != name || !HexWord(a)) return false;
    if (!(in >> key >> a >> b) || key != "info:" || !HexWord(a) || !HexWord(b)) return false;
    return !(in >> key);
}

// --ports-dir and --port are honoured wherever they stand: a folder without an
// instrument named after the subcommand must make it fail, not be ignored in
// favour of the default folder (where another instrument may well be running).
TEST(CliOptions, CommonOptionsBeforeOrAfterTheSubcommand) {
    SimRig rig;
    ASSERT_TRUE(rig.started());
    quillon::testing::TempDir empty;
    const std::string probed = "IDCODE 0x020F20DD EP4CE15\n";
    const std::string firmware = "firmware: " + Hex8(sim::kDefaultFirmwareVersion) + "\n";
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;  // expected within the output
    } cases[] = {
        {{"--ports-dir", "DIR", "probe"}, 0, probed},
        {{"probe", "--ports-dir", "DIR"}, 0, probed},
        {{"--port", "DEV", "probe"}, 0, probed},
        {{"probe", "--port", "DEV"}, 0, probed},
        {{"--ports-dir", "EMPTY", "probe", "--port", "DEV"}, 0, probed},
        {{"probe", "--ports-dir", "EMPTY"}, 1, ""},
        {{"--ports-dir", "EMPTY", "probe"}, 1, ""},
        {{"info", "--ports-dir", "DIR"}, 0, firmware},
        {{"--ports-dir", "DIR", "info"}, 0, firmware},
        {{"info", "--port", "DEV"}, 0, firmware},
        {{"--port", "DEV", "info"}, 0, firmware},
        {{"info", "--ports-dir", "EMPTY"}, 1, ""},
        // An option of the tool between a subcommand's own option and its file.
        {{"program", "--ports-dir", "EMPTY", "missing.svf"}, 1, ""},
        {{"program", "missing.svf", "--ports-dir", "EMPTY"}, 1, ""},
    };
    for (const Case& c : cases) {
        auto args = Fill(c.args, rig.portsDir().string(), empty.path().string(), rig.sim().devicePath());
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, c.exit) << shown << "\n" << r.output;
        EXPECT_NE(r.output.find(c.out), std::string::npos) << shown << "\n" << r.output;
        EXPECT_EQ(r.output.find("were not expected"), std::string::npos) << shown << "\n" << r.output;
    }
    // Each command that reaches the instrument lists both in its own help.
    const std::vector<std::vector<std::string>> commands = {
        {"info"}, {"probe"}, {"program"}, {"panel"}, {"la", "capture"}};
    for (auto args : commands) {
        args.push_back("--help");
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << "\n" << r.output;
        EXPECT_NE(r.output.find("--ports-dir"), std::string::npos) << args[0] << "\n" << r.output;
        EXPECT_NE(r.output.find("--port "), std::string::npos) << args[0] << "\n" << r.output;
    }
}

// info prints every word in one base, hexadecimal, also the version words of
// a blank instrument (all ones) that would read as a ten-digit decimal.
TEST(CliInfo, EveryWordInHexadecimal) {
    struct Case {
        bool blank;
        std::string firmware, analysis;
    } cases[] = {
        {false, Hex8(sim::kDefaultFirmwareVersion), Hex8(sim::kDefaultAnalysisVersion)},
        {true, "0xFFFFFFFF", "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        sim::Options o;
        o.blank = c.blank;
        SimRig rig(o);
        ASSERT_TRUE(rig.started());
        auto r = Cli({"info", "--ports-dir", rig.portsDir().string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(InfoShape(r.output)) << r.output;
        EXPECT_NE(r.output.find("firmware: " + c.firmware + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("analysis: " + c.analysis + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.blank ? "application: no\n" : "application: yes\n"), std::string::npos) << r.output;
    }
}

// program names its file on the command line: it asks nothing, shows the
// programming as one line when not on a terminal, and ends saying what it did.
TEST(CliProgram, SaysWhatItProgrammedAndAsksForNothing) {
    SimRig rig;
    ASSERT_TRUE(rig.started());
    const std::string svf = (rig.files() / "bypass.svf").string();
    std::ofstream(svf) << "SIR 10 TDI (3FF);\nRUNTEST 10 TCK;\n";
    auto r = Cli({"program", svf, "--ports-dir", rig.portsDir().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("选择编程文件"), std::string::npos) << r.output;
    const std::string done = "programmed EP4CE15 (IDCODE 0x020F20DD) from " + svf + "\n";
    ASSERT_GE(r.output.size(), done.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - done.size()), done) << r.output;
}

}  // namespace
