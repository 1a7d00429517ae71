// The reference designs of the experiments, as a student meets them: built
// from the shipped source, programmed with the "编程 FPGA" flow into the
// simulated instrument, then driven through the panel model with the
// experiment's own mode file — keys in, LEDs and digits read back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "link/link.h"
#include "link/update.h"
#include "platform/dialogs.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/fpga/hdl/hdl_build.h"
#include "workbench/fpga/programming_flow.h"
#include "workbench/panel/mode_file.h"
#include "workbench/panel/panel_model.h"

namespace quillon::fpga::hdl {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(QUILLON_TEST_SOURCE_DIR) / "data";
const fs::path kModes = fs::path(QUILLON_ROOT_DIR) / "MODE";

struct NoProgress : link::ProgressSink {
    void Show(const std::string&, int) override {}
    void Step() override {}
    void Hide() override {}
};

struct FileHost : FpgaFlowHost {
    void StopExperiment() override {}
    std::optional<fs::path> ChooseProgrammingFile(const std::string&, const std::string&) override { return file; }
    fs::path file;
};

// The simulated box, the link to it, and the panel as the workbench holds it.
class Student {
public:
    // With `handClock` the box's clocks move only when the test moves them.
    explicit Student(const std::string& board = "ep4ce15", bool simulatorSaysSo = true, bool handClock = false) {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        sim::Options o;
        o.identifyAsSimulator = simulatorSaysSo;
        o.manualBoxClock = handClock;
        o.fpga = board;
        o.portsDir = ports.path();
        // What is checked here is the design, not the line's pace: the whole
        // EP4CE15 configuration goes over at full speed.
        o.FastLine();
        simulator = std::make_unique<sim::Simulator>(o);
        EXPECT_TRUE(simulator->Start());
        link = std::make_unique<link::Link>(platform::PortDirectory(ports.path()));
        EXPECT_TRUE(link->FindAndIdentify());
        link->SetInstrumentReady(true);
        jtag = std::make_unique<LinkJtagPort>(*link);
    }

    // "编程 FPGA" with the chosen file; the error box's text when it fails.
    std::string Program(const fs::path& file) {
        host.file = file;
        FpgaProgrammer flow(*jtag, stream, host, boxes, progress);
        flow.SetSleep([](std::uint32_t) {});
        return flow.ProgramFpga() ? "" : flow.LastError();
    }

    // The experiment's mode file, then "启动/暂停".
    void Start(int experiment) {
        panel::ModeRead read = panel::ReadModeFile(kModes / ("M" + std::to_string(experiment) + ".MOD"));
        ASSERT_TRUE(read.mode) << read.error;
        panel::LoadMode(model, *read.mode);
        panel::PanelImage image = model.BuildPanelImage();
        link->BoxLoadPanel(image.data());
        link->BoxSetClocks(std::uint8_t(model.Clock0Index), std::uint8_t(model.Clock1Index));
        // Every key starts released: a key held in the last experiment is another signal here.
        model.KeyStates = {};
        link->BoxSetKeys(model.KeyStates);
    }
    void Clock0(int index) {
        model.Clock0Index = index;
        link->BoxSetClocks(std::uint8_t(model.Clock0Index), std::uint8_t(model.Clock1Index));
    }

    int Element(const std::string& name, bool key) const {
        for (int i = 1; i <= panel::kElementCount; ++i) {
            const bool isKey = i >= panel::kFirstKey && i < panel::kFirstKey + 10;
            if (model.Element(i).Name == name && isKey == key) return i;
        }
        ADD_FAILURE() << "no element " << name;
        return 1;
    }
    // A toggle key set to a level, a counter key to a count, a rising key held (1) or let go (0).
    void Set(const std::string& key, int value) {
        model.KeyStates[std::size_t(Element(key, true) - panel::kFirstKey)] = std::uint8_t(value);
        link->BoxSetKeys(model.KeyStates);
    }
    // A poll of the panel, then the element's value.
    int Value(const std::string& name) {
        Poll();
        return Shown(name);
    }
    // What the last poll showed.
    int Shown(const std::string& name) const { return model.Element(Element(name, false)).Value; }
    // One poll of the panel, as the diagram's timer makes it.
    void Poll() {
        link::BoxPanelReply reply;
        EXPECT_TRUE(link->BoxReadPanel(reply));
        panel::BoxState state;
        state.GroupInputs = reply.groupInputs;
        state.KeyLevels = reply.keyLevels;
        state.BoxKeyValues = reply.boxKeyValues;
        state.ModeStatus = reply.modeStatus;
        model.ApplyBoxState(state);
    }

