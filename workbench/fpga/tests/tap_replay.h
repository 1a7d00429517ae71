/*
 * A textbook 1149.1 TAP state machine stepped one clock at a time by replaying a compiled
 * CommandStream, recording each register write it sees. Play rewinds the stream and decodes
 * opcodes until OpEnd. Most opcodes only consume their operands; OpCount, OpControl, OpTms and
 * OpTdi load the next step's parameters, and OpExec or OpExecTimeout run Step with them. Step
 * turns the control byte into a run of Clock calls, and Clock advances the state, gathers TDI in
 * the shift states and appends an Update when an update state follows a shift. The public fields
 * are left for the test to inspect after Play.
 */
#pragma once
// A textbook 1149.1 TAP driven clock by clock from a compiled stream, the
// way the instrument's JTAG engine executes each step. Test code only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "workbench/fpga/command_stream.h"

namespace quillon::fpga::test {

// One register write: ir is true when it came through IRUPDATE, and bits holds every TDI bit
// clocked in the shift state since the last capture.
struct Update {
    bool ir;
    std::vector<bool> bits;  // first bit shifted first
    bool operator==(const Update&) const = default;
};

class TapReplay {
public:
    // Plays the stream up to its first end mark.
    void Play(CommandStream& s) {
        // Rewinding first lets a stream that was already read or played be replayed from its first
        // byte.
        s.StreamRewind();
        for (;;) {
            const std::uint8_t op = s.StreamNextByte();
            switch (op) {
                case OpEnd: return;
                case OpPrint:
                case OpEndLoop: s.StreamNext32(); break;
                case OpFrequency:
                case OpWait: s.StreamNext16(); break;
                case OpPio:
                    for (int i = 0; i < 8; ++i) s.StreamNextByte();
                    break;
                case OpTrst:
                case OpScanMode: s.StreamNextByte(); break;
                case OpLoop:
                    // Only one loop is held: a later OpLoop replaces both fields. The body
                    // position is just past the 32-bit count. With count 3, OpEndClockLoop
                    // decrements to 2 and 1 and seeks back each time, and at 0 reads its own
                    // operand and moves on, so the body runs three times.
                    loopCount_ = s.StreamNext32();
                    loopBody_ = s.StreamPosition();
                    break;
                case OpEndClockLoop:
                    if (--loopCount_ != 0) s.StreamSeek(loopBody_);
                    else s.StreamNext32();
                    break;
                // The stored value is one less than the clocks or bits a step uses, e.g. 7 gives
                // 8.
                case OpCount: count_ = s.StreamNext16() + 1u; break;
                case OpControl: control_ = s.StreamNextByte(); break;
                case OpTms: tms_ = s.StreamNextByte(); break;
                case OpTdi: {
                    // Each OpTdi replaces the previous data with exactly the bytes its length
                    // prefix announces.
                    tdi_.resize(s.StreamNext16());
                    for (auto& b : tdi_) b = s.StreamNextByte();
                    break;
                }
                case OpTdo: {
                    const unsigned n = s.StreamNext16();
                    for (unsigned i = 0; i < n; ++i) s.StreamNextByte();
                    break;
                }
                case OpTdoMasked: {
                    const unsigned n = s.StreamNext16();
                    for (unsigned i = 0; i < 2 * n; ++i) s.StreamNextByte();
                    break;
                }
                // The timeout operand is read and ignored; the step then runs as for OpExec.
                case OpExecTimeout:
                    s.StreamNext16();
                    Step();
                    break;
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
    // TDI is sampled only while in a shift state and before the state advances, so the clock that
    // leaves the shift state still contributes its bit.
    void Clock(bool tms, bool tdi) {
        ++stepClocks;
        // idleClocks counts clocks that begin in IDLE, stepClocks every clock.
        if (state == TapState::IDLE) ++idleClocks;
        if (state == TapState::DRSHIFT || state == TapState::IRSHIFT) {
            shifted_.push_back(tdi);
            pending_ = true;
        }
        static const int next[16][2] = {{1, 0}, {1, 2},  {3, 9},   {4, 5},   {4, 5},   {6, 8},   {6, 7},   {4, 8},
                                        {1, 2}, {10, 0}, {11, 12}, {11, 12}, {13, 15}, {13, 14}, {11, 15}, {1, 2}};
        // The next state is read from the row of the current state, column 1 when TMS is high and
        // 0 when it is low.
        state = TapState(next[int(state)][tms ? 1 : 0]);
        // Entering a capture state empties the collected bits, so each scan's update holds only
        // its own shift.
        if (state == TapState::DRCAPTURE || state == TapState::IRCAPTURE) shifted_.clear();
        // The fixed paths walk through update states without a shift (pause
        // to shift goes round); only an update after a shift is a register write.
        if ((state == TapState::DRUPDATE || state == TapState::IRUPDATE) && pending_) {
            updates.push_back({state == TapState::IRUPDATE, shifted_});
            pending_ = false;
        }
    }
    // TMS bits are used lowest first.
    bool TmsBit(int i) const { return (tms_ >> i) & 1; }

    void Step() {
        // Control byte 0x80 gives count_ clocks with TMS and TDI low.
        if (control_ == 0x80) {
            for (unsigned i = 0; i < count_; ++i) Clock(false, false);
        } else if (control_ >= 0x78) {
            // Other bytes from 0x78 upward give control_ - 0x77 clocks taking TMS from bits 0
            // upward, e.g. 0x7A gives three clocks from bits 0, 1 and 2.
            for (int i = 0; i < control_ - 0x77; ++i) Clock(TmsBit(i), false);
        } else if ((control_ & 0xC0) == 0x40) {
            // A byte of the form 01xxxxxx packs e entry clocks in bits 5..3 and t TMS positions in
            // bits 2..0 plus one. For 0x52: e is 2 and t is 3, so TMS bits 0 and 1 clock before
            // the shift, bit 2 goes with the last shift clock, and no clocks follow.
            const int e = (control_ >> 3) & 7, t = (control_ & 7) + 1;
            for (int i = 0; i < e; ++i) Clock(TmsBit(i), false);
            // On failure the fatal assertion returns from Step, so no byte past the end of tdi_ is
            // read.
            ASSERT_LE(count_, tdi_.size() * 8) << "shift longer than its data";
            for (unsigned k = 0; k < count_; ++k)
                Clock(k + 1 == count_ ? TmsBit(e) : false, (tdi_[k / 8] >> (k % 8)) & 1);
            for (int i = e + 1; i < t; ++i) Clock(TmsBit(i), false);
        } else {
            FAIL() << "control byte " << int(control_);
        }
    }

    // These persist between steps, so one OpCount, OpControl, OpTms or OpTdi serves every OpExec
    // that follows until it is replaced.
    unsigned count_ = 0;
    std::uint8_t control_ = 0, tms_ = 0;
    std::vector<std::uint8_t> tdi_;
    std::vector<bool> shifted_;
    // Set by any shifted bit and cleared when an update is recorded, so an update state reached
    // without a shift adds nothing.
    bool pending_ = false;
    std::uint32_t loopCount_ = 0;
    std::size_t loopBody_ = 0;
};

}  // namespace quillon::fpga::test
