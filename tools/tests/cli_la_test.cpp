// quillon-cli's analyser commands, run as the program they are.
#include <gtest/gtest.h>

#include <fstream>

#include "analyzer/analyzer_state.h"
#include "analyzer/wave_file.h"
#include "platform/process.h"
#include "analyzer/wave_geometry.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "testing/sim_rig.h"
#include "tools/tests/cli_rig.h"

using namespace quillon;
using quillon::testing::SimRig;

namespace {

using cli_test::Cli;

TEST(CliWg, SquareWaveListing) {
    auto r = Cli({"wg", "compile", "--length", "10u", "--ch", "0=(H1UL1U)"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "10\n01 100\n00 100\n01 100\n00 100\n01 100\n00 100\n01 100\n00 100\n01 100\n00 100\n");
}

TEST(CliWg, SerialCharacterFramedAtTheGivenDefinition) {
    // 'A' = 41h at 9600 baud, 8N1: start, 1,0,0,0,0,0,1,0, stop; bit = 10417 ticks.
    auto r = Cli({"wg", "compile", "--length", "2m", "--ch", "2=R'A'"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string expect = "00 10417\n04 10417\n00 52085\n04 10417\n00 10417\n04 ";
    EXPECT_EQ(r.output.substr(r.output.find('\n') + 1, expect.size()), expect);

    // Even parity with two stop bits at 115200: 'A' has two ones → parity 0.
    auto p = Cli(
        {"wg", "compile", "--length", "1m", "--baud", "115200", "--parity", "even", "--stop", "2", "--ch", "0=R65"});
    ASSERT_EQ(p.exitCode, 0) << p.output;
    // bit = ⌈8680 / 10⌉ = 868 ticks: start, 1, five 0s, 1, the last 0 and the parity 0, then the stop level.
    std::string ep = "00 868\n01 868\n00 4340\n01 868\n00 1736\n01 ";
    EXPECT_EQ(p.output.substr(p.output.find('\n') + 1, ep.size()), ep);
}

TEST(CliWg, CompileErrorsAreTheGeneratorsTexts) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--length", "10m", "--ch", "3=X"}, "WGPOD.3 错误: 非法字符\n"},
        {{"--length", "10m", "--ch", "0=H15N"}, "WGPOD.0 错误: 不能用当前的时基表达\n"},
        {{"--length", "10m", "--ch", "1=((((((((((("}, "WGPOD.1 错误: () 太深\n"},
        {{"--length", "10m", "--ch", "1=)"}, "WGPOD.1 错误: 没有配对的 (\n"},
        {{"--length", "10m", "--ch", "5=R"}, "WGPOD.5 错误: 期望\"'\"\n"},
        {{"--length", "0"}, "错误: 波形长度 错误\n"},
        {{"--length", "12S"}, "错误: 波形长度 错误\n"},
        {{"--length", " "}, "错误: 波形长度超出范围\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"wg", "compile"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << c.out;
        EXPECT_EQ(r.output, c.out);
    }
    auto bad = Cli({"wg", "compile", "--length", "1m", "--ch", "9=H"});
    EXPECT_EQ(bad.exitCode, 2);
    auto parity = Cli({"wg", "compile", "--length", "1m", "--parity", "mark"});
    EXPECT_EQ(parity.exitCode, 2);
}

TEST(CliLa, ExportWritesAVcdAndRefusesABadFile) {
    quillon::testing::TempDir dir;
    analyzer::AnalyzerState s;
    analyzer::StartUp(s, analyzer::AnalyzerModeKind::LogicAnalyzer);
    s.table.records[0] = {0x01, 10};
    s.table.records[1] = {0x02, 20};
    s.table.RecordCount = 2;
    s.table.TotalTicks = 30;
    s.groups[0].channels[1].name = "TX";
    auto la = dir.path() / "C.LA";
    ASSERT_TRUE(analyzer::SaveWaveFile(la, s));
    auto vcd = dir.path() / "C.vcd";
    auto r = Cli({"la", "export", la.string(), "--vcd", vcd.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(vcd);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(" TX "), std::string::npos) << text;
    EXPECT_NE(text.find("#10"), std::string::npos) << text;

    auto missing = Cli({"la", "export", (dir.path() / "none.LA").string(), "--vcd", vcd.string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("读文件错"), std::string::npos);
}
TEST(CliLa, CaptureOfTheSimulatedInstrumentOnARisingEdge) {
    SimRig rig;
    ASSERT_TRUE(rig.started());
    auto la = rig.files() / "E.LA";
    auto vcd = rig.files() / "E.vcd";
    // Line 5 is the built-in 1 kHz clock; 100 samples after its rise.
    auto r = Cli({"--ports-dir", rig.portsDir().string(), "la", "capture", "--edge", "5=rise", "--position", "100",
                  "-o", la.string(), "--vcd", vcd.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 11), "triggered: ") << r.output;
    analyzer::AnalyzerState s;
    ASSERT_TRUE(analyzer::LoadWaveFile(la, s));
    EXPECT_EQ(s.config.EdgeMask, 0x20);
    EXPECT_EQ(s.config.PostTrigger, 100);
    ASSERT_GE(s.table.TriggerIndex, 1);
    EXPECT_EQ(s.table.TriggerIndex, s.table.RecordCount - 101);
    EXPECT_TRUE(s.table.records[std::size_t(s.table.TriggerIndex)].value & 0x20);
    EXPECT_FALSE(s.table.records[std::size_t(s.table.TriggerIndex - 1)].value & 0x20);
    EXPECT_TRUE(std::filesystem::exists(vcd));

    auto bad = Cli({"--ports-dir", rig.portsDir().string(), "la", "capture", "--edge", "9=up", "-o", la.string()});
    EXPECT_EQ(bad.exitCode, 2);
}

}  // namespace
