#include "workbench/fpga/svf_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/temp_dir.h"
#include "workbench/fpga/tests/test_util.h"

namespace quillon::fpga {
namespace {

using test::Bytes;
using test::Concat;

struct Compiled {
    int result;
    std::vector<std::string> diags;
    std::vector<std::uint8_t> stream;
};

Compiled Compile(std::string_view text) {
    CommandStream s;
    SvfCompiler c(s);
    const int r = c.SvfCompileText(text, true);
    return {r, c.DiagnosticList(), s.Bytes()};
}

// A private folder of SVF files for the compiler to read.
class SvfFolder {
public:
    std::filesystem::path Write(const std::string& name, std::string_view text) const {
        const auto p = dir_.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    platform::TempDir dir_{"quillon-fpga"};
};

// Stream bytes of an 8-bit IDLE -> IDLE scan of one data byte.
std::vector<std::uint8_t> DrScan8(std::uint8_t tdi) {
    return Bytes({10, 16, 9, 0, 7, 13, 0, 1, tdi, 12, 0x19, 11, 0x5D, 7});
}

TEST(SvfCompilerTest, CommentsAndBlankLinesGiveTheEndMarkAlone) {
    const auto c = Compile("! a comment\r\n\r\n// another one\n   \t\n");
    EXPECT_EQ(c.result, 0);
    EXPECT_TRUE(c.diags.empty());
    EXPECT_EQ(c.stream, Bytes({0}));
}

TEST(SvfCompilerTest, FrequencyCases) {
    struct Case {
        const char* text;
        int result;
        std::vector<std::uint8_t> stream;
        std::vector<std::string> diags;
    } cases[] = {
        {"FREQUENCY 7E6 HZ;", 0, Bytes({2, 0, 3, 0}), {"WARNING:  (Line 1) \"FREQUENCY\" adjust to  7500000.000HZ"}},
        {"FREQUENCY 2E7 HZ;", 0, Bytes({2, 0, 2, 0}), {}},
        {"FREQUENCY 1.20E+07 HZ;", 0, Bytes({2, 0, 2, 0}), {}},
        {"FREQUENCY;", 0, Bytes({2, 0, 59, 0}), {}},
        {"frequency 1e6 hz;", 0, Bytes({2, 0, 29, 0}), {}},
        {"FREQUENCY 9.00e+005 HZ;",
         0,
         Bytes({2, 0, 32, 0}),
         {"WARNING:  (Line 1) \"FREQUENCY\" adjust to   909090.909HZ"}},
        {"FREQUENCY 999 HZ;", 4, {}, {"ERROR:  (Line 1) \"FREQUENCY\" must between 1K .. 10M"}},
        {"FREQUENCY 1E6 TCK;", 4, {}, {"ERROR:  (Line 1) \"HZ\" expected"}},
        {"FREQUENCY 1000.5 HZ;", 4, {}, {"ERROR:  (Line 1) \"Unsigned decimal integer\" expected"}},
        {"FREQUENCY 1E6 HZ", 4, {}, {"ERROR:  (Line 1) \";\" expected"}},
    };
    for (const auto& k : cases) {
        const auto c = Compile(k.text);
        EXPECT_EQ(c.result, k.result) << k.text;
        EXPECT_EQ(c.diags, k.diags) << k.text;
        if (k.result == 0) {
            EXPECT_EQ(c.stream, k.stream) << k.text;
        }
    }
}

TEST(SvfCompilerTest, FrequencyDrivesTheExecutionTimeouts) {
    // 1000 clocks take 2000 µs at 500 kHz but 1 s at 1 kHz.
    const auto c = Compile("RUNTEST 1000 TCK;\nFREQUENCY 1000 HZ;\nRUNTEST 1000 TCK;");
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.stream, Bytes({9, 0x03, 0xE7, 11, 0x80, 7, 2, 0x75, 0x2F, 9, 0x03, 0xE7, 11, 0x80, 8, 0x04, 0x4C, 0}));
}

TEST(SvfCompilerTest, ScanRecordsReuseAndMergeVectors) {
    EXPECT_EQ(Compile("SDR 8 TDI(A5);").stream, Concat({DrScan8(0xA5), Bytes({0})}));
    EXPECT_EQ(Compile("SDR 8 TDI(A5);\nSDR 8;").stream, Concat({DrScan8(0xA5), DrScan8(0xA5), Bytes({0})}));
    // Surplus digits on the left are dropped; missing ones are zero.
    EXPECT_EQ(Compile("sdr 8 tdi(1ff);").stream, Concat({DrScan8(0xFF), Bytes({0})}));
    const auto twelve = Compile("SDR 12 TDI(5);");
    EXPECT_EQ(std::vector<std::uint8_t>(twelve.stream.begin() + 5, twelve.stream.begin() + 10),
              Bytes({13, 0, 2, 0x05, 0x00}));
    const auto surplus = Compile("SDR 12 TDI(9FABCD);\nSDR 16 TDI(ABC);");
    EXPECT_EQ(std::vector<std::uint8_t>(surplus.stream.begin() + 8, surplus.stream.begin() + 10), Bytes({0xCD, 0xAB}));
    EXPECT_EQ(std::vector<std::uint8_t>(surplus.stream.begin() + 23, surplus.stream.begin() + 25), Bytes({0xBC, 0x0A}));
    // Separators and line ends inside a vector are skipped.
    EXPECT_EQ(Compile("SDR 16 TDI(12 \r\n 3_4);").stream[8], 0x34);
    // "()" is an all-zero vector and does not swallow what follows.
    EXPECT_EQ(Compile("SDR 8 TDI();SDR 8 TDI(A5);").stream, Concat({DrScan8(0x00), DrScan8(0xA5), Bytes({0})}));

    const auto noTdi = Compile("SDR 8;");
    EXPECT_EQ(noTdi.result, 4);
    EXPECT_EQ(noTdi.diags, std::vector<std::string>{"ERROR:  (Line 1) \"TDI\" expected"});
    EXPECT_EQ(Compile("SDR 8 TDI(A5);\nSDR 16;").result, 4);

    // Comparison: TDO alone compares whole bytes, TDO with MASK under the mask;
    // a later scan without TDO compares nothing.
    const auto cmp = Compile("SDR 8 TDI(00) TDO(A5);\nSDR 8 TDI(00) TDO(A5) MASK(0F);\nSDR 8;");
    EXPECT_EQ(cmp.stream,
              Concat({DrScan8(0), Bytes({14, 0, 1, 0xA5}), DrScan8(0), Bytes({15, 0, 1, 0x0F, 0xA5}), DrScan8(0),
                      Bytes({0})}));
    // A zero length clears the record and writes nothing.
    const auto zero = Compile("SIR 0;\nSDR 8 TDI(01);\nSDR 0;\nSDR 8;");
    EXPECT_EQ(zero.result, 4);
    EXPECT_EQ(zero.stream, DrScan8(0x01));
}

TEST(SvfCompilerTest, ScansFollowTheEndStates) {
    // ENDIR IRPAUSE: IDLE -> IRSHIFT "0011", IRSHIFT -> IRPAUSE "01".
    const auto c = Compile("ENDIR IRPAUSE;\nSIR 10 TDI(3FF);\nSDR 8 TDI(01);");
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.stream,
              Bytes({10, 16, 9, 0, 9, 13, 0, 2, 0xFF, 0x03, 12, 0x13, 11, 0x65, 7,
                     // IRPAUSE -> DRSHIFT "00111", back to IDLE "011"
                     10, 16, 9, 0, 7, 13, 0, 1, 0x01, 12, 0x67, 11, 0x6F, 7, 0}));
}

TEST(SvfCompilerTest, HeaderAndTrailerAreShiftedAroundTheScan) {
    // Header bits first (lowest), then the instruction, then the trailer.
    const auto c = Compile("HIR 2 TDI(3);\nTIR 1 TDI(0);\nSIR 8 TDI(A5);\nHIR 0;\nTIR 0;\nSIR 8 TDI(A5);");
    ASSERT_EQ(c.result, 0) << (c.diags.empty() ? "" : c.diags[0]);
    EXPECT_EQ(c.stream, Bytes({10, 16, 9, 0, 10, 13, 0, 2, 0x97, 0x02, 12,   0x33, 11,   0x66, 7,
                               10, 16, 9, 0, 7,  13, 0, 1, 0xA5, 12,   0x33, 11,   0x66, 7,    0}));
    // A header with an expected value is compared; the statement's own bits
    // without TDO are masked out.
    const auto d = Compile("HDR 4 TDI(0) TDO(A);\nSDR 4 TDI(F);");
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(d.stream.end() - 6, d.stream.end()), Bytes({15, 0, 1, 0x0F, 0x0A, 0}));
}

