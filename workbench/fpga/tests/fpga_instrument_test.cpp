// The player, the probe and the whole programming flow against the simulated
// instrument over a real pseudo-terminal: whatever the file asks for must end
// up in the simulated FPGA's configuration, bit for bit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <random>

#include "link/link.h"
#include "link/update.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/fpga/bin_to_svf.h"
#include "workbench/fpga/player.h"
#include "workbench/fpga/programming_flow.h"
#include "workbench/fpga/svf_compiler.h"

namespace quillon::fpga {
namespace {

namespace fs = std::filesystem;

struct NoProgress : link::ProgressSink {
    void Show(const std::string&, int) override {}
    void Step() override { ++steps; }
    void Hide() override {}
    int steps = 0;
};

struct FileHost : FpgaFlowHost {
    void StopExperiment() override {}
    std::optional<fs::path> ChooseProgrammingFile(const std::string&, const std::string&) override { return file; }
    fs::path file;
};

// A simulated box on a pseudo-terminal and the host's link to it.
struct Rig {
    explicit Rig(const std::string& fpga, sim::Options o = {}) {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        o.fpga = fpga;
        o.portsDir = ports.path();
        simulator = std::make_unique<sim::Simulator>(o);
        EXPECT_TRUE(simulator->Start());
        link = std::make_unique<link::Link>(platform::PortDirectory(ports.path()));
        link->OpenLink(static_cast<std::uint16_t>(link->FindInstrumentPort()));
        link->Identify(1, 0);
        EXPECT_FALSE(link->LinkFailed());
        link->SetInstrumentReady(true);
        jtag = std::make_unique<LinkJtagPort>(*link);
    }
    bool Program(const fs::path& file) {
        host.file = file;
        FpgaProgrammer flow(*jtag, stream, host, boxes, progress, options);
        flow.SetSleep([](std::uint32_t) {});
        const bool ok = flow.ProgramFpga();
        error = flow.LastError();
        return ok;
    }
    bool Play(const std::string& svf) {
        SvfCompiler compiler(stream);
        EXPECT_EQ(compiler.SvfCompileText(svf, true), 0);
        StreamPlayer player(stream, *jtag);
        player.SetSleep([](std::uint32_t) {});
        return player.PlayStream();
    }

    testing::TempDir ports;
    testing::TempDir files;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<link::Link> link;
    std::unique_ptr<LinkJtagPort> jtag;
    CommandStream stream;
    FileHost host;
    platform::RecordingMessageBoxes boxes;
    NoProgress progress;
    FpgaFlowOptions options;
    std::string error;
};

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

// SVF hex of `bytes` taken as a vector whose bit 0 is bytes[0] bit 0.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    static const char* d = "0123456789ABCDEF";
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        s += d[*it >> 4];
        s += d[*it & 15];
    }
    return s;
}

// An EP4CE15 programming sequence: PROGRAM, the configuration scan,
// CHECK_STATUS with CONF_DONE (bit 286 of 732), STARTUP.
std::string Ep4ce15Svf(const std::vector<std::uint8_t>& config) {
    std::vector<std::uint8_t> confDone(92, 0);  // 732 bits rounded up to bytes
    confDone[286 / 8] = 1 << (286 % 8);
    std::string zeros(183, '0');
    std::string status = Hex(confDone).substr(1);  // 183 digits
    return "TRST ABSENT;\nENDIR IDLE;\nENDDR IDLE;\nSTATE IDLE;\n"
           "SIR 10 TDI(006);\nSDR 32 TDI(FFFFFFFF) TDO(020F20DD) MASK(0FFFFFFF);\n"
           "SIR 10 TDI(002);\nRUNTEST 12000 TCK;\n"
           "SDR " +
        std::to_string(config.size() * 8) + " TDI(" + Hex(config) +
        ");\n"
        "SIR 10 TDI(004);\nRUNTEST 125 TCK;\n"
        "SDR 732 TDI(" +
        zeros + ") TDO(" + status + ") MASK(" + status +
        ");\n"
        "SIR 10 TDI(003);\nRUNTEST 50 TCK;\nSTATE IDLE;\n";
}

void Write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(FpgaInstrument, ProbeFindsEachDevice) {
    Rig ep("ep4ce15");
    ProbeResult a = ProbeDevice(*ep.jtag);
    EXPECT_EQ(a.DeviceClass, 0);
    EXPECT_EQ(a.Idcode, 0x020F20DDu);
    EXPECT_EQ(ep.simulator->JtagRegister(99), 128);

    sim::Options o;
    o.idcode = 0x1100581B;
    Rig gw("gw1nr9", o);
    ProbeResult b = ProbeDevice(*gw.jtag);
    EXPECT_EQ(b.DeviceClass, 1);
    EXPECT_EQ(b.Idcode, 0x1100581Bu);
}

