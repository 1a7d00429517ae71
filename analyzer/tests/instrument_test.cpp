// The analyser's and generator's commands against a hand-played instrument
// on a real pseudo-terminal.
#include "analyzer/instrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "testing/pty_peer.h"

namespace quillon::analyzer {
namespace {

using Bytes = std::vector<std::uint8_t>;
using quillon::testing::PtyPeer;
using quillon::testing::TempDir;

// Answers the class-3 commands from a small register and memory model and
// keeps every frame it received.
class FakeBox {
public:
    explicit FakeBox(PtyPeer& peer) : peer_(peer) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeBox() {
        stop_ = true;
        thread_.join();
    }

    // Status of register 4 for the n-th read (0-based).
    std::function<std::uint8_t(int)> reg4 = [](int) { return std::uint8_t(0x03); };
    Bytes status = Bytes(20, 0);
    Bytes memory = Bytes(LaDepth * 4, 0);  // 1024 entries of 4 bytes
    Bytes position = Bytes(6, 0);
    std::atomic<bool> silent{false};

    std::vector<Bytes> Frames() {
        std::lock_guard lock(m_);
        return frames_;
    }
    void Clear() {
        std::lock_guard lock(m_);
        frames_.clear();
    }
    // Values written to an analyser register, in order.
    std::vector<std::uint8_t> Writes(std::uint8_t reg) {
        std::vector<std::uint8_t> out;
        for (const Bytes& f : Frames()) {
            if (f[1] == 3 && f[2] == 3 && (f[3] & 15) == reg) out.push_back(f[4]);
        }
        return out;
    }
    int Count(std::uint8_t cls, std::uint8_t cmd) {
        int n = 0;
        for (const Bytes& f : Frames()) n += f[1] == cls && (cls == 0 || f[2] == cmd);
        return n;
    }

private:
    void Run() {
        while (!stop_) {
            Bytes f = peer_.ReadFrame(20);
            if (f.size() < 3) continue;
            {
                std::lock_guard lock(m_);
                frames_.push_back(f);
            }
            if (silent) continue;
            if (f[1] == 0) continue;  // data blocks get no reply
            if (f[1] == 1) {
                peer_.Reply(1, Bytes(20, 0));
                continue;
            }
            switch (f[2]) {
                case 3:
                    if ((f[3] & 15) == 4 && (f[4] & 0x04)) cursor_ = 0;
                    peer_.Reply(3, {0});
                    break;
                case 4: peer_.Reply(3, {(f[3] & 15) == 4 ? reg4(reads_++) : std::uint8_t(0)}); break;
                case 0x61: peer_.Reply(3, status); break;
                case 0x62: {
                    Bytes r(60, 0);
                    for (int e = 0; e < 15; ++e, ++cursor_) {
                        if (cursor_ < LaDepth) std::copy_n(memory.begin() + 4 * cursor_, 4, r.begin() + 4 * e);
                    }
                    peer_.Reply(3, r);
                    break;
                }
                case 0x64: peer_.Reply(3, position); break;
                default: peer_.Reply(3, {0}); break;
            }
        }
    }

    PtyPeer& peer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<Bytes> frames_;
    int cursor_ = 0;
    int reads_ = 0;
};

class AnalyzerInstrument : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        peer = std::make_unique<PtyPeer>(dir.path());
        link = std::make_unique<link::Link>(platform::PortDirectory(dir.path()));
        link->OpenLink(static_cast<std::uint16_t>(peer->number()));
        ASSERT_FALSE(link->LinkFailed());
        box = std::make_unique<FakeBox>(*peer);
        control = std::make_unique<AnalyzerControl>(*link, state, [this](int ms) { pauses.push_back(ms); });
    }
    void TearDown() override { box.reset(); }

    // Memory entry i: value i, stamp 3i (so every record lasts 3 ticks).
    void FillMemory() {
        for (int i = 0; i < LaDepth; ++i) {
            std::uint32_t stamp = std::uint32_t(3 * i);
            box->memory[4 * i] = std::uint8_t(i);
            box->memory[4 * i + 1] = std::uint8_t(stamp);
            box->memory[4 * i + 2] = std::uint8_t(stamp >> 8);
            box->memory[4 * i + 3] = std::uint8_t(stamp >> 16);
        }
    }
    void SetWritePointer(std::uint16_t wp) {
        box->status[18] = std::uint8_t(wp);
        box->status[19] = std::uint8_t(wp >> 8);
    }