TEST(SvfCompilerTest, StateWalksThroughEveryNamedState) {
    const auto c = Compile("STATE RESET IDLE DRPAUSE;\nSTATE IRPAUSE;");
    ASSERT_EQ(c.result, 0);
    // IDLE->RESET 111, RESET->IDLE 0, IDLE->DRPAUSE 0101: "0101" "0" "111", 8 values.
    // DRPAUSE->IRPAUSE "0101111", 7 values.
    EXPECT_EQ(c.stream, Bytes({12, 0x57, 11, 0x7F, 7, 12, 0x2F, 11, 0x7E, 7, 0}));
}

TEST(SvfCompilerTest, RuntestTiming) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> stream;
    } cases[] = {
        {"RUNTEST IDLE 1E-3 SEC;", Bytes({9, 0x01, 0xF3, 11, 0x80, 7, 0})},
        {"RUNTEST IDLE 1E-3 SEC MAXIMUM 1E-4 SEC;", Bytes({9, 0x00, 0x31, 11, 0x80, 7, 0})},
        {"RUNTEST 50021E-6 SEC;", Bytes({9, 0x61, 0xB1, 11, 0x80, 8, 0x00, 150, 0})},  // 25010 clocks
        {"RUNTEST 100 TCK 1 SEC;", Bytes({9, 0xFF, 0xFF, 3, 0, 0,    0,    7,  11,   0x80, 8, 0x00, 0xE7, 16,
                                          0, 0,    0,    8, 9, 0xA1, 0x1F, 11, 0x80, 8,    0, 182,  0})},
        {"RUNTEST 10 TCK MAXIMUM 1 SEC;", Bytes({9, 0, 9, 11, 0x80, 7, 0})},
        // A run state moves there and back to the end state.
        {"RUNTEST DRPAUSE 2 SCK ENDSTATE IDLE;",
         Bytes({12, 0x05, 11, 0x7B, 7, 9, 0, 1, 11, 0x80, 7, 12, 0x03, 11, 0x7A, 7, 0})},
        {"RUNTEST 0 TCK;", Bytes({0})},
    };
    for (const auto& k : cases) {
        const auto c = Compile(k.text);
        EXPECT_EQ(c.result, 0) << k.text << (c.diags.empty() ? "" : c.diags[0]);
        EXPECT_EQ(c.stream, k.stream) << k.text;
    }
}