TEST(FpgaInstrument, NoInstrumentMeansNoChip) {
    testing::TempDir ports;
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    link::Link link{platform::PortDirectory(ports.path())};
    link.SetLinkFailed();  // nothing was found to open
    LinkJtagPort jtag(link);
    CommandStream stream;
    FileHost host;
    platform::RecordingMessageBoxes boxes;
    NoProgress progress;
    FpgaProgrammer flow(jtag, stream, host, boxes, progress);
    EXPECT_FALSE(flow.ProgramFpga());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "未找到芯片，请先连接实验仪并上电 !");
}

TEST(FpgaInstrument, Ep4ce15SvfProgramsTheConfigurationBitExact) {
    Rig rig("ep4ce15");
    const auto config = RandomBytes(sim::jtag::kEp4ce15ConfigurationBits / 8, 1);  // the device's whole length
    const fs::path svf = rig.files.path() / "design.svf";
    Write(svf, Ep4ce15Svf(config));
    ASSERT_TRUE(rig.Program(svf)) << rig.error;
    EXPECT_TRUE(rig.boxes.boxes().empty());
    const auto state = rig.simulator->Fpga();
    EXPECT_TRUE(state.configured);
    EXPECT_TRUE(state.userMode);
    EXPECT_EQ(state.configuration, config);
    EXPECT_EQ(rig.simulator->JtagRegister(99), 0) << "cleared after a good play";
    EXPECT_GT(rig.progress.steps, 0);
}

TEST(FpgaInstrument, Gw1nr9BinProgramsTheConfigurationBitExact) {
    Rig rig("gw1nr9");
    const auto bin = RandomBytes(kGw1nr9BinSize, 2);
    const fs::path file = rig.files.path() / "top.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    ASSERT_TRUE(rig.Program(file)) << rig.error;
    const auto state = rig.simulator->Fpga();
    EXPECT_TRUE(state.configured);
    ASSERT_EQ(state.configuration.size(), 60 + bin.size() + 244);
    const auto mismatch = std::mismatch(bin.begin(), bin.end(), state.configuration.begin() + 60);
    EXPECT_TRUE(mismatch.first == bin.end())
        << "first difference at byte " << (mismatch.first - bin.begin()) << ": " << int(*mismatch.first) << " vs "
        << int(*mismatch.second) << "; head " << int(state.configuration[0]) << " " << int(state.configuration[59])
        << " " << int(state.configuration[60]) << " file " << int(bin[0]);
    EXPECT_EQ(rig.simulator->JtagRegister(99), 0);
    EXPECT_TRUE(fs::exists(rig.files.path() / "top.SVF"));
}

// A Quartus SVF for a bigger member of the family (10CL025, no identity check
// in the file) on the box's EP4CE15: the 5.7-Mbit configuration scan is longer
// than the device's, so CONF_DONE stays low and the flow reports the failure.
TEST(FpgaInstrument, QuartusSvfOfABiggerFamilyMemberFailsTheStatusCheck) {
    const fs::path file = fs::path(QUILLON_CORPUS_DIR) / "svf" / "quartus18_10cl025_sof_test_sfl.svf";
    if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
    Rig rig("ep4ce15");
    EXPECT_FALSE(rig.Program(file));
    ASSERT_EQ(rig.boxes.boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.boxes()[0].text, "编程错误");
    const auto state = rig.simulator->Fpga();
    EXPECT_EQ(state.configurationBits.size(), 5748760u);
    EXPECT_FALSE(state.configured);
    EXPECT_FALSE(state.userMode);
}