    testing::TempDir ports;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<link::Link> link;
    std::unique_ptr<LinkJtagPort> jtag;
    CommandStream stream;
    FileHost host;
    platform::RecordingMessageBoxes boxes;
    NoProgress progress;
    panel::PanelModel model;
};

struct Check {
    std::vector<std::pair<const char*, int>> keys;
    std::vector<std::pair<const char*, int>> shown;
};

struct Reference {
    int experiment;
    const char* name;  // file name without extension, in both language folders
    std::vector<Check> checks;
};

// Segments a … g of the hexadecimal digits, lit high.
constexpr int kSeg[16] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                          0x7F, 0x6F, 0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71};

std::vector<Reference> Combinational() {
    std::vector<Reference> refs;
    Reference adder{1, "01_full_adder", {}};
    for (int n = 0; n < 8; ++n) {
        int a = n & 1, b = (n >> 1) & 1, c = (n >> 2) & 1;
        adder.checks.push_back(
            {{{"ain", a}, {"bin", b}, {"cin", c}}, {{"sum", (a + b + c) & 1}, {"cout", a + b + c >= 2}}});
    }
    refs.push_back(adder);
    Reference mux{2, "02_mux21", {}};
    for (int n = 0; n < 8; ++n) {
        int a = n & 1, b = (n >> 1) & 1, s = (n >> 2) & 1;
        mux.checks.push_back({{{"a", a}, {"b", b}, {"s", s}}, {{"y", s ? b : a}}});
    }
    refs.push_back(mux);
    Reference seg{4, "04_decl7s", {}};
    for (int d = 0; d < 16; ++d) seg.checks.push_back({{{"d[3..0]", d}}, {{"led7s", kSeg[d]}, {"d", d}}});
    refs.push_back(seg);
    Reference adder8{3, "03_adder8b", {}};
    for (auto [a, b, c] : {std::tuple{0x5A, 0x3C, 1}, {0xFF, 0x01, 0}, {0x80, 0x80, 1}, {0x00, 0x00, 0}}) {
        const int sum = a + b + c;
        adder8.checks.push_back(
            {{{"A[7..4]", a >> 4}, {"A[3..0]", a & 15}, {"B[7..4]", b >> 4}, {"B[3..0]", b & 15}, {"cin", c}},
             {{"SUM_H", (sum >> 4) & 15}, {"SUM_L", sum & 15}, {"cout", sum > 255}}});
    }
    refs.push_back(adder8);
    refs.push_back({7,
                    "07_tribus",
                    {{{{"A", 5}, {"B", 9}, {"sel0", 0}, {"sel1", 0}}, {{"bus", 0}}},
                     {{{"sel0", 1}}, {{"bus", 5}}},
                     {{{"sel1", 1}}, {{"bus", 9}}},
                     {{{"sel0", 0}, {"B", 12}}, {{"bus", 12}}}}});
    return refs;
}

// Built as a student builds it, against the experiment's own mode, so a
// port on a line the mode leaves open is caught here too.
fs::path BuildReference(const fs::path& out, const std::string& language, const std::string& name) {
    BuildOptions o;
    panel::ModeRead read = panel::ReadModeFile(kModes / ("M" + std::to_string(std::stoi(name)) + ".MOD"));
    EXPECT_TRUE(read.mode) << read.error;
    if (read.mode) {
        panel::PanelModel model;
        panel::LoadMode(model, *read.mode);
        o.mode = WiringOfMode(model);
    }
    const bool vhdl = language == "VHD";
    o.sources = {kData / ("EP4CE15_" + language) / (name + (vhdl ? ".vhd" : ".v"))};
    o.pinFile = kData / "pins" / (name + ".qsf");
    o.output = out / (name + "_" + language + ".SVF");
    BuildResult r = BuildDesign(o);
    std::string said;
    for (const auto& m : r.messages) said += m + "\n";
    EXPECT_TRUE(r.ok) << said;
    return o.output;
}

class ReferenceDesigns : public ::testing::TestWithParam<std::string> {
protected:
    testing::TempDir out;
};