// The clocks of a RUNTEST always run in its run state: the one it names, else
// the one of the RUNTEST before (IDLE at first). The end state is the named
// one, else the run state when one is named, else the one before.
TEST(SvfCompilerTest, RuntestMovesToItsRunStateBeforeTheClocks) {
    // Paths: IRPAUSE/DRPAUSE -> IDLE "011", IDLE -> DRPAUSE "0101",
    // IDLE -> IRPAUSE "01011", IRPAUSE -> DRPAUSE "010111".
    const auto toIdle = Bytes({12, 0x03, 11, 0x7A, 7});
    const auto idleToDrpause = Bytes({12, 0x05, 11, 0x7B, 7});
    const auto idleToIrpause = Bytes({12, 0x0B, 11, 0x7C, 7});
    const auto irpauseToDrpause = Bytes({12, 0x17, 11, 0x7D, 7});
    auto clocks = [](int n) { return Bytes({9, 0, n - 1, 11, 0x80, 7}); };
    struct Case {
        const char* text;
        std::vector<std::uint8_t> stream;
    } cases[] = {
        // As Quartus writes STARTUP: the instruction waits in IRPAUSE and must
        // pass IRUPDATE on the way to IDLE before its clocks.
        {"ENDIR IRPAUSE;\nSIR 10 TDI(003);\nRUNTEST 50 TCK;",
         Concat(
             {Bytes({10, 16, 9, 0, 9, 13, 0, 2, 0x03, 0x00, 12, 0x13, 11, 0x65, 7}), toIdle, clocks(50), Bytes({0})})},
        // A named run state and end state are remembered for the next RUNTEST.
        {"RUNTEST DRPAUSE 2 TCK ENDSTATE IDLE;\nRUNTEST 3 TCK;",
         Concat({idleToDrpause, clocks(2), toIdle, idleToDrpause, clocks(3), toIdle, Bytes({0})})},
        // Without ENDSTATE the TAP stays in the named run state.
        {"RUNTEST IRPAUSE 2 TCK;\nRUNTEST 2 TCK;", Concat({idleToIrpause, clocks(2), clocks(2), Bytes({0})})},
        // ENDSTATE alone: clocks in IDLE, then the end state, kept for later.
        {"RUNTEST 2 TCK ENDSTATE DRPAUSE;\nRUNTEST 2 TCK;",
         Concat({clocks(2), idleToDrpause, toIdle, clocks(2), idleToDrpause, Bytes({0})})},
        // A newly named run state is also the new end state.
        {"RUNTEST IRPAUSE 2 TCK ENDSTATE DRPAUSE;\nRUNTEST IDLE 2 TCK;",
         Concat({idleToIrpause, clocks(2), irpauseToDrpause, toIdle, clocks(2), Bytes({0})})},
        // No clocks still leaves the TAP in the end state.
        {"STATE DRPAUSE;\nRUNTEST 0 TCK;", Concat({idleToDrpause, toIdle, Bytes({0})})},
    };
    for (const auto& k : cases) {
        const auto c = Compile(k.text);
        EXPECT_EQ(c.result, 0) << k.text << (c.diags.empty() ? "" : c.diags[0]);
        EXPECT_EQ(c.stream, k.stream) << k.text;
    }
}

