// Replays compiled streams through a textbook 1149.1 TAP, clock by clock, the
// way the instrument's JTAG engine executes a step. The registers the TAP
// updates must hold exactly the bits the SVF asked for, and the TAP must end
// where the compiler believes it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/svf_compiler.h"

namespace quillon::fpga {
namespace {

struct Update {
    bool ir;
    std::vector<bool> bits;  // first bit shifted first
    bool operator==(const Update&) const = default;
};

class TapReplay {
public:
    // Plays the stream up to its first end mark.
    void Play(CommandStream& s) {
        s.StreamRewind();
        for (;;) {
            const std::uint8_t op = s.StreamNextByte();
            switch (op) {
                case OpEnd: return;
                case OpPrint: case OpEndLoop: s.StreamNext32(); break;
                case OpFrequency: case OpWait: s.StreamNext16(); break;
                case OpPio: for (int i = 0; i < 8; ++i) s.StreamNextByte(); break;
                case OpTrst: case OpScanMode: s.StreamNextByte(); break;
                case OpLoop: loopCount_ = s.StreamNext32(); loopBody_ = s.StreamPosition(); break;
                case OpEndClockLoop:
                    if (--loopCount_ != 0) s.StreamSeek(loopBody_);
                    else s.StreamNext32();
                    break;
                case OpCount: count_ = s.StreamNext16() + 1u; break;
                case OpControl: control_ = s.StreamNextByte(); break;
                case OpTms: tms_ = s.StreamNextByte(); break;
                case OpTdi: {
                    tdi_.resize(s.StreamNext16());
                    for (auto& b : tdi_) b = s.StreamNextByte();
                    break;
                }
                case OpTdo: { const unsigned n = s.StreamNext16(); for (unsigned i = 0; i < n; ++i) s.StreamNextByte(); break; }
                case OpTdoMasked: { const unsigned n = s.StreamNext16(); for (unsigned i = 0; i < 2 * n; ++i) s.StreamNextByte(); break; }
                case OpExecTimeout: s.StreamNext16(); Step(); break;
                case OpExec: Step(); break;
                default: FAIL() << "undefined opcode " << int(op); return;
            }
        }
    }

    TapState state = TapState::IDLE;
    std::vector<Update> updates;
    std::uint64_t idleClocks = 0;
    std::uint64_t stepClocks = 0;

private:
    void Clock(bool tms, bool tdi) {
        ++stepClocks;
        if (state == TapState::IDLE) ++idleClocks;
        if (state == TapState::DRSHIFT || state == TapState::IRSHIFT) {
            shifted_.push_back(tdi);
            pending_ = true;
        }
        static const int next[16][2] = {{1, 0},  {1, 2},   {3, 9},   {4, 5},   {4, 5},   {6, 8},
                                        {6, 7},  {4, 8},   {1, 2},   {10, 0},  {11, 12}, {11, 12},
                                        {13, 15}, {13, 14}, {11, 15}, {1, 2}};
        state = TapState(next[int(state)][tms ? 1 : 0]);
        if (state == TapState::DRCAPTURE || state == TapState::IRCAPTURE) shifted_.clear();
        // The fixed paths walk through update states without a shift (pause
        // to shift goes round); only an update after a shift is a register write.
        if ((state == TapState::DRUPDATE || state == TapState::IRUPDATE) && pending_) {
            updates.push_back({state == TapState::IRUPDATE, shifted_});
            pending_ = false;
        }
    }
    bool TmsBit(int i) const { return (tms_ >> i) & 1; }

    void Step() {
        if (control_ == 0x80) {
            for (unsigned i = 0; i < count_; ++i) Clock(false, false);
        } else if (control_ >= 0x78) {
            for (int i = 0; i < control_ - 0x77; ++i) Clock(TmsBit(i), false);
        } else if ((control_ & 0xC0) == 0x40) {
            const int e = (control_ >> 3) & 7, t = (control_ & 7) + 1;
            for (int i = 0; i < e; ++i) Clock(TmsBit(i), false);
            ASSERT_LE(count_, tdi_.size() * 8) << "shift longer than its data";
            for (unsigned k = 0; k < count_; ++k)
                Clock(k + 1 == count_ ? TmsBit(e) : false, (tdi_[k / 8] >> (k % 8)) & 1);
            for (int i = e + 1; i < t; ++i) Clock(TmsBit(i), false);
        } else {
            FAIL() << "control byte " << int(control_);
        }
    }

    unsigned count_ = 0;
    std::uint8_t control_ = 0, tms_ = 0;
    std::vector<std::uint8_t> tdi_;
    std::vector<bool> shifted_;
    bool pending_ = false;
    std::uint32_t loopCount_ = 0;
    std::size_t loopBody_ = 0;
};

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
    const std::string svf = "ENDIR IRPAUSE;\n"
                            "SIR 10 TDI(155);\n"
                            "SDR 20001 TDI(" + big + ");\n"
                            "ENDDR DRPAUSE;\n"
                            "SDR 9 TDI(1AB);\n"
                            "STATE DRSELECT IRSELECT;\n"   // leaves the TAP where entry paths are long
                            "ENDDR IRPAUSE;\n"
                            "SDR 16 TDI(BEEF);\n"          // 13 TMS values: the split encoding
                            "HIR 3 TDI(5);\nTIR 2 TDI(2);\nENDIR IDLE;\n"
                            "SIR 4 TDI(C);\n"
                            "RUNTEST IDLE 200000 TCK;\n";
    CommandStream s;
    SvfCompiler c(s);
    ASSERT_EQ(c.SvfCompileText(svf, true), 0) << (c.DiagnosticList().empty() ? "" : c.DiagnosticList()[0]);

    TapReplay tap;
    tap.Play(s);
    std::vector<Update> want = {
        {true, Bits("155", 10)},
        {false, Bits(big, 20001)},
        {false, Bits("1AB", 9)},
        {false, Bits("BEEF", 16)},
        {true, Bits("5", 3)},  // header first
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

}  // namespace
}  // namespace quillon::fpga
