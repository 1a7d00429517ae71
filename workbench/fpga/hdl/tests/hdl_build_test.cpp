// Building students' designs: both languages through the real tools, ports
// onto lines by pin file or by name, and every mistake told before anything
// is written.
#include <gtest/gtest.h>

#include <fstream>

#include "testing/pty_peer.h"
#include "workbench/fpga/hdl/hdl_build.h"
#include "workbench/fpga/programming_flow.h"

namespace quillon::fpga::hdl {
namespace {

namespace fs = std::filesystem;

// Writes in binary so the text reaches the file byte for byte; the temporary stream closes at the
// end of the statement, so the file is complete before any build reads it.
void Write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Matches any part of any message, so a case can check a file-and-line prefix such as "bad.v:2:"
// or a phrase without the tool's full wording.
bool Says(const BuildResult& r, const std::string& text) {
    for (const auto& m : r.messages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

// Joins every message, one per line, to print when an expectation fails.
std::string All(const BuildResult& r) {
    std::string s;
    for (const auto& m : r.messages) s += m + "\n";
    return s;
}

// Each test gets its own temporary directory, so sources, pin files and outputs from different
// tests never meet.
struct HdlBuild : ::testing::Test {
    testing::TempDir dir;
    // Writing a name that already exists replaces its text; the mistakes loop relies on this to
    // rewrite pins.qsf for each case.
    fs::path Src(const std::string& name, const std::string& text) {
        Write(dir.path() / name, text);
        return dir.path() / name;
    }
    // The defaults build for the EP4CE15 (board 0) into OUT.SVF with no pin file. No mode is set,
    // so no wiring checks run, and the top is left for the tools to find.
    BuildResult Build(std::vector<fs::path> sources, std::optional<fs::path> pins = {}, int board = 0,
                      std::string out = "OUT.SVF") {
        BuildOptions o;
        o.sources = std::move(sources);
        o.pinFile = std::move(pins);
        o.board = board;
        o.output = dir.path() / out;
        return BuildDesign(o);
    }
};

// The Verilog full adder's ports have free names, so it needs a pin file to reach IO lines.
const char* kAdderV =
    "module fa(input ain, bin, cin, output sum, cout);\n"
    "  assign sum = ain ^ bin ^ cin;\n  assign cout = (ain & bin) | (cin & (ain ^ bin));\nendmodule\n";
// The VHDL adder names its ports after IO lines, so with no pin file its ports land on IO2…IO4 and
// IO24, IO25 by name.
const char* kAdderVhd =
    "library ieee; use ieee.std_logic_1164.all;\n"
    "entity fa is port (IO2, IO3, IO4 : in std_logic; IO24, IO25 : out std_logic); end;\n"
    "architecture r of fa is begin\n  IO24 <= IO2 xor IO3 xor IO4;\n"
    "  IO25 <= (IO2 and IO3) or (IO4 and (IO2 xor IO3));\nend;\n";

TEST_F(HdlBuild, BothLanguagesByPinFileAndByPortName) {
    // Quartus form for the EP4CE15, Gowin form for the GW1NR9: the same lines.
    fs::path qsf = Src("fa.qsf",
                       "# keys\nset_location_assignment PIN_110 -to ain\n"
                       "set_location_assignment PIN_111 -to bin\nset_location_assignment PIN_112 -to \"cin\"\n"
                       "set_instance_assignment -name IO_STANDARD \"3.3-V LVTTL\" -to sum\n"
                       "set_location_assignment PIN_11 -to sum\nset_location_assignment PIN_33 -to cout\n");
    // The GW1NR9 puts these lines on different chip pins: sum on 34 and cout on 32 here, against
    // PIN_11 and PIN_33 on the EP4CE15. Both forms must still give the same lines. The IO_STANDARD
    // and IO_PORT lines carry no location and must be passed over.
    fs::path cst = Src("fa.cst",
                       "IO_LOC \"ain\" 110;\nIO_LOC \"bin\" 111;\nIO_LOC \"cin\" 112;\n"
                       "IO_LOC \"sum\" 34;\nIO_PORT \"sum\" IO_TYPE=LVCMOS33;\nIO_LOC \"cout\" 32;\n");
    const std::map<std::string, int> expected = {{"ain", 2}, {"bin", 3}, {"cin", 4}, {"sum", 24}, {"cout", 25}};

    BuildResult v = Build({Src("fa.v", kAdderV)}, qsf);
    ASSERT_TRUE(v.ok) << All(v);
    EXPECT_EQ(v.top, "fa");
    EXPECT_EQ(v.assignment, expected);
    EXPECT_TRUE(IsSimulatedDesign(dir.path() / "OUT.SVF"));

    // Reuses fa.v written above, now for board 1 with a .BIN output.
    BuildResult g = Build({dir.path() / "fa.v"}, cst, 1, "OUT.BIN");
    ASSERT_TRUE(g.ok) << All(g);
    EXPECT_EQ(g.assignment, expected);
    // The exact byte count catches any change in how the configuration is packed for this board.
    EXPECT_EQ(fs::file_size(dir.path() / "OUT.BIN"), 258574u);
    EXPECT_TRUE(IsSimulatedDesign(dir.path() / "OUT.BIN"));

    BuildResult h = Build({Src("fa.vhd", kAdderVhd)}, {}, 1, "VHD.SVF");
    ASSERT_TRUE(h.ok) << All(h);
    EXPECT_EQ(h.top, "fa");
    std::map<std::string, int> byName;
    // Turns the expected map into by-name form; for example, {"ain", 2} becomes {"IO2", 2}.
    for (auto [port, io] : expected) byName["IO" + std::to_string(io)] = io;
    EXPECT_EQ(h.assignment, byName);
    EXPECT_TRUE(IsSimulatedDesign(dir.path() / "VHD.SVF"));
}

TEST_F(HdlBuild, MistakesAreToldWithTheirPlaceAndNothingIsWritten) {
    fs::path adder = Src("fa.v", kAdderV);
    struct Case {
        const char* name;
        std::vector<fs::path> sources;
        std::string pins;  // empty: no pin file
        std::vector<std::string> said;
    } cases[] = {
        {"a port without a line",
         {adder},
         "set_location_assignment PIN_110 -to ain\nset_location_assignment PIN_111 -to bin\n"
         "set_location_assignment PIN_112 -to cin\nset_location_assignment PIN_11 -to sum\n",
         {"port 'cout' is assigned to no IO line"}},
        {"a line used twice",
         {adder},
         "set_location_assignment PIN_110 -to ain\nset_location_assignment PIN_111 -to bin\n"
         "set_location_assignment PIN_112 -to cin\nset_location_assignment PIN_11 -to sum\n"
         "set_location_assignment PIN_11 -to cout\n",
         {"IO24 (P11) is assigned to both"}},
        {"a pin the board does not wire",
         {adder},
         "set_location_assignment PIN_110 -to ain\nset_location_assignment PIN_111 -to bin\n"
         "set_location_assignment PIN_112 -to cin\nset_location_assignment PIN_11 -to sum\n"
         "set_location_assignment PIN_99 -to cout\n",
         {"pins.qsf:5: pin PIN_99 carries no IO line on the EP4CE15 board"}},
        {"a Verilog syntax error",
         {Src("bad.v", "module m(input a, output b);\n  assign b = a &;\nendmodule\n")},
         "",
         {"bad.v:2:", "yosys could not synthesise"}},
        {"a VHDL error",
         {Src("bad.vhd",
              "entity x is port (a : in bit; b : out bit); end;\n"
              "architecture r of x is begin\n  b <= a and ;\nend;\n")},
         "",
         {"bad.vhd:3:", "ghdl could not synthesise"}},
        {"not a design file", {Src("notes.txt", "hello")}, "", {"not a Verilog"}},
    };
    // Every case must fail, say each listed text and leave no output behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<fs::path> pins;
        // Each case writes pins.qsf afresh, so "pins.qsf:5" names the fifth line of that case's
        // own text.
        if (!c.pins.empty()) pins = Src("pins.qsf", c.pins);
        // Clears any earlier output so the check at the end speaks only for this case.
        fs::remove(dir.path() / "OUT.SVF");
        BuildResult r = Build(c.sources, pins);
        EXPECT_FALSE(r.ok);
        for (const auto& s : c.said) EXPECT_TRUE(Says(r, s)) << All(r);
        EXPECT_FALSE(fs::exists(dir.path() / "OUT.SVF"));
    }
}

// Built against the mode it is for, a design whose port sits on a line that
// the mode leaves unconnected (or drives from a key) is told, before any file exists.
TEST_F(HdlBuild, PortsOnLinesTheModeDoesNotConnectAreTold) {
    panel::PanelModel mode;
    mode.ResetPanel();
    // Pin 1 of an element holds the IO line plus one, so IO2 is stored as 3. The digit's pins
    // below follow the same one-based form.
    auto wire = [&](int index, std::uint8_t kind, std::uint8_t io) {
        mode.Element(index).Kind = kind;
        mode.Element(index).SetPin(1, std::uint8_t(io + 1));
    };
    wire(panel::kFirstKey + 0, panel::KeyToggle, 2);
    wire(panel::kFirstKey + 1, panel::KeyRising, 3);
    wire(panel::kFirstLed + 0, panel::LedIo, 24);
    mode.Element(panel::kFirstDigit).Kind = panel::DigitHex;
    mode.Element(panel::kFirstDigit).Pins = {29, 30, 31, 32};  // IO28 … IO31
    mode.DeviceFlags = 1u << panel::DevSpeaker;

    BuildOptions o;
    o.mode = WiringOfMode(mode);
    o.output = dir.path() / "OUT.SVF";
    // The pin file places only the d bits. For the build to succeed, the IO-named ports must still
    // take their lines from their names.
    o.sources = {
        Src("fit.v",
            "module fit(input IO0, IO2, IO3, output IO24, IO7, output [3:0] d);\n"
            "  assign IO24 = IO2 & IO3;\n  assign IO7 = IO0;\n  assign d = {IO2, IO3, IO2, IO0};\nendmodule\n")};
    o.pinFile = Src("fit.qsf",
                    "set_location_assignment PIN_30 -to d[3]\nset_location_assignment PIN_61 -to d[2]\n"
                    "set_location_assignment PIN_28 -to d[1]\nset_location_assignment PIN_59 -to d[0]\n");
    BuildResult fits = BuildDesign(o);
    // The first key drives IO2, the second drives IO3, the LED shows IO24, and the hex digit shows
    // IO28…IO31.
    EXPECT_TRUE(fits.ok) << All(fits);  // clock, keys, LED, digit and speaker lines

    // With the output removed and the pin file dropped, the misfit design is placed entirely by
    // port names.
    fs::remove(o.output);
    o.pinFile.reset();
    o.sources = {Src("misfit.v",
                     "module misfit(input IO2, IO5, output IO24, IO3, IO40, IO1);\n"
                     "  assign IO24 = IO2; assign IO3 = IO5; assign IO40 = IO2; assign IO1 = IO5;\nendmodule\n")};
    BuildResult r = BuildDesign(o);
    EXPECT_FALSE(r.ok);
    // Each misfit gets its own message naming the port, its line and the reason. IO3 is driven by
    // the second key (KEY1), and IO1 by a clock generator, so neither may be an output.
    for (const char* said : {"input 'IO5' is on IO5, which nothing in the mode drives",
                             "output 'IO3' is on IO3, which KEY1 drives in the mode",
                             "output 'IO40' is on IO40, which nothing in the mode shows",
                             "output 'IO1' is on IO1, which CLK1 drives in the mode"})
        EXPECT_TRUE(Says(r, said)) << All(r);
    // IO2 sits on a key's line and IO24 on the LED's, so neither port may be named in any message.
    EXPECT_FALSE(Says(r, "'IO2'")) << All(r);
    EXPECT_FALSE(Says(r, "'IO24'")) << All(r);
    EXPECT_FALSE(fs::exists(o.output));
}

// The lines of a selected peripheral device are connected (the device reads or
// shows them); the same lines without it are not. The dot matrix spans IO8 … IO39.
TEST_F(HdlBuild, LinesOfASelectedDeviceAreConnected) {
    // After ResetPanel no keys or LEDs are wired here, so only a selected device can make IO35
    // connected.
    panel::PanelModel mode;
    mode.ResetPanel();
    BuildOptions o;
    o.output = dir.path() / "OUT.SVF";
    o.sources = {Src("matrix.v",
                     "module matrix(input IO0, output IO35, IO40);\n"
                     "  assign IO35 = IO0; assign IO40 = ~IO0;\nendmodule\n")};
    // IO35 lies inside the dot matrix's span and IO40 outside it, so IO40 fails either way. IO35
    // is told only when the device is not selected.
    for (bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "dot matrix selected" : "no device");
        mode.DeviceFlags = selected ? 1u << panel::DevDotMatrix : 0u;
        o.mode = WiringOfMode(mode);
        BuildResult r = BuildDesign(o);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(Says(r, "output 'IO40' is on IO40, which nothing in the mode shows")) << All(r);
        EXPECT_EQ(Says(r, "'IO35'"), !selected) << All(r);
        // The IO40 error stops the build in both passes, so no file may be written in either.
        EXPECT_FALSE(fs::exists(o.output));
    }
}

}  // namespace
}  // namespace quillon::fpga::hdl
