#include "analyzer/generator.h"

#include <gtest/gtest.h>

#include "analyzer/analyzer_state.h"
#include "analyzer/wave_file.h"

namespace quillon::analyzer {
namespace {

// A window in generator mode with every channel low unless told otherwise.
struct Fixture {
    AnalyzerState s;
    WgDialogInput in;
    Fixture() {
        StartUp(s, AnalyzerModeKind::WaveGenerator);
        in.patterns.fill("L");
        in.lengthText = "10m";
    }
    bool Compile() { return WgCompile(s.gen, s.table, in, s.TickNs); }
    std::vector<CaptureRecord> Records() const {
        return {s.table.records.begin(), s.table.records.begin() + s.table.ValidCount()};
    }
};

TEST(Pattern, HighAloneFillsTheWaveLength) {
    Fixture f;
    f.in.patterns[0] = "H";
    ASSERT_TRUE(f.Compile()) << f.s.gen.error;
    EXPECT_EQ(f.s.gen.WgLength, 1000000u);
    // More than 0x7FFFF ticks without a change: cut into 0x80000-tick entries.
    std::vector<CaptureRecord> want = {{1, 0x80000}, {1, 1000000 - 0x80000}};
    EXPECT_EQ(f.Records(), want);
    EXPECT_EQ(f.s.table.TotalTicks, 1000000);
    EXPECT_EQ(f.s.gen.channels[0].pattern, "H");
}

TEST(Pattern, SquareWaveUpToTheStepLimit) {
    Fixture f;
    f.in.patterns[0] = "(H1UL1U)";
    ASSERT_TRUE(f.Compile()) << f.s.gen.error;
    EXPECT_EQ(f.s.gen.steps[0].size(), 2048u);
    EXPECT_EQ(f.s.table.RecordCount, 2047);  // the output reached 2048 entries
    for (int i = 0; i < 2047; ++i) {
        ASSERT_EQ(f.s.table.records[i].value, i % 2 == 0 ? 1 : 0) << i;
        ASSERT_EQ(f.s.table.records[i].duration, 100u) << i;  // 1 µs at 10 ns: 500 kHz
    }
    EXPECT_EQ(f.s.gen.WgLastLow, 0xFE);
    EXPECT_EQ(f.s.gen.WgBlocks, 7);
}

// Whether the compile had to leave out what the 2048-step memory could not
// hold, and the note the window shows for it.
TEST(Pattern, AWaveCutToFitTheMemoryIsNoted) {
    struct Case {
        const char* length;
        std::array<const char*, 2> patterns;  // channels 0 and 1
        bool cut;
    };
    const Case cases[] = {
        {"10m", {"(H1UL1U)", "L"}, true},              // one channel runs out of steps long before 10 ms
        {"1m", {"(H1UL1U)", "L"}, false},              // 1000 steps: all of it fits
        {"10m", {"(H1UL1U)3", "L"}, false},            // a finite repeat that ends early is not a cut
        {"10m", {"H", "L"}, false},                    // two entries for the whole length
        {"2m", {"(H1UL1U)", "(H1500NL1500N)"}, true},  // each channel fits, their merge does not
    };
    for (const Case& c : cases) {
        Fixture f;
        f.in.lengthText = c.length;
        f.in.patterns[0] = c.patterns[0];
        f.in.patterns[1] = c.patterns[1];
        ASSERT_TRUE(f.Compile()) << f.s.gen.error;
        std::string note = GeneratorCutNote(f.s.gen, f.s.table, f.s.TickNs);
        EXPECT_EQ(f.s.gen.cut, c.cut) << c.length << " " << c.patterns[0] << " " << c.patterns[1];
        EXPECT_EQ(note.empty(), !c.cut) << note;
    }
    Fixture f;
    f.in.patterns[0] = "(H1UL1U)";
    ASSERT_TRUE(f.Compile());
    EXPECT_EQ(GeneratorCutNote(f.s.gen, f.s.table, f.s.TickNs),
              "波形超出发生器的存储器: 只保留 2047 步, 2,047,000ns (要求 10,000,000ns)");
    // The next compile that fits clears it.
    f.in.lengthText = "1m";
    ASSERT_TRUE(f.Compile());
    EXPECT_FALSE(f.s.gen.cut);
}

TEST(Pattern, CountsAndNesting) {
    Fixture f;
    f.in.lengthText = "1m";
    f.in.patterns[0] = "(H1UL1U)3";
    f.in.patterns[1] = "( L 2 u (H1UL1U) 2 ) 2";  // blanks are skipped everywhere
    f.in.patterns[2] = "H 1 0 U L";
    ASSERT_TRUE(f.Compile()) << f.s.gen.error;
    EXPECT_EQ(f.s.gen.steps[0].size(), 6u);
    std::vector<Step> ch1 = {{0, 200}, {2, 100}, {0, 100}, {2, 100}, {0, 300}, {2, 100}, {0, 100}, {2, 100}, {0, 100}};
    EXPECT_EQ(f.s.gen.steps[1], ch1);  // equal neighbours joined
    EXPECT_EQ(f.s.gen.steps[2], (std::vector<Step>{{4, 1000}, {0, 99000}}));
}

TEST(Pattern, EmptyRepeatsEnd) {
    for (const char* text : {"()", "()5", "(())", "(()3)"}) {
        Fixture f;
        f.in.patterns[0] = text;
        EXPECT_TRUE(f.Compile()) << text;
        EXPECT_TRUE(f.s.gen.steps[0].empty()) << text;
    }
}

TEST(Pattern, ErrorTexts) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"H15N", "WGPOD.0 错误: 不能用当前的时基表达"},
        {"H12S", "WGPOD.0 错误: 周期太长"},
        {"H99999999999999999999999", "WGPOD.0 错误: 周期太长"},
        {"(((((((((((H)))))))))))", "WGPOD.0 错误: () 太深"},
        {"H1U)", "WGPOD.0 错误: 没有配对的 ("},
        {"RX", "WGPOD.0 错误: 期望\"'\""},
        {"R'AB", "WGPOD.0 错误: 期望\"'\""},
        {"R''", "WGPOD.0 错误: 非法字符"},
        {"H1U X", "WGPOD.0 错误: 非法字符"},
        {"12", "WGPOD.0 错误: 非法字符"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.in.patterns[0] = c.text;
        EXPECT_FALSE(f.Compile()) << c.text;
        EXPECT_EQ(f.s.gen.error, c.error) << c.text;
    }
    Fixture f;
    f.in.patterns[0] = "((((((((((H))))))))))";  // ten levels are allowed
    EXPECT_TRUE(f.Compile()) << f.s.gen.error;
    f.in.patterns[3] = "H1U?";
    f.Compile();
    EXPECT_EQ(f.s.gen.error, "WGPOD.3 错误: 非法字符");
}