TEST_P(ReferenceDesigns, CombinationalExperimentsFollowTheKeys) {
    Student student;
    for (const Reference& ref : Combinational()) {
        SCOPED_TRACE(ref.name);
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), ref.name)), "");
        student.Start(ref.experiment);
        for (const Check& c : ref.checks) {
            for (auto [key, v] : c.keys) student.Set(key, v);
            for (auto [name, v] : c.shown) EXPECT_EQ(student.Value(name), v) << name << " after " << c.keys[0].second;
        }
    }
    EXPECT_FALSE(student.link->LinkFailed());
}

// Experiment 8 runs CLK0 at 1 Hz; the student turns it up to 100 Hz to see it count.
TEST_P(ReferenceDesigns, CounterCountsOnClk0ClearsAndHolds) {
    Student student;
    ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "08_cnt4b")), "");
    student.Start(8);
    student.Clock0(8);  // " 100Hz"
    student.Set("rst", 1);
    student.Set("ena", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(student.Value("count"), 0);  // held in reset against the clock
    student.Set("rst", 0);
    int counted = 0;
    for (int n = 0; n < 50 && counted == 0; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        counted = student.Value("count");
    }
    EXPECT_GT(counted, 0);
    student.Set("ena", 0);
    const int held = student.Value("count");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(student.Value("count"), held);
    EXPECT_EQ(student.Value("Q0"), held & 1);
    EXPECT_EQ(student.Value("cout"), held == 15);
    student.Set("rst", 1);
    EXPECT_EQ(student.Value("count"), 0);
}

// Experiments 5, 6 and 12 are clocked by hand: a press of the clk key is one clock.
TEST_P(ReferenceDesigns, KeyClockedRegistersAndStateMachine) {
    Student student;
    auto clock = [&] {
        student.Set("clk", 1);
        student.Set("clk", 0);
    };
    {
        SCOPED_TRACE("serial in, parallel out");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "05_sreg8b")), "");
        student.Start(5);
        for (int bit : {1, 0, 1, 1}) {
            student.Set("din", bit);
            clock();
        }
        EXPECT_EQ(student.Value("Q[3..0]"), 0xB);
        EXPECT_EQ(student.Value("Q[7..4]"), 0);
        EXPECT_EQ(student.Value("Q0"), 1);
        student.Set("clr", 1);
        EXPECT_EQ(student.Value("Q[3..0]"), 0);
    }
    {
        SCOPED_TRACE("parallel in, serial out");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "06_piso8b")), "");
        student.Start(6);
        student.Set("D[7..4]", 0xA);
        student.Set("D[3..0]", 0x5);
        student.Set("load", 1);
        clock();
        student.Set("load", 0);
        for (int i = 7; i >= 0; --i) {
            EXPECT_EQ(student.Value("dout"), (0xA5 >> i) & 1) << "bit " << i;
            clock();
        }
    }
    {
        SCOPED_TRACE("sequence detector");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "12_schk")), "");
        student.Start(12);
        const int sequence[] = {0, 1, 1, 1, 1, 0, 0, 1, 0, 1};  // 11100101 after a stray 0 and 1
        const int states[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < 10; ++i) {
            student.Set("din", sequence[i]);
            clock();
            EXPECT_EQ(student.Value("state"), states[i]) << "after bit " << i;
            EXPECT_EQ(student.Value("found"), states[i] == 8);
        }
    }
}