TEST(SvfCompilerTest, SmallStatementsAndTheirOperands) {
    const auto c = Compile(
        "TRST OFF; TRST absent;\nPIO (HLX);\nPIOMAP (IN A OUT B INOUT C);\n"
        "WAIT; WAIT 100; WAIT 70000;\n_PRINT_ _ERASE_; _PRINT_ _IDCODE_;\n"
        "LOOP 3; SDR 8 TDI(01); ENDLOOP;");
    ASSERT_EQ(c.result, 0) << (c.diags.empty() ? "" : c.diags[0]);
    EXPECT_EQ(
        c.stream,
        Concat({Bytes({6,    1,    6,  3,    5,    'Z', 'Z', 'Z', 'Z', 'Z',  'H', 'L', 'X', 32, 0, 1, 32, 0, 100, 32,
                       0xFF, 0xFF, 32, 0x11, 0x71, 1,   0,   0,   0,   0x20, 1,   0,   2,   0,  0, 3, 0,  0, 0,   3}),
                DrScan8(0x01), Bytes({4, 0, 0, 0, 40, 0})}));
}

// A wait is a 32-bit number of milliseconds: an absurd one is held there and
// written as a bounded run of the longest pauses.
TEST(SvfCompilerTest, HugeWaitsAreHeldAtTheLongestTime) {
    for (const char* text : {"WAIT 4294967295;", "WAIT 99999999999999;", "WAIT 99999999999999999999999;"}) {
        const auto c = Compile(text);
        ASSERT_EQ(c.result, 0) << text;
        std::uint64_t total = 0;
        std::size_t pauses = 0;
        for (std::size_t i = 0; i + 2 < c.stream.size() && c.stream[i] == 32; i += 3, ++pauses)
            total += std::uint64_t(c.stream[i + 1]) << 8 | c.stream[i + 2];
        EXPECT_EQ(total, 4294967295ull) << text;
        EXPECT_EQ(pauses, 65537u) << text;  // 65537 pauses of 65535 ms
    }
}

