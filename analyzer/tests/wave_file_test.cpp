#include "analyzer/wave_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/temp_dir.h"

namespace quillon::analyzer {
namespace {

namespace fs = std::filesystem;

class WaveFileTest : public ::testing::Test {
protected:
    static std::vector<std::uint8_t> ReadAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteAll(const fs::path& p, const std::vector<std::uint8_t>& b) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }

    // A state that differs from the start-up one in every stored field.
    static AnalyzerState Sample() {
        AnalyzerState s;
        for (int i = 0; i < LaDepth; ++i) s.table.records[i] = {std::uint8_t(i * 7), std::uint64_t(i % 50) + 1};
        s.table.RecordCount = 700;
        s.table.TriggerIndex = 350;
        s.table.TotalTicks = SumDurations(s.table, 700);
        s.table.TriggerTicks = SumDurations(s.table, 350);
        s.table.MarkerM0Ticks = 1000;
        s.table.MarkerM1Ticks = 2000;
        s.groups[0].channels[3].name = "时钟";
        s.groups[0].AsBus = 1;
        s.groups[0].height = 25;
        s.groups[0].channels[6].colour = 0x123456;
        s.config = {0x3C, 0x05, 0x0C, 0x10, 0x1234, 0x0155, 0x30};
        s.ProbeSelect = 0x25;
        s.gen.channels[2].pattern = "(H1UL1U)";
        s.gen.channels[2].name = "CLK";
        s.gen.channels[2].flag = 1;
        s.gen.WgLoop = false;
        s.gen.WgAuto = true;
        s.gen.WgFlag80 = true;
        s.gen.WgLengthText = "5m";
        s.gen.serial = {"115200", 8680, 0, 2, 1};
        s.gen.WgControl = 0x8D;
        s.gen.WgParam = 0x11;
        s.gen.WgLastLow = 0x22;
        s.gen.WgBlocks = 0x03;
        s.gen.WgPosition = 4321;
        return s;
    }

    quillon::platform::TempDir tmp_{"quillon-la"};
    const fs::path& dir_ = tmp_.path();
};

TEST_F(WaveFileTest, RoundTripAndLayout) {
    AnalyzerState s = Sample();
    fs::path p = dir_ / "a.LA";
    ASSERT_TRUE(SaveWaveFile(p, s));
    auto bytes = ReadAll(p);
    ASSERT_EQ(bytes.size(), WaveFileSize);
    EXPECT_EQ(bytes[0], 18);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 19), std::string("TARN file for TV2\x1A"));
    EXPECT_EQ(bytes[256], 10);
    EXPECT_EQ(bytes[260 + 16 * 3], 4);  // "时钟" in code page 936: 4 bytes
    EXPECT_EQ(bytes[260 + 16 * 3 + 1], 0xCA);
    EXPECT_EQ(bytes[588], 0x3C);
    EXPECT_EQ(bytes[592], 0x34);
    EXPECT_EQ(bytes[596], 0x30);
    EXPECT_EQ(bytes[597], 0x25);
    EXPECT_EQ(bytes[598 + 16], 7);      // record 1's value
    EXPECT_EQ(bytes[598 + 16 + 8], 2);  // and its duration
    EXPECT_EQ(bytes[16982], 700 & 0xFF);
    EXPECT_EQ(bytes[16983], 700 >> 8);
    EXPECT_EQ(bytes[17030 + 272 * 2], 8);  // pattern length
    EXPECT_EQ(bytes[19207], 1);
    EXPECT_EQ(bytes[19209], 2);
    EXPECT_EQ(bytes[19728], 0x8D);
    EXPECT_EQ(bytes[19736], 4321 & 0xFF);
    EXPECT_TRUE(fs::directory_iterator(dir_) != fs::directory_iterator());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left

    AnalyzerState t;
    t.view = {16, 99, 300};
    ASSERT_TRUE(LoadWaveFile(p, t));
    EXPECT_EQ(EncodeWaveFile(t), bytes);  // every stored field came back
    EXPECT_EQ(t.groups[0].channels[3].name, "时钟");
    EXPECT_EQ(t.table.records[699].duration, 50u);
    EXPECT_EQ(t.gen.serial.SerialBitNs, 8680u);
    // The view is not part of the file.
    EXPECT_EQ(t.view.ViewZoom, 16u);
    EXPECT_EQ(t.view.ViewStart, 99u);
}

TEST_F(WaveFileTest, ForeignShortOrDamagedFilesChangeNothing) {
    AnalyzerState s = Sample();
    fs::path good = dir_ / "good.LA";
    ASSERT_TRUE(SaveWaveFile(good, s));
    auto bytes = ReadAll(good);

    std::vector<std::vector<std::uint8_t>> bad;
    auto foreign = bytes;
    foreign[0] = 0;  // another program's file
    bad.push_back(foreign);
    auto wrongText = bytes;
    wrongText[5] = 'X';
    bad.push_back(wrongText);
    bad.push_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));  // one byte short
    bad.push_back({});
    auto count = bytes;
    count[16982 + 7] = 0x80;  // negative record count
    bad.push_back(count);
    // Durations no instrument makes (more than a turn of the 19-bit stamp
    // counter) inside the recorded part: the sums would run past 64 bits.
    for (std::uint64_t huge : {0x80001ull, 0x5E0000000000ull, 0x5E00A3C8F1E2D3B4ull, ~0ull}) {
        for (std::size_t record : {0u, 699u}) {
            auto d = bytes;
            for (int k = 0; k < 8; ++k) d[598 + 16 * record + 8 + std::size_t(k)] = std::uint8_t(huge >> (8 * k));
            bad.push_back(d);
        }
    }

    for (std::size_t i = 0; i < bad.size(); ++i) {
        fs::path p = dir_ / ("bad" + std::to_string(i) + ".LA");
        WriteAll(p, bad[i]);
        AnalyzerState t;
        auto before = EncodeWaveFile(t);
        EXPECT_FALSE(LoadWaveFile(p, t)) << i;
        EXPECT_EQ(EncodeWaveFile(t), before) << i;
    }
    AnalyzerState t;
    EXPECT_FALSE(LoadWaveFile(dir_ / "missing.LA", t));
}