    TempDir dir;
    std::unique_ptr<PtyPeer> peer;
    std::unique_ptr<link::Link> link;
    std::unique_ptr<FakeBox> box;
    AnalyzerState state;
    std::vector<int> pauses;
    std::unique_ptr<AnalyzerControl> control;
};

TEST_F(AnalyzerInstrument, ArmingWithAConditionSendsSetupRestartPauseRun) {
    TriggerSettings d;
    d.Fill(state.config);
    d.Click(2, TriggerButton::U);
    RunButtons b = control->ApplyTriggerDialog(d, true);
    EXPECT_EQ(b, (RunButtons{false, true}));
    EXPECT_TRUE(state.LaRunning);

    auto frames = box->Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][4], 0x30);  // the dialog's own write: run, rising edge
    Bytes setup(frames[1].begin(), frames[1].end() - 1);
    EXPECT_EQ(setup, (Bytes{14, 3, 0x60, 0x30, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x01}));
    EXPECT_EQ(box->Writes(4), (std::vector<std::uint8_t>{0x30, 0x22, 0x30}));
    EXPECT_EQ(pauses, (std::vector<int>{200}));
}

TEST_F(AnalyzerInstrument, ReadOutOfACompleteCapture) {
    FillMemory();
    SetWritePointer(100);
    box->reg4 = [](int) { return std::uint8_t(0x02); };  // complete, not wrapped
    state.config.LaControl = 0x10;
    state.config.PostTrigger = 49;
    state.LaRunning = true;
    RunButtons b = control->LaStopAndShow();
    EXPECT_EQ(b, (RunButtons{true, false}));
    EXPECT_FALSE(state.LaRunning);
    ASSERT_EQ(state.table.RecordCount, 100);
    EXPECT_EQ(state.table.records[42].value, 42);
    EXPECT_EQ(state.table.records[42].duration, 3u);
    EXPECT_EQ(state.table.TriggerIndex, 50);
    EXPECT_EQ(state.table.TriggerTicks, 150);
    // No forced completion; the read-out bit once; the whole memory read.
    EXPECT_EQ(box->Writes(4), (std::vector<std::uint8_t>{0x14}));
    EXPECT_EQ(box->Count(3, 0x62), SampleRepliesPerReadOut);
    EXPECT_EQ(state.config.LaControl, 0x10);  // neither bit is kept
}

TEST_F(AnalyzerInstrument, CaptureThatNeverCompletesIsForcedAndEmpty) {
    FillMemory();
    SetWritePointer(100);
    box->reg4 = [](int) { return std::uint8_t(0x00); };
    state.config.LaControl = 0x10;
    control->LaReadOut();
    EXPECT_EQ(box->Writes(4), (std::vector<std::uint8_t>{0x50, 0x14}));
    EXPECT_EQ(box->Count(3, 4), 101);  // the first read and 100 more
    EXPECT_EQ(box->Count(3, 0x61), 100);
    EXPECT_EQ(state.table.RecordCount, 0);
}

TEST_F(AnalyzerInstrument, PollRunsEveryEighthTickAndShowsAFinishedCapture) {
    FillMemory();
    SetWritePointer(10);
    box->reg4 = [](int n) { return std::uint8_t(n == 0 ? 0x00 : 0x02); };
    state.config.LaControl = 0x10;
    state.LaRunning = true;

    EXPECT_FALSE(control->TimerLPTimer(true).ran);  // instrument not ready
    EXPECT_TRUE(box->Frames().empty());
    link->SetInstrumentReady(true);
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(control->TimerLPTimer(true).ran) << i;
    PollResult r = control->TimerLPTimer(true);
    EXPECT_TRUE(r.ran);
    EXPECT_FALSE(r.captureShown);  // still running
    EXPECT_TRUE(state.LaRunning);
    for (int i = 0; i < 7; ++i) control->TimerLPTimer(true);
    r = control->TimerLPTimer(true);
    EXPECT_TRUE(r.captureShown);
    EXPECT_FALSE(state.LaRunning);
    EXPECT_EQ(state.table.RecordCount, 10);
    EXPECT_EQ(r.buttons, (RunButtons{true, false}));
    EXPECT_EQ(r.status.WritePointer, 10);
}