TEST(SvfCompilerTest, ErrorsAndTheirLines) {
    struct Case {
        const char* text;
        int result;
        const char* diag;
    } cases[] = {
        {"FOO;", 4, "ERROR:  (Line 1) Invalid SVF command"},
        {";", 4, "ERROR:  (Line 1) Invalid SVF command"},
        {"TDI (00);", 4, "ERROR:  (Line 1) Invalid SVF command"},
        {"\n\n/ x", 4, "ERROR:  (Line 3) Syntax error"},
        {"SDR 8 TDI($);\nSDR 8 $;", 4, "ERROR:  (Line 2) Invalid character"},
        {"TRST OFF\nSIR 8 TDI(00);", 4, "ERROR:  (Line 2) \";\" expected"},
        {"SDR 8 TDI(A5)\nSIR 8 TDI(00);", 4, "ERROR:  (Line 2) \"TDI, TDO, MASK, SMASK\" expected"},
        // The error at the end of the file counts the line it happened on.
        {"SDR 8 TDI(A5)\n", 4, "ERROR:  (Line 1) \"TDI, TDO, MASK, SMASK\" expected"},
        {"SDR 16 TDI(00\n00);\n\nFOO;", 4, "ERROR:  (Line 4) Invalid SVF command"},
        {"SDR 8 TDI(00) TDI(01);", 4, "ERROR:  (Line 1) Duplicate define"},
        {"SDR X;", 4, "ERROR:  (Line 1) \"LENGTH\" expected"},
        {"SDR 8 TDI 00;", 4, "ERROR:  (Line 1) \"(\" expected"},
        {"SDR 8 TDI(00;", 4, "ERROR:  (Line 1) \")\" expected"},
        {"ENDDR DRSHIFT;", 4, "ERROR:  (Line 1) \"STABLE STATE\" expected"},
        {"RUNTEST IRSHIFT 10 TCK;", 4, "ERROR:  (Line 1) \"STABLE STATE\" expected"},
        {"STATE;", 4, "ERROR:  (Line 1) \"STATE\" expected"},
        {"TRST MAYBE;", 4, "ERROR:  (Line 1) \"ON, OFF, Z, ABSENT\" expected"},
        {"PIO HLX;", 4, "ERROR:  (Line 1) \"(\" expected"},
        {"PIO (HL;X);", 4, "ERROR:  (Line 1) \")\" expected"},
        {"PIOMAP (UP A);", 4, "ERROR:  (Line 1) \"IN, OUT, INOUT\" expected"},
        {"RUNTEST 10 FOO;", 4, "ERROR:  (Line 1) \"TCK, SCK, SEC\" expected"},
        {"RUNTEST 10 TCK MAXIMUM;", 4, "ERROR:  (Line 1) \"TIME\" expected"},
        {"RUNTEST 10 TCK MAXIMUM 1 TCK;", 4, "ERROR:  (Line 1) \"SEC\" expected"},
        {"RUNTEST 10 TCK 10 TCK 10 TCK;", 4, "ERROR:  (Line 1) Syntax error"},
        {"RUNTEST 1.5 TCK;", 4, "ERROR:  (Line 1) \"Unsigned decimal integer\" expected"},
        {"RUNTEST 1E-7 SEC;", 4, "ERROR:  (Line 1) \"Unsigned decimal integer\" expected"},
        {"_PRINT_ FOO;", 4, "ERROR:  (Line 1) \"PRINT STATE\" expected"},
        {"LOOP X;", 4, "ERROR:  (Line 1) \"LOOP COUNTER\" expected"},
        {"LOOP 2;\nLOOP 2;", 4, "ERROR:  (Line 2) \"LOOP\" can not in LOOP"},
        {"ENDLOOP;", 4, "ERROR:  (Line 1) No \"LOOP\" found"},
        // Limits of this implementation, refused rather than cut or misplayed.
        {"LOOP 2;\nSDR 8 TDI(0);\n", 4, "ERROR:  (Line 2) \"ENDLOOP\" expected"},
        {"LOOP 2;\nRUNTEST 65537 TCK;\nENDLOOP;", 4, "ERROR:  (Line 2) \"RUNTEST\" over 65536 TCK can not in LOOP"},
        {"SDR 134217729 TDI(0);", 4, "ERROR:  (Line 1) \"LENGTH\" over 134217728 bits"},
        {"PIOMAP (IN A IN B IN C IN D IN E IN F IN G IN H IN I);", 4, "ERROR:  (Line 1) \"PIOMAP\" over 8 entries"},
    };
    for (const auto& k : cases) {
        const auto c = Compile(k.text);
        EXPECT_EQ(c.result, k.result) << k.text;
        EXPECT_EQ(c.diags, std::vector<std::string>{k.diag}) << k.text;
    }
    EXPECT_EQ(Compile("LOOP 2;\nRUNTEST 65536 TCK;\nENDLOOP;").result, 0);
    EXPECT_EQ(Compile("PIOMAP (IN A IN B IN C IN D IN E IN F IN G IN H);").result, 0);

    std::string longState = "STATE";
    for (int i = 0; i < 64; ++i) longState += " RESET IDLE";  // 4 values a round: 256
    EXPECT_EQ(Compile(longState + ";").diags, std::vector<std::string>{"ERROR:  (Line 1) \"STATE\" path over 255 TCK"});
    longState.resize(longState.size() - std::string(" RESET IDLE").size());
    longState += " RESET";
    EXPECT_EQ(Compile(longState + ";").result, 0);
}