// The longest record the instrument makes loads, and so do any values in the
// records beyond the recorded count (they are never summed or shown).
TEST_F(WaveFileTest, RecordsUpToAStampTurnLoad) {
    AnalyzerState s = Sample();
    s.table.records[3].duration = MaxRecordTicks;
    s.table.records[800].duration = ~0ull;  // beyond RecordCount 700
    fs::path p = dir_ / "turn.LA";
    ASSERT_TRUE(SaveWaveFile(p, s));
    AnalyzerState t;
    ASSERT_TRUE(LoadWaveFile(p, t));
    EXPECT_EQ(t.table.records[3].duration, MaxRecordTicks);
    EXPECT_EQ(t.table.TotalTicks, SumDurations(s.table, 700));
}

TEST_F(WaveFileTest, FiveNanosecondRecordingKeepsItsTimeSpan) {
    AnalyzerState s;
    s.TickNs = 5;
    s.table.records[0] = {1, 10};
    s.table.records[1] = {0, 3};
    s.table.records[2] = {1, 1};
    s.table.RecordCount = 3;
    s.table.TotalTicks = 14;
    s.table.TriggerTicks = 10;
    s.table.MarkerM1Ticks = 13;
    fs::path p = dir_ / "five.LA";
    ASSERT_TRUE(SaveWaveFile(p, s));

    AnalyzerState t;
    ASSERT_TRUE(LoadWaveFile(p, t));
    EXPECT_EQ(t.TickNs, 10u);  // the tick of the recording does not replace ours
    EXPECT_EQ(t.table.records[0].duration, 5u);
    EXPECT_EQ(t.table.records[1].duration, 1u);
    EXPECT_EQ(t.table.records[2].duration, 1u);  // half of 1 is kept at 1
    EXPECT_EQ(t.table.TotalTicks, 7);
    EXPECT_EQ(t.table.TriggerTicks, 5);  // the trigger stays on its edge
    EXPECT_EQ(t.table.MarkerM1Ticks, 6);

    // Any other tick is taken unchanged.
    s.TickNs = 20;
    ASSERT_TRUE(SaveWaveFile(p, s));
    ASSERT_TRUE(LoadWaveFile(p, t));
    EXPECT_EQ(t.table.records[0].duration, 10u);
    EXPECT_EQ(t.table.TotalTicks, 14);
}

TEST_F(WaveFileTest, LongGeneratedTableComesBackAsItsStoredPart) {
    AnalyzerState s;
    for (auto& r : s.table.records) r = {1, 3};
    s.table.RecordCount = 2047;
    s.table.TotalTicks = 2047 * 3;
    fs::path p = dir_ / "long.LA";
    ASSERT_TRUE(SaveWaveFile(p, s));
    EXPECT_EQ(ReadAll(p)[16982], 2047 & 0xFF);  // saved with its count unchanged

    AnalyzerState t;
    ASSERT_TRUE(LoadWaveFile(p, t));
    EXPECT_EQ(t.table.RecordCount, 1024);
    EXPECT_EQ(t.table.TotalTicks, 1024 * 3);

    // A zero duration in a damaged file becomes one tick.
    auto bytes = ReadAll(p);
    std::fill_n(bytes.begin() + 598 + 16 * 5 + 8, 8, 0);
    WriteAll(p, bytes);
    ASSERT_TRUE(LoadWaveFile(p, t));
    EXPECT_EQ(t.table.records[5].duration, 1u);
    EXPECT_EQ(t.table.TotalTicks, 1023 * 3 + 1);
}

TEST_F(WaveFileTest, FailedSaveLeavesTheOldFile) {
    AnalyzerState s = Sample();
    EXPECT_FALSE(SaveWaveFile(dir_ / "no" / "such" / "dir.LA", s));
    fs::path p = dir_ / "keep.LA";
    ASSERT_TRUE(SaveWaveFile(p, s));
    auto before = ReadAll(p);
    // A directory in the way of the rename: the old file is untouched.
    fs::path blocked = dir_ / "blocked.LA";
    fs::create_directory(blocked);
    fs::create_directory(blocked / "x");
    EXPECT_FALSE(SaveWaveFile(blocked, s));
    EXPECT_EQ(ReadAll(p), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    EXPECT_EQ(OverwriteQuestion("/x/a.LA"), "文件已存在, 重写? /x/a.LA");
    EXPECT_EQ(LoadErrorText("/x/a.LA"), "读文件错:  /x/a.LA");
}

}  // namespace
}  // namespace quillon::analyzer