TEST_F(AnalyzerInstrument, GeneratorDownloadSendsTheWholeTable) {
    StartUp(state, AnalyzerModeKind::WaveGenerator);
    WgDialogInput in;
    in.patterns.fill("L");
    in.patterns[0] = "(H1UL1U)5";
    in.lengthText = "1m";
    ASSERT_EQ(control->ApplyGeneratorDialog(in, false).error, "");

    Bytes data;
    int storesAfterBlocks = 0;
    int blockBytes = 0;
    for (const Bytes& f : box->Frames()) {
        if (f[1] == 0) {
            int offset = f[2] | (f[3] << 8), n = f[4];
            EXPECT_EQ(offset, blockBytes % 1024);
            data.insert(data.end(), f.begin() + 5, f.begin() + 5 + n);
            blockBytes += n;
        } else if (f[1] == 3 && f[2] == 0x65) {
            EXPECT_EQ(blockBytes % 1024, 0);
            ++storesAfterBlocks;
        }
    }
    EXPECT_EQ(storesAfterBlocks, 8);
    EXPECT_EQ(data, WgPackTable(state.table));
    auto frames = box->Frames();
    auto setup = std::find_if(frames.begin(), frames.end(), [](const Bytes& f) { return f[1] == 3 && f[2] == 0x63; });
    ASSERT_NE(setup, frames.end());
    EXPECT_EQ(Bytes(setup->begin() + 3, setup->begin() + 7), (Bytes{0x05, 0xFF, 10, 0}));
    EXPECT_EQ(box->Writes(4), (std::vector<std::uint8_t>{0x07, 0x07, 0x07}));
}

TEST_F(AnalyzerInstrument, GeneratorErrorsSendNothingAndRunControlFollowsTheInstrument) {
    StartUp(state, AnalyzerModeKind::WaveGenerator);
    WgDialogInput in;
    in.patterns.fill("L");
    in.patterns[6] = "H15N";
    EXPECT_EQ(control->ApplyGeneratorDialog(in, true).error, "WGPOD.6 错误: 不能用当前的时基表达");
    EXPECT_TRUE(box->Frames().empty());

    in.patterns[6] = "(H1UL1U)";
    box->reg4 = [](int) { return std::uint8_t(0x03); };  // at the end of the table, running
    auto applied = control->ApplyGeneratorDialog(in, true);
    ASSERT_EQ(applied.error, "");
    EXPECT_EQ(applied.buttons, (RunButtons{false, true}));
    EXPECT_TRUE(state.gen.WgRunning);
    auto writes = box->Writes(4);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], 0x07);  // restart from the beginning
    EXPECT_EQ(writes.back(), 0x15);              // run
    EXPECT_EQ(state.gen.WgPosition, 0);

    // The poll follows the output position: value 0x40 with 30 ticks left at step 5.
    link->SetInstrumentReady(true);
    box->position = {0x40, 30, 0, 0, 5, 0};
    PollResult r;
    for (int i = 0; i < 8; ++i) r = control->TimerLPTimer(true);
    EXPECT_TRUE(r.markerMoved);
    EXPECT_EQ(state.gen.WgPosition, 5 * 100 - 30);
    EXPECT_EQ(state.table.TriggerTicks, 470);

    box->reg4 = [](int) { return std::uint8_t(0x00); };
    RunButtons b = control->StopClick();
    EXPECT_EQ(box->Writes(4).back(), 0x05);
    EXPECT_FALSE(state.gen.WgRunning);
    EXPECT_EQ(b, (RunButtons{true, false}));
}

TEST_F(AnalyzerInstrument, LosingTheInstrumentDuringReadOutKeepsTheCapture) {
    state.table.records[0] = {0x5A, 77};
    state.table.RecordCount = 1;
    box->silent = true;
    control->LaReadOut();
    EXPECT_TRUE(link->LinkFailed());
    EXPECT_EQ(state.table.RecordCount, 1);
    EXPECT_EQ(state.table.records[0].value, 0x5A);
    // Later commands go nowhere.
    auto before = box->Frames().size();
    control->LaArm();
    EXPECT_EQ(box->Frames().size(), before);
}

TEST_F(AnalyzerInstrument, ProbeSelectionWritesRegisterEight) {
    state.ProbeSelect = 0x93;
    ProbeSelection sel = control->SelectProbeInput("5");
    EXPECT_EQ(sel.probeSelect, 0x15);
    EXPECT_EQ(state.ProbeSelect, 0x15);
    EXPECT_EQ(box->Writes(8), (std::vector<std::uint8_t>{0x55}));
}

}  // namespace
}  // namespace quillon::analyzer