TEST(SvfCompilerTest, CodeBeforeAnErrorStaysInTheStream) {
    const auto c = Compile("TRST ON;\nSDR 8 TDI(A5);\nBOGUS;");
    EXPECT_EQ(c.result, 4);
    EXPECT_EQ(c.stream, Concat({Bytes({6, 0}), DrScan8(0xA5)}));
}

TEST(SvfCompilerTest, AFullStreamStopsTheCompileWithResult5) {
    std::string text;
    for (int i = 0; i < 1300; ++i) text += "SDR 65536 TDI(0);\n";
    const auto c = Compile(text);
    EXPECT_EQ(c.result, 5);
    ASSERT_EQ(c.diags.size(), 1u);
    EXPECT_EQ(c.diags[0].rfind("ERROR:  (Line ", 0), 0u);
    EXPECT_NE(c.diags[0].find(") SVF file to large"), std::string::npos);
    EXPECT_EQ(c.stream.size(), kStreamLimit);
}

TEST(SvfCompilerTest, DiagnosticListKeepsAtMost255Lines) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "FREQUENCY 7E6 HZ;\n";
    text += "BAD;";
    const auto c = Compile(text);
    ASSERT_EQ(c.diags.size(), 255u);
    EXPECT_EQ(c.diags[253], "WARNING:  (Line 254) \"FREQUENCY\" adjust to  7500000.000HZ");
    EXPECT_EQ(c.diags[254], "ERROR:  (Line 301) Invalid SVF command");
}