// Experiments 10, 11, 18 and 19 run on the box's clocks, turned up where the mode's rate is slow.
TEST_P(ReferenceDesigns, ClockedExperimentsRunOnTheBoxClocks) {
    Student student;
    auto until = [&](const std::function<bool()>& done) {
        for (int n = 0; n < 100 && !done(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    {
        SCOPED_TRACE("multiplier");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "19_mult8b")), "");
        student.Start(19);
        student.Clock0(7);  // "  1KHz"
        for (auto [key, v] : {std::pair{"A[7..4]", 0xB}, {"A[3..0]", 0x7}, {"B[7..4]", 0x5}, {"B[3..0]", 0xD}})
            student.Set(key, v);
        student.Set("start", 1);
        EXPECT_TRUE(until([&] { return student.Value("done") == 1; }));
        // 0xB7 · 0x5D = 0x427B
        EXPECT_EQ(student.Value("P[15..12]"), 0x4);
        EXPECT_EQ(student.Value("P[11..8]"), 0x2);
        EXPECT_EQ(student.Value("P[7..4]"), 0x7);
        EXPECT_EQ(student.Value("P[3..0]"), 0xB);
    }
    {
        SCOPED_TRACE("frequency meter");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "10_freqtest")), "");
        student.Start(10);
        student.Clock0(9);  // a 10 Hz time base: the gate is open 0.1 s, so CLK1's 1 kHz reads 100
        EXPECT_TRUE(until([&] { return student.Value("100") != 0; }));
        EXPECT_EQ(student.Value("1000"), 0);
        EXPECT_EQ(student.Value("100"), 1);
        EXPECT_EQ(student.Value("10"), 0);
        EXPECT_EQ(student.Value("1"), 0);
        EXPECT_EQ(student.Value("over"), 0);
    }
    {
        SCOPED_TRACE("scanned display");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "11_scan_led")), "");
        student.Start(11);
        std::set<int> seen;
        for (int n = 0; n < 40 && seen.size() < 2; ++n) {
            student.Poll();
            const int sel = student.Shown("sel2") * 4 + student.Shown("sel1") * 2 + student.Shown("sel0");
            EXPECT_EQ(student.Shown("segment"), kSeg[sel]) << "digit " << sel;
            seen.insert(sel);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        EXPECT_GE(seen.size(), 2u);
    }
    {
        SCOPED_TRACE("stopwatch");
        ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "18_stopwatch")), "");
        student.Start(18);
        student.Set("start", 1);
        EXPECT_TRUE(until([&] { return student.Value("1/10s") >= 2; }));
        student.Set("start", 0);
        const int hundredths = student.Value("1/100s"), tenths = student.Value("1/10s");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(student.Value("1/100s"), hundredths);  // stopped
        EXPECT_EQ(student.Value("1/10s"), tenths);
        EXPECT_LE(hundredths, 9);
        EXPECT_EQ(student.Value("min"), 0);
        student.Set("clr", 1);
        student.Set("clr", 0);
        EXPECT_EQ(student.Value("1/10s"), 0);
        EXPECT_EQ(student.Value("1/100s"), 0);
    }
}

// Experiment 9 on a clock turned by hand, CLK0 at the mode's 10 kHz: one
// poll between every two edges shows fout turning over every 256 - D clocks.
TEST_P(ReferenceDesigns, DividerTurnsOverEvery256MinusDClocks) {
    Student student("ep4ce15", true, /*handClock=*/true);
    ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "09_fdiv")), "");
    student.Start(9);
    constexpr std::uint64_t kClock = 100000;  // ns; the first edge comes half a period after the start
    student.simulator->AdvanceBoxClock(kClock / 4);
    for (int d : {0xFC, 0xF9, 0xFF}) {
        SCOPED_TRACE(d);
        student.Set("D[7..4]", d >> 4);
        student.Set("D[3..0]", d & 15);
        // Whatever the counter held, it has come round to D by now.
        student.simulator->AdvanceBoxClock(300 * kClock);
        EXPECT_EQ(student.Value("D_H") * 16 + student.Value("D_L"), d);
        std::vector<int> runs;
        int last = student.Value("fout"), run = 0;
        for (int edge = 0; edge < 30; ++edge) {
            student.simulator->AdvanceBoxClock(kClock);
            const int now = student.Value("fout");
            ++run;
            if (now != last) runs.push_back(run), run = 0;
            last = now;
        }
        ASSERT_GE(runs.size(), 3u);
        // The first run began before the polls did.
        for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], 256 - d) << "run " << i;
    }
}