TEST(Pattern, SerialCharacterFraming) {
    Fixture f;
    f.in.patterns[0] = "R'A'";
    ASSERT_TRUE(f.Compile()) << f.s.gen.error;
    const std::uint64_t b = 10417;  // ⌈104166 / 10⌉
    // Start bit, 41h least significant first (1,0,0,0,0,0,1,0), stop bit.
    std::vector<Step> want = {{0, b}, {1, b}, {0, 5 * b}, {1, b}, {0, b}, {1, b}};
    EXPECT_EQ(f.s.gen.steps[0], want);

    // Quoted characters keep their case; a number sends its low 8 bits.
    f.in.patterns[0] = "R'a'";
    f.Compile();
    std::vector<Step> lower = f.s.gen.steps[0];
    f.in.patterns[0] = "R353";  // 353 & 0xFF = 0x61 = 'a'
    f.Compile();
    EXPECT_EQ(f.s.gen.steps[0], lower);
    EXPECT_NE(lower, want);
}

TEST(Pattern, ParityDataAndStopBits) {
    Fixture f;
    const std::uint64_t b = 10417;
    f.in.patterns[0] = "R67";   // 43h: three ones
    f.s.gen.serial.parity = 1;  // even: the parity bit makes the ones even
    ASSERT_TRUE(f.Compile());
    std::vector<Step> even = {{0, b}, {1, 2 * b}, {0, 4 * b}, {1, b}, {0, b}, {1, 2 * b}};
    EXPECT_EQ(f.s.gen.steps[0], even);

    f.s.gen.serial.parity = 2;    // odd
    f.s.gen.serial.stopBits = 1;  // 1.5 stop bits
    ASSERT_TRUE(f.Compile());
    std::vector<Step> odd = {{0, b}, {1, 2 * b}, {0, 4 * b}, {1, b}, {0, 2 * b}, {1, b + 5209}};
    EXPECT_EQ(f.s.gen.steps[0], odd);

    f.s.gen.serial = SerialDefinition{};
    f.s.gen.serial.dataBits = 0;  // 7 bits
    f.s.gen.serial.stopBits = 2;
    f.s.gen.serial.SerialBitNs = 1000;  // 1 MBd
    f.in.patterns[0] = "R255";
    ASSERT_TRUE(f.Compile());
    EXPECT_EQ(f.s.gen.steps[0], (std::vector<Step>{{0, 100}, {1, 700 + 200}}));
}