TEST(SvfCompilerTest, IdentityCheckFollowsTheEndMark) {
    const auto c = Compile("_IDCODE_ 10 TDI(006) TDO(020F20DD) MASK(0FFFFFFF);\nSDR 8 TDI(01);");
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.stream,
              Concat({DrScan8(0x01), Bytes({0}), Bytes({10, 16, 9, 0, 9, 13, 0, 2, 0x06, 0x00, 12, 0x33, 11, 0x66, 7}),
                      Bytes({10, 16, 9, 0, 31, 13, 0, 4, 0, 0, 0, 0, 12, 0x19, 11, 0x5D, 7}),
                      Bytes({15, 0, 4, 0xFF, 0xDD, 0xFF, 0x20, 0xFF, 0x0F, 0x0F, 0x02}), Bytes({0})}));
}

TEST(SvfCompilerTest, FilesAppendAndReportReadErrors) {
    SvfFolder dir;
    const auto a = dir.Write("A.SVF", "TRST OFF;\n");
    const auto b = dir.Write("B.SVF", "SDR 8 TDI(A5);\r\n");
    const auto withId = dir.Write("ID.SVF", "_IDCODE_ 8 TDI(01) TDO(12345678);\nTRST ON;\n");

    CommandStream s;
    SvfCompiler c(s);
    EXPECT_EQ(c.SvfCompile(a, true), 0);
    EXPECT_EQ(c.SvfCompile(b, false), 0);
    EXPECT_EQ(s.Bytes(), Concat({Bytes({6, 1}), DrScan8(0xA5), Bytes({0})}));

    // The identity check after the first program's end mark must not hide
    // the appended program from the player: appending resumes at the mark.
    EXPECT_EQ(c.SvfCompile(withId, true), 0);
    EXPECT_EQ(c.SvfCompile(b, false), 0);
    EXPECT_EQ(s.Bytes(), Concat({Bytes({6, 0}), DrScan8(0xA5), Bytes({0})}));

    EXPECT_EQ(c.SvfCompile(dir.path() / "MISSING.SVF", true), 2);
    EXPECT_EQ(c.DiagnosticList(), std::vector<std::string>{"ERROR:  (Line 1) File reading error"});
    EXPECT_EQ(c.SvfCompile(dir.path(), true), 2);  // a folder cannot be read as a file

    // A 0x1A byte ends the file; what follows it is never read.
    const auto eof = dir.Write("EOF.SVF", std::string("TRST OFF;\x1A garbage $$$", 22));
    EXPECT_EQ(c.SvfCompile(eof, true), 0);
    EXPECT_EQ(s.Bytes(), Bytes({6, 1, 0}));

    // A CR LF pair split across two read blocks still counts as one line end.
    std::string split = "SDR 8 TDI(";
    split += std::string(65535 - split.size(), 'F') + "\r\n);\nFOO;";
    ASSERT_EQ(split[65535], '\r');
    EXPECT_EQ(c.SvfCompile(dir.Write("SPLIT.SVF", split), true), 4);
    EXPECT_EQ(c.DiagnosticList(), std::vector<std::string>{"ERROR:  (Line 3) Invalid SVF command"});
    EXPECT_EQ(s.Bytes(), DrScan8(0xFF));
    // Digits that run on into the next read block are all kept.
    std::string across = "SDR 16 TDI(";
    across += std::string(65536 - across.size() - 2, '0') + "ABCD);\n";
    ASSERT_EQ(across[65536], 'C');
    const auto tdiAbcd = Bytes({OpTdi, 0, 2, 0xCD, 0xAB});
    for (int viaFile = 0; viaFile < 2; ++viaFile) {
        const int r = viaFile ? c.SvfCompile(dir.Write("ACROSS.SVF", across), true) : c.SvfCompileText(across, true);
        EXPECT_EQ(r, 0);
        EXPECT_NE(std::search(s.Bytes().begin(), s.Bytes().end(), tdiAbcd.begin(), tdiAbcd.end()), s.Bytes().end())
            << (viaFile ? "file" : "text");
    }
    // The end of the file inside a vector leaves it open.
    EXPECT_EQ(c.SvfCompile(dir.Write("OPEN.SVF", std::string("SDR 8 TDI(12\x1A);", 15)), true), 4);
    EXPECT_EQ(c.DiagnosticList(), std::vector<std::string>{"ERROR:  (Line 1) \")\" expected"});

    const auto outcome = SvfCompileFiles(a, {b, b});
    EXPECT_EQ(outcome.Result, 0);
    EXPECT_EQ(outcome.Stream, Concat({Bytes({6, 1}), DrScan8(0xA5), DrScan8(0xA5), Bytes({0})}));
    const auto bad = dir.Write("BAD.SVF", "\nFREQUENCY 7E6 HZ;\nXYZ;\n");
    const auto failed = SvfCompileFiles(a, {bad, b});
    EXPECT_EQ(failed.Result, 4);
    EXPECT_EQ(failed.Diagnostics,
              (std::vector<std::string>{"WARNING:  (Line 2) \"FREQUENCY\" adjust to  7500000.000HZ",
                                        "ERROR:  (Line 3) Invalid SVF command"}));
}

