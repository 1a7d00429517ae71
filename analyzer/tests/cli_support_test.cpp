#include "analyzer/cli_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "analyzer/wave_file.h"
#include "platform/temp_dir.h"

namespace quillon::analyzer {
namespace {

namespace fs = std::filesystem;

TEST(CliWgCompile, ListingOfASerialCharacter) {
    WgCliRequest r;
    r.length = "2m";
    r.baud = "9600";
    r.channels[1] = "R'A'";
    CliResult res = RunWgCompile(r);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    // Start bit, the bits of 41h, the stop bit, then the last level held to
    // the end of the wave (merged entries are not joined).
    EXPECT_EQ(res.out, "7\n00 10417\n02 10417\n00 52085\n02 10417\n00 10417\n02 10417\n02 95830\n");
}

TEST(CliWgCompile, ErrorsAndOptions) {
    WgCliRequest r;
    r.channels[3] = "H15N";
    CliResult res = RunWgCompile(r);
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_EQ(res.out, "WGPOD.3 错误: 不能用当前的时基表达\n");

    r.channels[3] = "R67";
    r.parity = "even";
    r.stop = "1.5";
    r.data = "7";
    r.baud = "1000000";
    r.length = "20u";
    res = RunWgCompile(r);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    // 1000 ns bits: start, 1100001 (7 bits of 43h), then bit 6, parity 1
    // (even) and 1.5 stop bits joined into one high step, then held.
    EXPECT_EQ(res.out, "5\n00 100\n08 200\n00 400\n08 350\n08 950\n");

    r.parity = "mark";
    EXPECT_EQ(RunWgCompile(r).exitCode, 2);
    r.parity.reset();
    r.channels[9] = "H";
    EXPECT_EQ(RunWgCompile(r).exitCode, 2);
}

TEST(CliExport, WaveFileToVcd) {
    quillon::platform::TempDir tmp("quillon-cli");
    const fs::path& dir = tmp.path();
    AnalyzerState s;
    s.table.records[0] = {1, 5};
    s.table.records[1] = {0, 5};
    s.table.RecordCount = 2;
    s.groups[0].channels[0].name = "CLK";
    ASSERT_TRUE(SaveWaveFile(dir / "a.LA", s));
    CliResult res = ExportWaveFileToVcd(dir / "a.LA", dir / "a.vcd");
    EXPECT_EQ(res.exitCode, 0) << res.out;
    std::ifstream in(dir / "a.vcd");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("$var wire 1 ! CLK $end"), std::string::npos);
    EXPECT_NE(text.find("#5\n0!\n#10\n"), std::string::npos);

    res = ExportWaveFileToVcd(dir / "missing.LA", dir / "b.vcd");
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "b.vcd"));

    // A damaged file whose durations would overflow the times is refused.
    s.table.records[0].duration = 6773413839565225984ull;
    s.table.records[1].duration = 6701356245527302701ull;
    ASSERT_TRUE(SaveWaveFile(dir / "huge.LA", s));
    res = ExportWaveFileToVcd(dir / "huge.LA", dir / "c.vcd");
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_EQ(res.out, LoadErrorText((dir / "huge.LA").string()) + "\n");
    EXPECT_FALSE(fs::exists(dir / "c.vcd"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::analyzer