TEST(Pattern, CopyAndKeepChannelsOfTheCurrentTable) {
    Fixture f;
    f.s.table.records[0] = {0x04, 10};
    f.s.table.records[1] = {0x00, 20};
    f.s.table.records[2] = {0x24, 30};
    f.s.table.RecordCount = 3;
    f.s.gen.channels[5].pattern = "old";
    f.in.patterns[5] = "wgpod.2";
    f.in.patterns[2] = "   ";  // blank: channel 2 stays as it is
    ASSERT_TRUE(f.Compile()) << f.s.gen.error;
    EXPECT_EQ(f.s.gen.steps[5], (std::vector<Step>{{0x20, 10}, {0, 20}, {0x20, 30}}));
    EXPECT_EQ(f.s.gen.steps[2], (std::vector<Step>{{0x04, 10}, {0, 20}, {0x04, 30}}));
    EXPECT_EQ(f.s.gen.channels[5].pattern, "old");  // a copy leaves the stored pattern
    std::vector<CaptureRecord> want = {{0x24, 10}, {0x00, 20}, {0x24, 30}};
    f.in.lengthText = "600n";
    f.in.patterns[5] = "WGPOD.2";
    f.in.patterns[2] = "";
    ASSERT_TRUE(f.Compile());
    EXPECT_EQ(f.Records(), want);
}

TEST(Pattern, CopyFromAChannelThatDoesNotExistIsRefused) {
    for (const char* text : {"WGPOD.9", "WGPOD.x", "WGPOD.", "a.WGPOD.1"}) {
        Fixture f;
        f.in.patterns[4] = text;
        EXPECT_FALSE(f.Compile()) << text;
        EXPECT_EQ(f.s.gen.error, "WGPOD.4 错误: 非法字符") << text;
    }
}

TEST(WaveLength, Errors) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"0", "错误: 波形长度 错误"},
        {"12S", "错误: 波形长度 错误"},
        {"", "错误: 波形长度超出范围"},
        {" \t", "错误: 波形长度超出范围"},
        {"15n", "错误: 不能用当前的时基表达"},
        {"abc", "错误: 波形长度 错误"},
        {"99999999999999999999s", "错误: 波形长度 错误"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.in.lengthText = c.text;
        EXPECT_FALSE(f.Compile()) << c.text;
        EXPECT_EQ(f.s.gen.error, c.error) << c.text;
        EXPECT_EQ(f.s.gen.WgLengthText, "10m") << c.text;  // the last good length stays
    }
    Fixture f;
    for (const char* ok : {"11s", "2u", "150", "3 M"}) {
        f.in.lengthText = ok;
        EXPECT_TRUE(f.Compile()) << ok;
        EXPECT_EQ(f.s.gen.WgLengthText, ok);
    }
    EXPECT_EQ(f.s.gen.WgLength, 300000u);
}

// Everything an apply may change: the file image of the state (table,
// patterns, generator settings) plus the compiled wave length and steps.
std::string Snapshot(const AnalyzerState& s) {
    auto image = EncodeWaveFile(s);
    std::string out(image.begin(), image.end());
    out += "|" + std::to_string(s.gen.WgLength) + "|" + std::to_string(s.table.RecordCount);
    for (const auto& ch : s.gen.steps) {
        for (const Step& st : ch) out += "," + std::to_string(st.value) + ":" + std::to_string(st.duration);
        out += ";";
    }
    return out;
}