// Experiment 26: every press of step runs one instruction; the program reads
// the keys and counts the number down on the OUT digits, then reads again.
TEST_P(ReferenceDesigns, CpuStepsThroughItsProgram) {
    Student student;
    ASSERT_EQ(student.Program(BuildReference(out.path(), GetParam(), "26_cpu8b")), "");
    student.Start(26);
    auto shows = [&](int pc, int shownOut, int ac) {
        EXPECT_EQ(student.Value("PC_H") * 16 + student.Value("PC_L"), pc);
        EXPECT_EQ(student.Shown("OUT_H") * 16 + student.Shown("OUT_L"), shownOut);
        int leds = 0;
        for (int i = 0; i < 8; ++i) leds |= student.Shown("G" + std::to_string(i)) << i;
        EXPECT_EQ(leds, ac);
    };
    student.Set("rst", 1);
    student.Set("IN[7..4]", 0);
    student.Set("IN[3..0]", 2);
    shows(0, 0, 0);
    student.Set("rst", 0);
    struct After {
        int pc, out, ac;
    };
    // IN, OUT, JZ 5, SUBI 1, JMP 1, … until the count is 0, then JMP 0 and IN again.
    const After steps[] = {{1, 0, 2}, {2, 2, 2}, {3, 2, 2}, {4, 2, 1}, {1, 2, 1}, {2, 1, 1},
                           {3, 1, 1}, {4, 1, 0}, {1, 1, 0}, {2, 0, 0}, {5, 0, 0}, {0, 0, 0}};
    int n = 0;
    for (const After& a : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        student.Set("step", 1);
        student.Set("step", 0);
        shows(a.pc, a.out, a.ac);
    }
    student.Set("IN[7..4]", 0xA);
    student.Set("IN[3..0]", 0x5);
    for (After a : {After{1, 0, 0xA5}, After{2, 0xA5, 0xA5}}) {
        student.Set("step", 1);
        student.Set("step", 0);
        shows(a.pc, a.out, a.ac);
    }
    student.Set("rst", 1);
    shows(0, 0, 0);
}

// A built design is for the simulated box only: an instrument that does not
// say it is the simulator gets nothing played, whatever the file's kind.
TEST(SimulatedDesigns, NeverPlayedIntoAnInstrumentThatIsNotTheSimulator) {
    testing::TempDir out;
    for (const char* board : {"ep4ce15", "gw1nr9"}) {
        SCOPED_TRACE(board);
        const bool gowin = std::string(board) == "gw1nr9";
        BuildOptions o;
        o.sources = {kData / "EP4CE15_V" / "01_full_adder.v"};
        fs::path cst = out.path() / "fa.cst";
        std::ofstream(cst) << "IO_LOC \"ain\" 110;\nIO_LOC \"bin\" 111;\nIO_LOC \"cin\" 112;\n"
                              "IO_LOC \"sum\" 34;\nIO_LOC \"cout\" 32;\n";
        o.pinFile = gowin ? cst : kData / "pins" / "01_full_adder.qsf";
        o.board = gowin ? 1 : 0;
        o.output = out.path() / (gowin ? "FA.BIN" : "FA.SVF");
        ASSERT_TRUE(BuildDesign(o).ok);
        Student real(board, /*simulatorSaysSo=*/false);
        EXPECT_EQ(real.Program(o.output), std::string(kTextSimulatedDesign) + o.output.string());
        EXPECT_EQ(real.simulator->JtagRegister(99), 128);  // probed, nothing played
        EXPECT_FALSE(real.simulator->Fpga().configured);
        // The same file into the simulator runs there.
        Student simulated(board);
        EXPECT_EQ(simulated.Program(o.output), "");
        EXPECT_EQ(simulated.simulator->Box().design, "netlist:full_adder");
    }
}

// A design whose gates feed back on themselves is built, but the simulated
// FPGA refuses to run it and says why.
TEST(SimulatedDesigns, CombinationalLoopIsRefusedWhenTheDesignStarts) {
    testing::TempDir out;
    BuildOptions o;
    o.sources = {out.path() / "ring.v"};
    std::ofstream(o.sources[0])
        << "module ring(input IO2, output IO24);\n"
           "  wire a, b;\n  assign a = ~(b & IO2);\n  assign b = ~a;\n  assign IO24 = b;\nendmodule\n";
    o.output = out.path() / "RING.SVF";
    BuildResult r = BuildDesign(o);
    ASSERT_TRUE(r.ok);
    Student student;
    EXPECT_EQ(student.Program(o.output), "");
    EXPECT_EQ(student.simulator->Box().design, "none");
    EXPECT_NE(student.simulator->Box().designError.find("combinational loop"), std::string::npos)
        << student.simulator->Box().designError;
}

INSTANTIATE_TEST_SUITE_P(Languages, ReferenceDesigns, ::testing::Values("V", "VHD"));

}  // namespace
}  // namespace quillon::fpga::hdl