// The same file on a device presenting the 10CL025's own identification word,
// compiled and played as it stands: the file leaves every instruction in
// IRPAUSE (ENDIR IRPAUSE) and clocks STARTUP with a bare "RUNTEST 49152 TCK",
// so the device reaches user mode only when those clocks run in Run-Test/Idle
// after the instruction was updated.
TEST(FpgaInstrument, QuartusSvfWithEndirIrpauseStartsTheDesign) {
    const fs::path file = fs::path(QUILLON_CORPUS_DIR) / "svf" / "quartus18_10cl025_sof_test_sfl.svf";
    if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
    sim::Options o;
    o.idcode = 0x020F30DD;
    Rig rig("ep4ce15", o);
    SvfCompiler compiler(rig.stream);
    ASSERT_EQ(compiler.SvfCompile(file, true), 0);
    StreamPlayer player(rig.stream, *rig.jtag);
    player.SetSleep([](std::uint32_t) {});
    EXPECT_FALSE(player.PlayStream()) << "CHECK_STATUS must see CONF_DONE";
    EXPECT_FALSE(rig.link->LinkFailed());
    const auto state = rig.simulator->Fpga();
    EXPECT_EQ(state.idcode, 0x020F30DDu);
    EXPECT_TRUE(state.configured);
    EXPECT_EQ(state.configurationBits.size(), 5748760u);
    EXPECT_TRUE(state.userMode) << "STARTUP never got its clocks in Run-Test/Idle";

    // The configuration vector as the file writes it: hex digits, rightmost bit first.
    const std::string text{std::istreambuf_iterator<char>(std::ifstream(file, std::ios::binary).rdbuf()), {}};
    const std::size_t at = text.find("SDR 5748760 TDI (");
    ASSERT_NE(at, std::string::npos);
    std::string hex;
    for (std::size_t i = at + 17; text[i] != ')'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i]))) hex += text[i];
    std::vector<std::uint8_t> expected(5748760 / 8);
    for (std::size_t j = 0; j < expected.size(); ++j) {
        const std::string two = hex.substr(hex.size() - 2 * j - 2, 2);
        expected[j] = static_cast<std::uint8_t>(std::stoul(two, nullptr, 16));
    }
    EXPECT_TRUE(state.configuration == expected) << "configuration differs from the file's bits";
}

TEST(FpgaInstrument, MismatchStopsThePlayAndLoopsRetry) {
    Rig rig("ep4ce15");
    // A wrong identification check stops at once: the scan after it never runs.
    EXPECT_TRUE(rig.Play("SIR 10 TDI(006);\nSDR 32 TDI(0) TDO(12345678);\nSIR 10 TDI(007);\n"));
    auto trace = rig.simulator->JtagTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "DR 32 00000000");

    // Inside a loop the body is tried the loop's count of times.
    const std::size_t before = rig.simulator->JtagTrace().size();
    EXPECT_TRUE(rig.Play("LOOP 3;\nSIR 10 TDI(006);\nSDR 32 TDI(0) TDO(12345678);\nENDLOOP;\n"));
    EXPECT_EQ(rig.simulator->JtagTrace().size() - before, 6u);

    // A check that holds ends the loop on its first pass, and the play goes on.
    const std::size_t before2 = rig.simulator->JtagTrace().size();
    EXPECT_FALSE(rig.Play("LOOP 3;\nSIR 10 TDI(006);\nSDR 32 TDI(0) TDO(020F20DD);\nENDLOOP;\nSIR 10 TDI(007);\n"));
    EXPECT_EQ(rig.simulator->JtagTrace().size() - before2, 3u);
}

TEST(FpgaInstrument, SilentInstrumentEndsThePlayAtTheFirstTimeOut) {
    Rig rig("ep4ce15");
    ASSERT_TRUE(rig.simulator->SetFault("no-reply"));
    const auto frames = rig.simulator->FramesReceived();
    std::string svf;
    for (int i = 0; i < 50; ++i) svf += "SIR 10 TDI(006);\n";
    EXPECT_TRUE(rig.Play(svf));
    EXPECT_TRUE(rig.link->LinkFailed());
    EXPECT_EQ(rig.simulator->FramesReceived() - frames, 1u) << "nothing is sent after the first silence";
}

// quillon-cli program and probe, as a teacher runs them.
TEST(FpgaInstrument, CommandLineProgramAndProbe) {
    const fs::path cli = fs::path(QUILLON_BUILD_DIR) / "bin" / "quillon-cli";
    if (!fs::exists(cli)) GTEST_SKIP() << "quillon-cli not built";
    Rig rig("ep4ce15");
    rig.link->CloseLink();
    const auto config = RandomBytes(sim::jtag::kEp4ce15ConfigurationBits / 8, 3);
    const fs::path svf = rig.files.path() / "cli.svf";
    Write(svf, Ep4ce15Svf(config));
    const std::string ports = rig.ports.path().string();

    auto probe = platform::RunProcess({cli.string(), "--ports-dir", ports, "probe"}, 20000);
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("IDCODE 0x020F20DD EP4CE15"), std::string::npos) << probe.output;

    auto program = platform::RunProcess({cli.string(), "--ports-dir", ports, "program", svf.string()}, 60000);
    EXPECT_EQ(program.exitCode, 0) << program.output;
    EXPECT_EQ(rig.simulator->Fpga().configuration, config);

    Write(svf, "SIR 10 TDI(006);\nSDR 32 TDI(0) TDO(1);\n");
    auto bad = platform::RunProcess({cli.string(), "--ports-dir", ports, "program", svf.string()}, 60000);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("编程错误"), std::string::npos) << bad.output;
}