// An apply that fails leaves the record table (here a capture) and the
// generator's settings as they were, so that correcting the typo and applying
// again still replays the capture.
TEST(WgCompile, AFailedApplyChangesNothing) {
    struct Case {
        const char* what;
        bool compiledBefore;  // a successful apply came first
        const char* length;
        const char* pattern7;
    };
    const Case cases[] = {
        {"wave-length typo on the first apply", false, "10 ms", ""},
        {"empty wave length on the first apply", false, " ", ""},
        {"pattern error on the first apply", false, "1m", "H2U L3U ?"},
        {"wave-length typo after an apply", true, "1x", ""},
        {"pattern error after an apply", true, "1m", "H2U L3U ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        StartUp(f.s, AnalyzerModeKind::LogicAnalyzer);  // a capture in the table, then generator mode
        for (int i = 0; i < 300; ++i) f.s.table.records[i] = {std::uint8_t(i & 0x81), std::uint64_t(10 + i % 7)};
        f.s.table.RecordCount = 300;
        f.s.table.TotalTicks = SumDurations(f.s.table, 300);
        f.s.AnalyzerMode = AnalyzerModeKind::WaveGenerator;
        f.in.patterns.fill("");  // keep every channel of the capture
        if (c.compiledBefore) {
            f.in.lengthText = "1m";
            f.in.patterns[1] = "H1UL";
            ASSERT_TRUE(f.Compile()) << f.s.gen.error;
            f.in.patterns[1] = "";
        }
        std::string before = Snapshot(f.s);
        Fixture untouched = f;  // what the retry must give: as if the failed apply never happened
        f.in.lengthText = c.length;
        f.in.patterns[7] = c.pattern7;
        f.in.loop = false;
        EXPECT_FALSE(f.Compile());
        EXPECT_FALSE(f.s.gen.error.empty());
        EXPECT_EQ(Snapshot(f.s), before);

        // The corrected apply works on what was there.
        for (Fixture* x : {&f, &untouched}) {
            x->in = f.in;
            x->in.lengthText = "1m";
            x->in.patterns[7] = "";
            ASSERT_TRUE(x->Compile()) << x->s.gen.error;
        }
        EXPECT_EQ(Snapshot(f.s), Snapshot(untouched.s));
        if (!c.compiledBefore) {
            EXPECT_EQ(f.Records().size(), 300u);  // the capture, replayed
        }
    }
}

// Nothing to merge: the table is empty and the set-up bytes never announce
// 0 - 1 (= 65536) steps.
TEST(Merge, AnEmptyTableKeepsTheSetupBytes) {
    Fixture f;
    f.s.table.RecordCount = 0;  // e.g. a capture stopped before anything was stored
    f.in.patterns.fill("");
    std::uint8_t lastLow = f.s.gen.WgLastLow, blocks = f.s.gen.WgBlocks;
    ASSERT_TRUE(f.Compile()) << f.s.gen.error;
    EXPECT_EQ(f.s.table.RecordCount, 0);
    EXPECT_EQ(f.s.table.TotalTicks, 0);
    EXPECT_EQ(f.s.gen.WgLastLow, lastLow);
    EXPECT_EQ(f.s.gen.WgBlocks, blocks);
    EXPECT_NE(WgSetupBytes(f.s.gen)[3], 0xFF);
}

// Serial text goes out in the box's code page: a Chinese character is its two
// GBK bytes, sent as two characters.
TEST(Pattern, QuotedTextIsSentAsGbkBytes) {
    struct Case {
        const char* quoted;
        const char* asNumbers;  // the same bytes as R numbers; empty: refused
    };
    const Case cases[] = {
        {"R'A'", "R65"},
        {"R'中'", "R214R208"},
        {"R'é'", "R168R166"},
        {"R'A中B'", "R65R214R208R66"},
        {"R'\xF0\x9F\x98\x80'", ""},  // an emoji: no GBK form
    };
    for (const Case& c : cases) {
        Fixture a;
        a.in.patterns[0] = c.quoted;
        if (*c.asNumbers == 0) {
            EXPECT_FALSE(a.Compile()) << c.quoted;
            EXPECT_EQ(a.s.gen.error, "WGPOD.0 错误: 非法字符");
            continue;
        }
        ASSERT_TRUE(a.Compile()) << c.quoted << ": " << a.s.gen.error;
        Fixture b;
        b.in.patterns[0] = c.asNumbers;
        ASSERT_TRUE(b.Compile()) << b.s.gen.error;
        EXPECT_EQ(a.s.gen.steps[0], b.s.gen.steps[0]) << c.quoted;
    }
}

TEST(Merge, ShortestStepFirstAndControlBytes) {
    Fixture f;
    f.in.lengthText = "5u";
    f.in.patterns[0] = "H3UL";
    f.in.patterns[1] = "L1UH";
    f.s.gen.WgFlag80 = true;
    ASSERT_TRUE(f.Compile());
    std::vector<CaptureRecord> want = {{0x01, 100}, {0x03, 200}, {0x02, 200}};
    EXPECT_EQ(f.Records(), want);
    EXPECT_EQ(f.s.gen.WgControl, 0x01 | 0x04 | 0x80);
    EXPECT_EQ(f.s.gen.WgLastLow, 2);
    EXPECT_EQ(f.s.gen.WgBlocks, 0);
    auto setup = WgSetupBytes(f.s.gen);
    EXPECT_EQ(setup, (std::array<std::uint8_t, 4>{0x85, 255, 2, 0}));

    auto packed = WgPackTable(f.s.table);
    ASSERT_EQ(packed.size(), 8192u);
    EXPECT_EQ(packed[4], 0x03);
    EXPECT_EQ(packed[5], 199);
    EXPECT_EQ(packed[6], 0);

    // Position: value 03 output with 50 ticks left, reported at index 2.
    EXPECT_EQ(WgPositionFromReply(f.s.table, 0x03, 50, 2), 250);
    EXPECT_EQ(WgPositionFromReply(f.s.table, 0x01, 50, 2), 50);
    EXPECT_EQ(WgPositionFromReply(f.s.table, 0x02, 50, 0), 450);  // backwards with wrap
    EXPECT_EQ(WgPositionFromReply(f.s.table, 0x02, 50, 2047), 450);
}

TEST(Generator, DefaultsButtonsAndStatus) {
    Generator g;
    g.channels[3].pattern = "H";
    WgDefaults(g);
    EXPECT_EQ(g.channels[3].pattern, "");
    EXPECT_EQ(g.channels[3].name, "WGPOD.3");
    EXPECT_EQ(g.channels[0].colour, colour::Red);
    EXPECT_EQ(g.WgLengthText, "10m");
    EXPECT_TRUE(g.WgLoop);
    EXPECT_EQ(GeneratorRunButtons(g, 0x02), (RunButtons{false, true}));
    EXPECT_EQ(GeneratorRunButtons(g, 0x00), (RunButtons{true, false}));
    g.WgAuto = true;
    EXPECT_EQ(GeneratorRunButtons(g, 0x02), (RunButtons{false, false}));
    RecordTable t;
    t.TotalTicks = 100000;
    g.WgPosition = 1234;
    EXPECT_EQ(GeneratorStatusTexts(g, t, 10).sCOND, "C:12,340ns");
    EXPECT_EQ(GeneratorStatusTexts(g, t, 10).sDELAY, "D:1,000,000ns");
}

TEST(SerialDialog, FillAndApply) {
    SerialDefinition d;
    d.parity = 7;
    SerialDialogFields f = SerialDialogFill(d);
    EXPECT_EQ(f.parity, "无校验");
    EXPECT_EQ(f.data, "8 个数据位");
    EXPECT_EQ(f.baud, "9600");

    f.baud = "  115200";
    f.parity = "偶校验";
    f.stop = "2 个停止位";
    EXPECT_EQ(SerialDialogApply(d, f), std::nullopt);
    EXPECT_EQ(d.SerialBitNs, 8680u);
    EXPECT_EQ(d.SerialBaudText, "  115200");
    EXPECT_EQ(d.parity, 1);
    EXPECT_EQ(d.stopBits, 2);

    f.baud = "0";
    EXPECT_EQ(SerialDialogApply(d, f), std::nullopt);
    EXPECT_EQ(d.SerialBitNs, 104166u);

    f.baud = "fast";
    f.data = "7 个数据位";
    f.parity = "some";
    EXPECT_EQ(SerialDialogApply(d, f), "错误: 波特率");
    EXPECT_EQ(d.dataBits, 0);  // a field that matched is stored anyway
    f.baud = "300";
    EXPECT_EQ(SerialDialogApply(d, f), "错误: 校验位");
}

}  // namespace
}  // namespace quillon::analyzer
