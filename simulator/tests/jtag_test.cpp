// The JTAG engine driven the way the host drives it: programmer sub-commands
// as frames on a real pseudo-terminal, scans encoded as the stream player
// sends them, the FPGA models behind the TAP.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "simulator/simulator.h"
#include "simulator/tests/host_side.h"
#include "simulator/tests/jtag_steps.h"

namespace quillon::sim::test {
namespace {

Bytes Word(std::uint64_t v, std::size_t bytes) {
    Bytes b;
    for (std::size_t i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}

std::uint64_t Value(const Bytes& b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 8; ++i) v |= std::uint64_t(b[i]) << (8 * i);
    return v;
}

bool Bit(const Bytes& b, std::size_t i) { return (b[i / 8] >> (i % 8)) & 1; }

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class JtagTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLON_NO_SYSFS", "1", 1); }

    Simulator& Start(Options o = {}) {
        o.portsDir = dir.path();
        sim = std::make_unique<Simulator>(o);
        EXPECT_TRUE(sim->Start());
        EXPECT_TRUE(host.Open(sim->devicePath()));
        return *sim;
    }
    Options Fpga(const std::string& device, std::optional<std::uint32_t> idcode = std::nullopt) {
        Options o;
        o.fpga = device;
        o.idcode = idcode;
        return o;
    }