TEST(SvfCompilerTest, ProgrammerTextKnowsItsNumbers) {
    EXPECT_EQ(ProgrammerText(1824), "SVF file to large");
    EXPECT_EQ(ProgrammerText(1822), "\"LOOP\" can not in LOOP");
    EXPECT_EQ(ProgrammerText(1851), "\"FREQUENCY\" adjust to ");
    EXPECT_EQ(ProgrammerText(42), "undefined error");
}

}  // namespace
}  // namespace quillon::fpga

namespace quillon::fpga {
namespace {

// Random statements assembled from real SVF pieces: the compiler must end
// every one of them with a result, never crash or run away.
TEST(SvfCompilerTest, ArbitraryInputAlwaysEndsWithAResult) {
    const char* pieces[] = {"SIR",
                            "SDR",
                            "HIR",
                            "TDR",
                            "RUNTEST",
                            "STATE",
                            "ENDDR",
                            "ENDIR",
                            "LOOP",
                            "ENDLOOP",
                            "FREQUENCY",
                            "TRST",
                            "PIO",
                            "PIOMAP",
                            "WAIT",
                            "_PRINT_",
                            "_IDCODE_",
                            "TDI",
                            "TDO",
                            "MASK",
                            "SMASK",
                            "(",
                            ")",
                            ";",
                            "8",
                            "0",
                            "12.5E-3",
                            "1E9",
                            "99999999999999999999",
                            "IDLE",
                            "DRPAUSE",
                            "IRSHIFT",
                            "RESET",
                            "TCK",
                            "SEC",
                            "HZ",
                            "MAXIMUM",
                            "ENDSTATE",
                            "FF",
                            "A5",
                            "\r\n",
                            "\n",
                            "!c\n",
                            "//c\n",
                            " ",
                            "\t",
                            "$",
                            "/",
                            "\x1A",
                            "ON",
                            "IN",
                            "x"};
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int n = 1 + int(rnd() % 40);
        for (int i = 0; i < n; ++i) {
            text += pieces[rnd() % (sizeof pieces / sizeof *pieces)];
            text += ' ';
        }
        CommandStream s;
        SvfCompiler c(s);
        const int r = c.SvfCompileText(text, round % 2 == 0);
        ASSERT_TRUE(r == 0 || r == 4) << text;
        ASSERT_EQ(c.DiagnosticList().empty() || r == 0 || c.DiagnosticList().back().rfind("ERROR", 0) == 0, true);
        if (r == 0) {
            ASSERT_EQ(s.Bytes().back(), OpEnd) << text;
        }
    }
}

}  // namespace
}  // namespace quillon::fpga