// The offline commands: exact diagnostics and result codes, the stream file
// and its dump, and the BIN generator's refusal.
TEST(FpgaInstrument, CommandLineSvfTools) {
    const fs::path cli = fs::path(QUILLON_BUILD_DIR) / "bin" / "quillon-cli";
    if (!fs::exists(cli)) GTEST_SKIP() << "quillon-cli not built";
    testing::TempDir dir;
    const fs::path good = dir.path() / "good.svf", bad = dir.path() / "bad.svf", out = dir.path() / "s.bin";
    Write(good, "SIR 10 TDI(006);\nSDR 32 TDI(FFFFFFFF) TDO(020F20DD);\n");
    Write(bad, "SIR 8 TDI(11);\nBOGUS;\n");

    auto ok = platform::RunProcess({cli.string(), "svf", "compile", good.string(), "-o", out.string()}, 20000);
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, SvfCompileFiles(good).Stream);

    auto dump = platform::RunProcess({cli.string(), "svf", "dump", out.string()}, 20000);
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.output.find("TDO 4: DD 20 0F 02"), std::string::npos) << dump.output;

    auto failed =
        platform::RunProcess({cli.string(), "svf", "compile", good.string(), "--append", bad.string()}, 20000);
    EXPECT_EQ(failed.exitCode, 4);
    EXPECT_EQ(failed.output, "ERROR:  (Line 2) Invalid SVF command\n");

    auto missing = platform::RunProcess({cli.string(), "svf", "compile", (dir.path() / "none.svf").string()}, 20000);
    EXPECT_EQ(missing.exitCode, 2);

    auto refused =
        platform::RunProcess({cli.string(), "bin2svf", good.string(), (dir.path() / "x.svf").string()}, 20000);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("编程文件错: "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "x.svf"));
}

// quillon-cli program as a student reads it: one line per operation, a play
// that succeeded at its full count, and failures that say why.
TEST(FpgaInstrument, CommandLineProgressAndReasons) {
    const fs::path cli = fs::path(QUILLON_BUILD_DIR) / "bin" / "quillon-cli";
    if (!fs::exists(cli)) GTEST_SKIP() << "quillon-cli not built";
    Rig rig("ep4ce15");
    rig.link->CloseLink();
    const std::string ports = rig.ports.path().string();
    const auto config = RandomBytes(sim::jtag::kEp4ce15ConfigurationBits / 8, 4);
    const fs::path made = rig.files.path() / "made.svf", sof = rig.files.path() / "top.sof";
    Write(made, Ep4ce15Svf(config));
    Write(sof, "sof");
    // A converter standing in for quartus_cpf: copies the SVF to the file named last.
    const fs::path converter = rig.files.path() / "cpf";
    Write(converter, "#!/bin/sh\nfor last; do :; done\ncp '" + made.string() + "' \"$last\"\n");
    fs::permissions(converter, fs::perms::owner_all);

    auto ok = platform::RunProcess(
        {cli.string(), "--ports-dir", ports, "program", sof.string(), "--converter", converter.string()}, 60000);
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    // Each operation's progress is a whole line of its own (the first may open the output).
    EXPECT_NE(("\n" + ok.output).find("\n生成 SVF 编程文件 ...: 1 steps, 1 done\n编程 FPGA ...: 100 steps, 100 done\n"),
              std::string::npos)
        << ok.output;
    EXPECT_EQ(rig.simulator->Fpga().configuration, config);

    auto missing = platform::RunProcess(
        {cli.string(), "--ports-dir", ports, "program", sof.string(), "--converter", "quillon-no-such-converter"},
        60000);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("quillon-cli: 在搜索路径 (PATH) 中找不到转换程序 quillon-no-such-converter\n"
                                  "quillon-cli: SVF 格式转换错误：" +
                                  (rig.files.path() / "top.SVF").string() + "\n"),
              std::string::npos)
        << missing.output;

    const fs::path shortBin = rig.files.path() / "short.bin";
    Write(shortBin, std::string(1000, '\x11'));
    auto refused = platform::RunProcess(
        {cli.string(), "bin2svf", shortBin.string(), (rig.files.path() / "s.svf").string()}, 20000);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("quillon-cli: " + shortBin.string() +
                                  " holds 1000 bytes; a GW1NR9 configuration BIN holds exactly 258574 bytes\n"),
              std::string::npos)
        << refused.output;
}

}  // namespace
}  // namespace quillon::fpga