    TempDir dir;
    HostSide host;
    std::unique_ptr<Simulator> sim;
    LineSink line{host};
    StepWriter steps{line};
};

// The two probes of the programming flow, in its order, on each board.
TEST_F(JtagTest, EachDeviceAnswersOnlyItsOwnProbe) {
    struct Case {
        const char* device;
        std::optional<std::uint32_t> idcode;
        std::uint32_t class0, class1;  // what the EP4CE15 probe and the GW1NR9 probe read
    };
    // A GW1NR9 takes the EP4CE15's 10-bit instruction as an unknown one and
    // bypasses: the all-ones input comes back one bit late.
    const Case cases[] = {
        {"ep4ce15", std::nullopt, 0x020F20DD, 0x00000000},
        {"ep4ce15", 0x020F30DD, 0x020F30DD, 0x00000000},
        {"gw1nr9", std::nullopt, 0xFFFFFFFE, 0x1100481B},
        {"gw1nr9", 0x1100581B, 0xFFFFFFFE, 0x1100581B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Simulator& s = Start(Fpga(c.device, c.idcode));
        EXPECT_EQ(steps.Probe(10, 6, 0xFFFFFFFF), c.class0);
        EXPECT_EQ(steps.Probe(8, 0x11, 0), c.class1);
        EXPECT_EQ(s.JtagRegister(99), 128);
        EXPECT_EQ(s.Fpga().idcode, c.idcode.value_or(c.class1 ? c.class1 : c.class0));
        EXPECT_EQ(line.failures, 0);
        host.Close();
        s.Stop();
    }
}

TEST_F(JtagTest, TraceHasOneLineForEveryRegisterUpdate) {
    Options o;
    o.jtagTrace = dir.path() / "trace.txt";
    Simulator& s = Start(o);
    steps.Probe(10, 6, 0xFFFFFFFF);
    // Lengths that are no multiple of four still get (length + 3) / 4 digits.
    steps.Scan(true, 10, Word(0x3FF, 2));
    steps.Scan(false, 5, Word(0x15, 1));
    steps.Scan(false, 13, Word(0x1ABC, 2));
    const std::vector<std::string> expected = {"IR 10 006", "DR 32 FFFFFFFF", "IR 10 3FF", "DR 5 15", "DR 13 1ABC"};
    EXPECT_EQ(s.JtagTrace(), expected);
    EXPECT_EQ(ReadLines(o.jtagTrace), expected);
}

TEST_F(JtagTest, BypassShiftsTdiThroughOneFlipFlop) {
    for (const char* device : {"ep4ce15", "gw1nr9"}) {
        SCOPED_TRACE(device);
        Simulator& s = Start(Fpga(device));
        const int ir = device == std::string("ep4ce15") ? 10 : 8;
        steps.Scan(true, std::size_t(ir), Word(0x3FF, 2));
        EXPECT_EQ(Value(steps.Scan(false, 16, Word(0xA5C3, 2))), (0xA5C3u << 1) & 0xFFFF);
        // 40 bits go through a data block rather than the frame itself.
        const std::uint64_t wide = 0xF0E1D2C3B4ull;
        EXPECT_EQ(Value(steps.Scan(false, 40, Word(wide, 5))), (wide << 1) & 0xFFFFFFFFFFull);
        host.Close();
        s.Stop();
    }
}

TEST_F(JtagTest, PauseStatesDelayTheUpdateAndResetSelectsIdcode) {
    Simulator& s = Start();
    // IR scan parked in IRPAUSE: the register is not written until the TAP leaves through IRUPDATE.
    steps.Scan(true, 10, Word(0x3FF, 2), "IRPAUSE");
    EXPECT_TRUE(s.JtagTrace().empty());
    // IRPAUSE to DRSHIFT passes IRUPDATE: the DR scan already sees BYPASS.
    EXPECT_EQ(Value(steps.Scan(false, 8, Word(0x80, 1), "DRPAUSE")), 0x00u);
    EXPECT_EQ(s.JtagTrace(), std::vector<std::string>{"IR 10 3FF"});
    steps.Move("IDLE");
    EXPECT_EQ(s.JtagTrace().back(), "DR 8 80");
    // Test-Logic-Reset brings IDCODE back without any IR scan.
    steps.Move("RESET");
    steps.Move("IDLE");
    EXPECT_EQ(Value(steps.Scan(false, 32, Word(0, 4))), 0x020F20DDu);
    // A scan whose path needs more than eight TMS values goes as a move and a shift.
    steps.Scan(true, 10, Word(0x3FF, 2), "IRPAUSE");
    EXPECT_EQ(Value(steps.Scan(true, 10, Word(0x006, 2), "IRPAUSE")), 0x001u);
    steps.Move("IDLE");
    EXPECT_EQ(Value(steps.Scan(false, 32, Word(0, 4))), 0x020F20DDu);
    EXPECT_EQ(line.failures, 0);
}

TEST_F(JtagTest, Ep4ce15KeepsItsConfigurationAndRaisesConfDone) {
    Options o;
    o.rateBytesPerS = 0;  // half a megabyte of configuration, read back chunk by chunk:
    o.latencyUs = 0;      // only the bits matter here
    Simulator& s = Start(o);
    std::mt19937 rng(7);
    Bytes image(jtag::kEp4ce15ConfigurationBits / 8);
    for (auto& b : image) b = std::uint8_t(rng());
    auto confDone = [&] {
        steps.Scan(true, 10, Word(0x004, 2));
        steps.RunTest(60);
        Bytes status = steps.Scan(false, 732, Bytes(92, 0));
        int set = 0;
        for (std::size_t i = 0; i < 732; ++i) set += Bit(status, i);
        EXPECT_LE(set, 1);
        return Bit(status, 286);
    };
    EXPECT_FALSE(confDone());
    steps.Scan(true, 10, Word(0x002, 2), "IRPAUSE");  // PROGRAM
    steps.Move("IDLE");
    steps.RunTest(12000);
    steps.Scan(false, jtag::kEp4ce15ConfigurationBits, image);
    EXPECT_TRUE(confDone());
    EXPECT_FALSE(s.Fpga().userMode);
    steps.Scan(true, 10, Word(0x003, 2));  // STARTUP
    steps.RunTest(49152);
    auto fpga = s.Fpga();
    EXPECT_TRUE(fpga.configured);
    EXPECT_TRUE(fpga.userMode);
    ASSERT_EQ(fpga.configurationBits.size(), jtag::kEp4ce15ConfigurationBits);
    EXPECT_EQ(fpga.configurationBits, jtag::Bits::FromBytes(image, jtag::kEp4ce15ConfigurationBits));
    // An instrument restart leaves the FPGA as it was.
    host.Send({1, 9});
    WaitUntil([&] { return s.Reenumerations() == 1 && s.portNumber() != -1; }, 3000);
    EXPECT_TRUE(s.Fpga().userMode);
    EXPECT_EQ(s.JtagRegister(99), 0);
}

// CONF_DONE rises only for a configuration of exactly the device's length: a
// stream that shifts a byte too few or too many fails the status check.
TEST(JtagDevice, Ep4ce15NeedsExactlyItsConfigurationLength) {
    struct Case {
        std::optional<std::uint32_t> idcode;
        std::size_t bits;
        bool configured;
    };
    const std::size_t ep4ce15 = jtag::kEp4ce15ConfigurationBits, ep4ce22 = jtag::kEp4ce22ConfigurationBits;
    const Case cases[] = {
        {std::nullopt, ep4ce15, true}, {std::nullopt, ep4ce15 - 8, false}, {std::nullopt, ep4ce15 + 8, false},
        {std::nullopt, 1000, false},   {0x120F30DD, ep4ce22, true},        {0x020F30DD, ep4ce15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        jtag::Engine engine(jtag::MakeFpga("ep4ce15", c.idcode));
        EngineSink sink(engine);
        StepWriter steps(sink);
        steps.Scan(true, 10, Word(0x002, 2));  // PROGRAM
        steps.RunTest(12000);
        steps.Scan(false, c.bits, Bytes((c.bits + 7) / 8, 0xA5));
        steps.Scan(true, 10, Word(0x004, 2));  // CHECK_STATUS
        steps.RunTest(60);
        Bytes status = steps.Scan(false, 732, Bytes(92, 0));
        EXPECT_EQ(Bit(status, 286), c.configured) << "CONF_DONE";
        steps.Scan(true, 10, Word(0x003, 2));  // STARTUP
        steps.RunTest(49152);
        EXPECT_EQ(engine.fpga().State().configured, c.configured);
        EXPECT_EQ(engine.fpga().userMode(), c.configured);
    }
}

// The sequence the built-in BIN converter writes, played step by step.
struct GowinFlow {
    StepWriter& steps;
    void Sir(std::uint8_t ir, std::uint32_t clocks = 6) {
        steps.Scan(true, 8, {ir});
        steps.RunTest(clocks);
    }
    std::uint64_t Sdr52() {
        std::uint64_t v = Value(steps.Scan(false, 52, Bytes(7, 0)));
        steps.RunTest(6);
        return v;
    }
    // True when the final status check passes.
    bool Program(const Bytes& bin, std::size_t bytesSent) {
        Sir(0x11);
        if (Sdr52() != 0x1100481B) return false;
        Sir(0x41);
        Sdr52();
        for (std::uint8_t ir : std::initializer_list<std::uint8_t>{0x11, 0x15, 0x05}) Sir(ir);
        Sir(0x02, 12006);
        for (std::uint8_t ir : std::initializer_list<std::uint8_t>{0x09, 0x02, 0x3A, 0x02, 0x15, 0x12, 0x17}) Sir(ir);
        // 60 filler bytes first, then the file with each byte's bit 7 first, then 244 fillers.
        Bytes data(60, 0xFF);
        for (std::uint8_t b : bin) {
            std::uint8_t r = 0;
            for (int i = 0; i < 8; ++i) r = std::uint8_t(r | ((b >> i) & 1) << (7 - i));
            data.push_back(r);
        }
        data.insert(data.end(), 244, 0xFF);
        data.resize(bytesSent);
        steps.Scan(false, 8 * data.size(), data);
        steps.RunTest(6);
        Sir(0x3A);
        Sir(0x02);
        Sir(0x13);
        Sdr52();
        Sir(0x41);
        return (Sdr52() & 0x19020) == 0x19020;
    }
};

TEST_F(JtagTest, Gw1nr9BinLandsInConfigurationMemoryBitExact) {
    std::mt19937 rng(11);
    Bytes bin(258574);
    for (auto& b : bin) b = std::uint8_t(rng());
    // The file names the design it holds, and that design runs once the image is in.
    const std::string marker = "QUILLON-DESIGN:mux2";
    std::copy(marker.begin(), marker.end(), bin.begin() + 100000);
    bin[100000 + marker.size()] = 0;
    const std::size_t whole = 60 + bin.size() + 244;
    struct Case {
        std::size_t sent;
        bool passes;
    };
    // A transfer one chunk short must not pass for a configured device.
    for (Case c : {Case{whole, true}, Case{whole - 1024, false}}) {
        SCOPED_TRACE(c.sent);
        Simulator& s = Start(Fpga("gw1nr9"));
        GowinFlow flow{steps};
        EXPECT_EQ(flow.Program(bin, c.sent), c.passes);
        auto fpga = s.Fpga();
        EXPECT_EQ(fpga.configured, c.passes);
        EXPECT_EQ(s.Box().design, c.passes ? "mux2" : "none");
        ASSERT_EQ(fpga.configuration.size(), c.sent);
        EXPECT_TRUE(
            std::equal(bin.begin(), bin.end() - std::ptrdiff_t(whole - c.sent), fpga.configuration.begin() + 60));
        EXPECT_EQ(line.failures, 0);
        host.Close();
        s.Stop();
    }
}

TEST_F(JtagTest, RefusesWhatItCannotDoAndReadsZerosPastTheCapture) {
    Start();
    // Bit counts beyond the 1024-byte receive buffer are refused.
    auto r = host.Exchange({1, 12, 26, 0x23, 0x28, 0, 0, 0, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[3], 0);
    // An unknown control byte arms nothing the engine can run.
    host.Exchange({1, 12, 24, 0x20});
    r = host.Exchange({1, 12, 21, 0, 0, 0x27, 0x10});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[3], 0);
    // Two bytes captured; the reads go on from where they stopped and then give zeros.
    steps.Scan(true, 10, Word(0x006, 2));
    line.SetCount(15);
    line.LoadTdi(16, Word(0, 2));
    line.SetTms(0x19);
    line.SetControl(0x5D);
    line.Run(10000);
    EXPECT_EQ(line.ReadTdo(1), Bytes{0xDD});
    EXPECT_EQ(line.ReadTdo(3), (Bytes{0x20, 0, 0}));
    // A frame cut short of its command's layout gets no answer.
    ASSERT_TRUE(host.Send({1, 12, 27}));
    EXPECT_FALSE(host.ReadPacket(200));
    EXPECT_EQ(line.failures, 0);
}

// Quartus's programming file for a 10CL025 (same family and instruction set),
// played straight into an engine: PROGRAM, 5.7 Mbit of configuration,
// CHECK_STATUS with CONF_DONE under its mask, STARTUP.
TEST(JtagCorpus, Ep4ce15AcceptsTheCyclone10ProgrammingFile) {
    std::ifstream in(std::string(QUILLON_CORPUS_DIR) + "/svf/quartus18_10cl025_sof_test_sfl.svf");
    if (!in) GTEST_SKIP() << "no SVF corpus beside the repository";
    std::string text, l;
    while (std::getline(in, l))
        if (l.empty() || l[0] != '!') text += l + ' ';

    jtag::Engine engine(jtag::MakeFpga("ep4ce15", 0x020F30DD));
    EngineSink sink(engine);
    StepWriter steps(sink);
    std::string endIr = "IDLE", endDr = "IDLE";
    Bytes configuration;
    int checks = 0;
    std::istringstream statements(text);
    for (std::string st; std::getline(statements, st, ';');) {
        std::istringstream words(st);
        std::string op;
        words >> op;
        auto field = [&](const std::string& name) {
            auto at = st.find(name + " (");
            if (at == std::string::npos) return std::string();
            auto open = st.find('(', at), close = st.find(')', open);
            return st.substr(open + 1, close - open - 1);
        };
        if (op == "ENDIR") words >> endIr;
        else if (op == "ENDDR") words >> endDr;
        else if (op == "STATE") {
            std::string s;
            words >> s;
            steps.Move(s);
        } else if (op == "RUNTEST") {
            std::string w;
            std::uint32_t clocks = 0;
            while (words >> w)
                if (std::isdigit(static_cast<unsigned char>(w[0]))) clocks = std::uint32_t(std::stoul(w));
            steps.Move("IDLE");
            steps.RunTest(clocks);
        } else if (op == "SIR" || op == "SDR") {
            std::size_t bits = 0;
            words >> bits;
            Bytes tdi = HexVector(field("TDI"), bits);
            Bytes tdo = steps.Scan(op == "SIR", bits, tdi, op == "SIR" ? endIr : endDr);
            if (op == "SDR" && bits > 1000000) configuration = tdi;
            if (!field("TDO").empty()) {
                Bytes want = HexVector(field("TDO"), bits), mask = HexVector(field("MASK"), bits);
                for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(tdo[i] & mask[i], want[i] & mask[i]) << i;
                ++checks;
            }
        }
    }
    EXPECT_EQ(checks, 1);
    auto fpga = engine.fpga().State();
    EXPECT_TRUE(fpga.configured);
    EXPECT_TRUE(fpga.userMode);
    EXPECT_EQ(fpga.configurationBits.size(), 5748760u);
    EXPECT_EQ(fpga.configuration, configuration);
}

TEST_F(JtagTest, ProgramTakesFpgaIdcodeAndTraceOptions) {
    const std::string program = QUILLON_SIM_PROGRAM;
    const std::string trace = (dir.path() / "jtag.txt").string();
    auto run = [&](std::vector<std::string> args) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    };
    auto exitCode = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const char* bad : {"0x1FFFFFFFF", "-1", "12z"})
        EXPECT_NE(exitCode(run({"--ports-dir", dir.path().string(), "--idcode", bad})), 0) << bad;

    pid_t pid =
        run({"--ports-dir", dir.path().string(), "--fpga", "gw1nr9", "--idcode", "0x1100581B", "--jtag-trace", trace});
    ASSERT_TRUE(WaitUntil([&] { return Ports(dir.path()).size() == 1; }, 5000));
    ASSERT_TRUE(host.Open(Ports(dir.path())[0].devicePath));
    EXPECT_EQ(steps.Probe(8, 0x11, 0), 0x1100581Bu);
    host.Close();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);
    EXPECT_EQ(ReadLines(trace), (std::vector<std::string>{"IR 8 11", "DR 32 00000000"}));
}

}  // namespace
}  // namespace quillon::sim::test
