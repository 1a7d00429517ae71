// Replays compiled streams through a textbook 1149.1 TAP, clock by clock, the
// way the instrument's JTAG engine executes a step. The registers the TAP
// updates must hold exactly the bits the SVF asked for, and the TAP must end
// where the compiler believes it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/svf_compiler.h"
#include "workbench/fpga/tests/tap_replay.h"

namespace quillon::fpga {
namespace {

using test::TapReplay;
using test::Update;

std::vector<bool> Bits(const std::string& hex, std::size_t length) {
    std::vector<bool> out;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t digit = i / 4;
        int v = 0;
        if (digit < hex.size()) {
            const char c = hex[hex.size() - 1 - digit];
            v = c <= '9' ? c - '0' : c - 'A' + 10;
        }
        out.push_back((v >> (i % 4)) & 1);
    }
    return out;
}

std::string PseudoRandomHex(std::size_t digits, std::uint32_t seed) {
    std::string s;
    for (std::size_t i = 0; i < digits; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s += "0123456789ABCDEF"[seed >> 28];
    }
    return s;
}

TEST(StreamReplayTest, RegistersReceiveExactlyTheScannedBits) {
    const std::string big = PseudoRandomHex(20001 / 4 + 1, 7);  // 20001 bits: three chunks, odd tail
    const std::string svf =
        "ENDIR IRPAUSE;\n"
        "SIR 10 TDI(155);\n"
        "SDR 20001 TDI(" +
        big +
        ");\n"
        "ENDDR DRPAUSE;\n"
        "SDR 9 TDI(1AB);\n"
        "STATE DRSELECT IRSELECT;\n"  // leaves the TAP where entry paths are long
        "ENDDR IRPAUSE;\n"
        "SDR 16 TDI(BEEF);\n"  // 13 TMS values: the split encoding
        "HIR 3 TDI(5);\nTIR 2 TDI(2);\nENDIR IDLE;\n"
        "SIR 4 TDI(C);\n"
        "RUNTEST IDLE 200000 TCK;\n";
    CommandStream s;
    SvfCompiler c(s);
    ASSERT_EQ(c.SvfCompileText(svf, true), 0) << (c.DiagnosticList().empty() ? "" : c.DiagnosticList()[0]);

    TapReplay tap;
    tap.Play(s);
    std::vector<Update> want = {
        {true, Bits("155", 10)},   {false, Bits(big, 20001)}, {false, Bits("1AB", 9)},
        {false, Bits("BEEF", 16)}, {true, Bits("5", 3)},  // header first
    };
    want.back().bits.insert(want.back().bits.end(), {false, false, true, true});  // C, first bit first
    want.back().bits.insert(want.back().bits.end(), {false, true});               // then the trailer
    ASSERT_EQ(tap.updates.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(tap.updates[i].ir, want[i].ir) << i;
        EXPECT_EQ(tap.updates[i].bits.size(), want[i].bits.size()) << i;
        EXPECT_TRUE(tap.updates[i].bits == want[i].bits) << "update " << i;
    }
    EXPECT_EQ(tap.state, TapState::IDLE);
    EXPECT_GE(tap.idleClocks, 200000u);
    EXPECT_LT(tap.idleClocks, 200000u + 16);
}

TEST(StreamReplayTest, StateAndRuntestLeaveTheTapWhereTheCompilerSaysItIs) {
    const TapState stable[] = {TapState::RESET, TapState::IDLE, TapState::DRPAUSE, TapState::IRPAUSE};
    for (TapState a : stable) {
        for (TapState b : stable) {
            const std::string svf = std::string("STATE ") + TapStateName(a) + ";\nRUNTEST " + TapStateName(b) +
                " 70000 TCK ENDSTATE " + TapStateName(a) + ";\nSTATE " + TapStateName(b) +
                ";\nSIR 5 TDI(1F);\nSDR 3 TDI(5);\n";
            CommandStream s;
            SvfCompiler c(s);
            ASSERT_EQ(c.SvfCompileText(svf, true), 0) << svf;
            TapReplay tap;
            tap.Play(s);
            ASSERT_EQ(tap.updates.size(), 2u) << svf;
            EXPECT_TRUE(tap.updates[0].bits == Bits("1F", 5)) << svf;
            EXPECT_TRUE(tap.updates[1].bits == Bits("5", 3)) << svf;
            EXPECT_EQ(tap.state, TapState::IDLE) << svf;
        }
    }
}

// Whatever state the scans end in, the RUNTEST clocks reach Run-Test/Idle and
// the instruction is updated before them (STARTUP needs exactly that).
TEST(StreamReplayTest, RuntestClocksRunInIdleWhereverTheScansEnd) {
    const TapState stable[] = {TapState::RESET, TapState::IDLE, TapState::DRPAUSE, TapState::IRPAUSE};
    for (TapState end : stable) {
        const std::string name = TapStateName(end);
        const std::string svf = "ENDIR " + name + ";\nENDDR " + name + ";\nSIR 10 TDI(003);\nRUNTEST 100 TCK;\n";
        CommandStream s;
        SvfCompiler c(s);
        ASSERT_EQ(c.SvfCompileText(svf, true), 0) << svf;
        TapReplay tap;
        tap.Play(s);
        ASSERT_EQ(tap.updates.size(), 1u) << svf;
        EXPECT_TRUE(tap.updates[0].ir) << svf;
        EXPECT_TRUE(tap.updates[0].bits == Bits("003", 10)) << svf;
        EXPECT_GE(tap.idleClocks, 100u) << svf;
        EXPECT_LT(tap.idleClocks, 100u + 4) << svf;
        EXPECT_EQ(tap.state, TapState::IDLE) << svf;
    }
}

}  // namespace
}  // namespace quillon::fpga
