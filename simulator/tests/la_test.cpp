// The simulated logic analyser and waveform generator: the signal tables on
// their own, then captures, the probe and the generator through a real
// pseudo-terminal with the analyser's time under the test's control.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

#include "link/instrument_constants.h"
#include "platform/clock.h"
#include "simulator/la/unit.h"
#include "simulator/la/waveform.h"
#include "simulator/simulator.h"
#include "simulator/tests/host_side.h"

namespace quillon::sim::test {
namespace {

using la::Waveform;

// ---------------------------------------------------------------- signal tables

// Rising edges counted tick by tick, to check the arithmetic against.
std::uint64_t CountRising(const Waveform& w, int line, std::uint64_t from, std::uint64_t to) {
    std::uint64_t n = 0;
    for (std::uint64_t t = from + 1; t <= to; ++t)
        if (!(w.Level(t - 1) >> line & 1) && (w.Level(t) >> line & 1)) ++n;
    return n;
}

TEST(LaWaveform, LevelsChangesAndEdgesAgreeWithATickByTickWalk) {
    std::vector<Waveform::Step> steps{{0x01, 3}, {0x03, 2}, {0x00, 4}, {0x01, 1}};
    struct Case {
        bool loop;
        std::uint64_t origin;
        std::uint8_t before;
    };
    for (Case c : {Case{true, 0, 0x00}, Case{true, 7, 0x00}, Case{false, 5, 0x02}, Case{false, 0, 0x01}}) {
        Waveform w(steps, c.loop, c.origin, c.before);
        SCOPED_TRACE(::testing::Message() << "loop " << c.loop << " origin " << c.origin);
        for (std::uint64_t t = 0; t < 40; ++t) {
            // The next change is the first later tick whose level differs, or a step start with the same level.
            std::uint64_t next = w.NextChange(t);
            for (std::uint64_t u = t + 1; u < std::min<std::uint64_t>(next, 60); ++u)
                ASSERT_EQ(w.Level(u), w.Level(t)) << "level changed at " << u << " before " << next;
            for (int line = 0; line < 2; ++line)
                for (std::uint64_t to = t; to < 40; to += 3)
                    ASSERT_EQ(w.RisingEdges(line, t, to), CountRising(w, line, t, to)) << t << ".." << to;
        }
        if (!c.loop) {
            EXPECT_EQ(w.NextChange(c.origin + 10), la::kNever);
        }
        EXPECT_EQ(w.Level(c.origin + 1000), c.loop ? w.Level(c.origin + 1000 % 10) : 0x01);
    }
}

TEST(LaWaveform, BuiltInSignalsAreTheDocumentedClocksCounterAndSerialLine) {
    Waveform w = la::BuiltInSignals();
    EXPECT_EQ(w.period(), la::kBuiltInPeriod);
    const std::uint64_t second = 100000000;
    // Lines 0-3 count, lines 4, 5 and 7 are clocks: their rates over one second.
    struct Rate {
        int line;
        std::uint64_t hz;
    };
    for (Rate r : {Rate{0, 1000000}, Rate{1, 500000}, Rate{2, 250000}, Rate{3, 125000}, Rate{4, 10000}, Rate{5, 1000},
                   Rate{7, 40000}})
        EXPECT_EQ(w.RisingEdges(r.line, 12345, 12345 + second), r.hz) << "line " << r.line;
    for (std::uint64_t t : {0ull, 49ull, 50ull, 799ull, 1234ull}) EXPECT_EQ(w.Level(t) & 0x0F, (t / 50) & 0x0F) << t;

    // Line 6 read as a serial receiver does: the bytes of the text, framed 8N1.
    std::string text;
    const std::uint64_t bit = la::kBuiltInBaudTicks;
    std::uint64_t t = la::kBuiltInPeriod * 3;  // any pass looks the same
    const std::uint64_t end = t + la::kBuiltInPeriod;
    while (t < end) {
        if (w.Level(t) & 0x40) {
            ++t;
            continue;
        }
        int byte = 0;
        for (int j = 0; j < 8; ++j) byte |= (w.Level(t + bit * (j + 1) + bit / 2) >> 6 & 1) << j;
        EXPECT_TRUE(w.Level(t + bit * 9 + bit / 2) & 0x40) << "stop bit of byte " << text.size();
        text.push_back(char(byte));
        t += bit * 10;
    }
    EXPECT_EQ(text, la::kBuiltInUartText);
}

// ---------------------------------------------------------------- long waits

// A capture that waits long for a trigger that cannot come: catching up in
// one step (which skips repeating periods) must leave the memory exactly as
// catching up change by change does.
struct Clocked {
    std::uint64_t ns = 0;
    la::Unit unit;
    explicit Clocked(bool loopback) : unit([this] { return ns; }, loopback) {}

    void LoadPattern() {
        // 1 us, 2 us, then longer than a turn of the stamp counter; looping.
        unit.Select(la::Function::Generator);
        std::array<std::uint8_t, 1024> block{};
        const std::uint32_t ticks[] = {100, 200, 0x90000};
        const std::uint8_t values[] = {0x01, 0x02, 0x80};
        for (int i = 0; i < 3; ++i) {
            block[std::size_t(4 * i)] = values[i];
            for (int b = 0; b < 3; ++b) block[std::size_t(4 * i + 1 + b)] = std::uint8_t((ticks[i] - 1) >> (8 * b));
        }
        unit.WriteRegister(4, 0x07);
        unit.StoreBlock(block);
        const std::uint8_t setup[] = {0x05, 0xFF, 2, 0};
        unit.WgSetup(setup);
        unit.WriteRegister(4, 0x15);
        unit.Select(la::Function::Analyser);
    }
    void Arm(std::uint8_t control) {
        // Line 0 rising while line 0 is low: never.
        const std::uint8_t setup[] = {control, 0xFF, 0xFF, 0, 0x01, 0x01, 0, 0, 0xFF, 0x01};
        unit.Setup(setup);
        unit.WriteRegister(4, std::uint8_t((control | 0x02) & ~0x10));
        unit.WriteRegister(4, std::uint8_t(control | 0x10));
    }
    std::vector<std::uint8_t> Stop(std::uint8_t control) {
        unit.WriteRegister(4, control | 0x40);
        std::vector<std::uint8_t> out;
        out.push_back(unit.ReadRegister(4));
        auto status = unit.ReadStatus();
        out.insert(out.end(), status.begin() + 14, status.end());
        unit.WriteRegister(4, control | 0x04);
        for (int r = 0; r < 69; ++r) {
            auto reply = unit.ReadSamples();
            out.insert(out.end(), reply.begin(), reply.end());
        }
        return out;
    }
};

TEST(LaLongWait, CatchingUpInOneStepMatchesSamplingEveryChange) {
    struct Case {
        const char* name;
        bool loopback;
        std::uint8_t control;
        std::uint64_t waitNs, stepNs;
    };
    for (Case c : {Case{"built-in signals, condition", false, 0x30, 300'000'000, 90'000},
                   Case{"built-in signals, automatic", false, 0x18, 123'456'789, 70'000},
                   Case{"loopback with quiet stretches", true, 0x30, 2'000'000'000, 3'000'000}}) {
        SCOPED_TRACE(c.name);
        Clocked once(c.loopback), stepwise(c.loopback);
        for (Clocked* u : {&once, &stepwise}) {
            if (c.loopback) u->LoadPattern();
            u->ns += 12'340;
            u->Arm(c.control);
        }
        once.ns += c.waitNs;
        EXPECT_EQ(once.unit.ReadRegister(4) & 2, 0);
        for (std::uint64_t done = 0; done < c.waitNs; done += std::min(c.stepNs, c.waitNs - done)) {
            stepwise.ns += std::min(c.stepNs, c.waitNs - done);
            stepwise.unit.ReadStatus();
        }
        auto a = once.Stop(c.control), b = stepwise.Stop(c.control);
        EXPECT_EQ(a[0], 3) << "wrapped and complete";
        EXPECT_EQ(a, b);
    }
}

TEST(LaGeneratorTable, ASetupLongerThanTheMemoryIsRefused) {
    // An empty table announces 0 - 1 steps: last step low byte 0xFF, blocks 0xFF.
    struct Case {
        std::uint8_t lastLow, blocks;
        int steps;  // 0: refused
    };
    for (Case c : {Case{0xFF, 0xFF, 0}, Case{0x00, 0x08, 0}, Case{0xFF, 0x07, 2048}, Case{0x2B, 0x01, 300},
                   Case{0x00, 0x00, 1}}) {
        std::uint64_t ns = 0;
        la::Unit unit([&ns] { return ns; }, false);
        unit.Select(la::Function::Generator);
        const std::uint8_t setup[] = {0x05, 0xFF, c.lastLow, c.blocks};
        EXPECT_EQ(unit.WgSetup(setup), c.steps != 0) << int(c.lastLow) << "/" << int(c.blocks);
        EXPECT_EQ(unit.WaveSteps(), c.steps) << int(c.lastLow) << "/" << int(c.blocks);
        unit.WriteRegister(4, 0x15);
        ns += 1'000'000;
        EXPECT_EQ(unit.GeneratorRunning(), c.steps != 0) << int(c.lastLow) << "/" << int(c.blocks);
    }
}

// ---------------------------------------------------------------- through the line

struct Entry {
    std::uint8_t value;
    std::uint32_t stamp;
};

struct Capture {
    std::uint8_t status = 0;
    std::uint16_t writePointer = 0;
    std::vector<Entry> entries;  // oldest first
    // Ticks from entry i to entry i + 1; equal stamps are one whole turn of the counter.
    std::uint32_t Duration(std::size_t i) const {
        std::uint32_t d = (entries[i + 1].stamp - entries[i].stamp) & 0x7FFFF;
        return d == 0 ? 0x80000 : d;
    }
};

struct Status {
    std::uint32_t probeStates, frequency;
    std::uint64_t count;
    std::uint16_t remainingEvents, remainingSamples, writePointer;
};

class LaTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLON_NO_SYSFS", "1", 1); }

    Simulator& Start(std::uint32_t analysisVersion = instrument::kLaVersion, bool loopback = false,
                     bool manualClock = true) {
        Options o;
        o.portsDir = dir.path();
        o.analysisVersion = analysisVersion;
        o.manualLaClock = manualClock;
        o.laLoopback = loopback;
        sim = std::make_unique<Simulator>(o);
        EXPECT_TRUE(sim->Start());
        EXPECT_TRUE(host.Open(sim->devicePath()));
        return *sim;
    }

    // Micro- and milliseconds of analyser time.
    void Pass(std::uint64_t ns) { sim->AdvanceLaClock(ns); }

    Bytes Ask(const Bytes& body) {
        auto r = host.Exchange(body);
        EXPECT_TRUE(r);
        if (!r) return Bytes(64, 0);
        EXPECT_EQ((*r)[1], 3) << "reply type";
        return Bytes(r->begin() + 2, r->end() - 1);  // payload between the type and the checksum
    }
    void WriteReg(int reg, std::uint8_t v) { Ask({3, 3, std::uint8_t(0x10 | reg), v}); }
    std::uint8_t ReadReg(int reg) { return Ask({3, 4, std::uint8_t(0x10 | reg)}).at(0); }

    struct Trigger {
        std::uint8_t control = 0x10;  // condition triggering; 0x20 for a rising edge
        std::uint8_t mask = 0xFF, levelValues = 0, levelMask = 0, edgeMask = 0;
        std::uint16_t events = 0, post = 511;
    };
    // The arming sequence: set-up, restart with the run bit clear, then run.
    void Arm(const Trigger& t) {
        Ask({3, 0x60, t.control, t.mask, t.mask, t.levelValues, t.levelMask, t.edgeMask, std::uint8_t(t.events),
             std::uint8_t(t.events >> 8), std::uint8_t(t.post), std::uint8_t(t.post >> 8)});
        WriteReg(4, std::uint8_t((t.control | 0x02) & ~0x10));
        WriteReg(4, std::uint8_t(t.control | 0x10));
    }
    Status ReadStatus() {
        Bytes p = Ask({3, 0x61});
        EXPECT_EQ(p.size(), 20u);
        p.resize(20);
        auto le16 = [&](std::size_t i) { return std::uint16_t(p[i] | p[i + 1] << 8); };
        return {Le32(p, 0), Le32(p, 4), Le32(p, 8) | std::uint64_t(le16(12)) << 32, le16(14), le16(16), le16(18)};
    }
    // Status, read-out bit, then 69 replies of 15 entries, ordered oldest first.
    Capture ReadOut(std::uint8_t control) {
        Capture c;
        c.status = ReadReg(4);
        c.writePointer = ReadStatus().writePointer;
        WriteReg(4, std::uint8_t(control | 0x04));
        std::vector<Entry> raw;
        for (int r = 0; r < 69; ++r) {
            Bytes p = Ask({3, 0x62});
            EXPECT_EQ(p.size(), 60u);
            p.resize(60);
            for (int i = 0; i < 15; ++i)
                raw.push_back({p[4 * i], std::uint32_t(p[4 * i + 1] | p[4 * i + 2] << 8 | p[4 * i + 3] << 16)});
        }
        EXPECT_EQ(raw.size(), 1035u);
        for (std::size_t i = 1024; i < raw.size(); ++i) EXPECT_EQ(raw[i].value | raw[i].stamp, 0u) << "past the memory";
        raw.resize(1024);
        bool wrapped = c.status & 1;
        std::size_t n = !(c.status & 2) ? 0 : wrapped ? 1024 : c.writePointer;
        std::size_t oldest = wrapped ? c.writePointer : 0;
        for (std::size_t i = 0; i < n; ++i) c.entries.push_back(raw[(oldest + i) % 1024]);
        return c;
    }

    // The generator's table as the host packs it: value, duration - 1 (24 bits); 8 blocks, then set-up.
    void Download(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& steps, std::uint8_t control) {
        WriteReg(4, control | 0x02);
        Bytes table(8192, 0);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::uint32_t d = steps[i].second - 1;
            table[4 * i] = steps[i].first;
            table[4 * i + 1] = std::uint8_t(d);
            table[4 * i + 2] = std::uint8_t(d >> 8);
            table[4 * i + 3] = std::uint8_t(d >> 16);
        }
        for (int b = 0; b < 8; ++b) {
            host.SendDataBlock(Bytes(table.begin() + b * 1024, table.begin() + (b + 1) * 1024));
            Ask({3, 0x65});
        }
        int count = int(steps.size());
        Ask({3, 0x63, control, 0xFF, std::uint8_t((count - 1) & 0xFF), std::uint8_t(((count + 255) >> 8) - 1)});
        WriteReg(4, control | 0x02);
        WriteReg(4, control | 0x02);
    }
    struct Position {
        std::uint8_t value;
        std::uint32_t ticksLeft;
        std::uint16_t index;
    };
    Position ReadPosition() {
        Bytes p = Ask({3, 0x64});
        EXPECT_EQ(p.size(), 6u);
        p.resize(6);
        return {p[0], std::uint32_t(p[1] | p[2] << 8 | p[3] << 16), std::uint16_t(p[4] | p[5] << 8)};
    }

    // What UpdateAnalysisFunction leaves behind: the other image's version word at the end of the area.
    void FlashAnalysisVersion(std::uint32_t version) {
        auto erased = host.FlashBlock(0, 0x0801F800, 0);
        ASSERT_TRUE(erased);
        Bytes block(1024, 0x5A);
        for (int i = 0; i < 4; ++i) block[1020 + i] = std::uint8_t(version >> (8 * i));
        host.SendDataBlock(Scramble(block));
        auto programmed = host.FlashBlock(1, 0x0801FC00, 1024);
        ASSERT_TRUE(programmed);
        ASSERT_EQ((*programmed)[3], 1);
    }

    TempDir dir;
    HostSide host;
    std::unique_ptr<Simulator> sim;
};

TEST_F(LaTest, AnEdgeTriggerCapturesTheClockAroundItsRisingEdge) {
    Start();
    Trigger t;
    t.control = 0x10 | 0x20;  // rising
    t.edgeMask = 0x10;        // 10 kHz clock: first rise at 100 us
    Arm(t);
    Pass(50'000);  // 50 us: still waiting
    Status s = ReadStatus();
    EXPECT_EQ(ReadReg(4) & 2, 0);
    EXPECT_EQ(s.remainingEvents, 0);
    EXPECT_EQ(s.remainingSamples, 511);
    EXPECT_GT(s.writePointer, 100);

    Pass(1'000'000);
    ASSERT_EQ(ReadReg(4) & 2, 2) << "complete";
    Capture c = ReadOut(t.control);
    ASSERT_FALSE(c.status & 1) << "fewer than 1024 entries: no wrap";
    ASSERT_GT(c.entries.size(), 512u);
    std::size_t trig = c.entries.size() - 511 - 1;
    EXPECT_EQ(c.entries[trig].stamp, 10000u);
    EXPECT_TRUE(c.entries[trig].value & 0x10);
    EXPECT_FALSE(c.entries[trig - 1].value & 0x10);
    EXPECT_EQ(c.entries[0].stamp, 0u);
    EXPECT_EQ(c.entries[0].value, 0xB0) << "counter 0, 10 kHz and 1 kHz high, start bit, pulse";
    // Every entry is a change; the counter lines step every 500 ns.
    for (std::size_t i = 0; i + 1 < c.entries.size(); ++i) {
        ASSERT_NE(c.entries[i].value, c.entries[i + 1].value) << i;
        ASSERT_LE(c.Duration(i), 50u) << i;
    }
    EXPECT_EQ(ReadStatus().remainingSamples, 0);
}

TEST_F(LaTest, EventCountLevelsAndPostTriggerPlaceTheTrigger) {
    struct Case {
        const char* name;
        Trigger trigger;
        std::uint32_t triggerStamp;
        bool wrapped;
    };
    Trigger third;  // third rise of the 1 kHz clock, the memory wraps long before
    third.control = 0x30;
    third.edgeMask = 0x20;
    third.events = 2;
    third.post = 511;
    Trigger level;  // counter reads 1010, no edge, trigger as the last entry
    level.levelMask = 0x0F;
    level.levelValues = 0x0A;
    level.post = 0;
    Trigger early;  // falling 10 kHz edge, trigger at the oldest entry of a full memory
    early.control = 0x10;
    early.edgeMask = 0x10;
    early.post = 1023;
    Trigger unchecked = level;  // a level on a channel outside the mask does not count
    unchecked.mask = 0xF0;
    unchecked.levelMask = 0x01;
    unchecked.levelValues = 0x01;
    unchecked.edgeMask = 0x80;
    unchecked.control = 0x30;
    for (const Case& c :
         {Case{"third rising edge", third, 300000 & 0x7FFFF, true}, Case{"level condition", level, 500, false},
          Case{"falling edge, post 1023", early, 5000, true}, Case{"masked level", unchecked, 2500, false}}) {
        SCOPED_TRACE(c.name);
        Start();
        Arm(c.trigger);
        Pass(5'000'000);
        Capture cap = ReadOut(c.trigger.control);
        ASSERT_EQ(cap.status & 2, 2);
        EXPECT_EQ(bool(cap.status & 1), c.wrapped);
        ASSERT_FALSE(cap.entries.empty());
        std::size_t trig = (cap.entries.size() - c.trigger.post - 1) & 0xFFF;
        ASSERT_LT(trig, cap.entries.size());
        EXPECT_EQ(cap.entries[trig].stamp, c.triggerStamp);
        if (c.wrapped) {
            EXPECT_EQ(cap.entries.size(), 1024u);
        }
        host.Close();
        sim->Stop();
    }
}

TEST_F(LaTest, StopBeforeTheTriggerForcesCompletionWithWhatTheMemoryHolds) {
    Start();
    Trigger never;
    never.control = 0x30;
    never.edgeMask = 0x01;   // line 0 rising ...
    never.levelMask = 0x01;  // ... while line 0 is low: impossible
    Arm(never);
    Pass(100'000);  // 100 us: 10000 ticks, about 250 changes
    std::uint16_t pointer = ReadStatus().writePointer;
    EXPECT_GT(pointer, 200);
    EXPECT_LT(pointer, 1024);
    ASSERT_EQ(ReadReg(4), 0) << "neither wrapped nor complete";

    WriteReg(4, 0x30 | 0x40);
    EXPECT_EQ(ReadReg(4), 2);
    Pass(100'000);
    EXPECT_EQ(ReadStatus().writePointer, pointer) << "sampling stopped with the forced completion";
    Capture c = ReadOut(0x30);
    ASSERT_EQ(c.entries.size(), pointer);
    for (std::size_t i = 0; i + 1 < c.entries.size(); ++i) ASSERT_GT(c.entries[i + 1].stamp, c.entries[i].stamp);

    // A restart empties the memory.
    Arm(never);
    EXPECT_EQ(ReadStatus().writePointer, 1) << "the first entry is stored as sampling starts";
}

TEST_F(LaTest, AQuietLineStoresAnEntryOnEveryTurnOfTheStampCounter) {
    Start(instrument::kLaVersion, true);  // loopback with the generator idle: all lines low
    Trigger automatic;
    automatic.control = 0x08;
    Arm(automatic);
    Pass(3 * 0x80000 * 10 + 500);
    EXPECT_EQ(ReadReg(4), 0) << "automatic mode runs until stopped";
    WriteReg(4, 0x08 | 0x10 | 0x40);
    Capture c = ReadOut(0x18);
    ASSERT_EQ(c.entries.size(), 4u);
    for (std::size_t i = 0; i + 1 < c.entries.size(); ++i) {
        EXPECT_EQ(c.entries[i].value, 0);
        EXPECT_EQ(c.Duration(i), 0x80000u) << "equal stamps";
    }
}

TEST_F(LaTest, ProbeCountsAndMeasuresTheSelectedInput) {
    Start();
    WriteReg(8, 0x40 | 4);  // 10 kHz clock, counter cleared
    Pass(2'500'000'000);    // 2.5 s
    Status s = ReadStatus();
    EXPECT_EQ(s.frequency, 10000u);
    EXPECT_EQ(s.count, 25000u);
    // Clocks pulse (2); the counter's lines too; none is stuck.
    for (int n = 0; n < 8; ++n) EXPECT_EQ((s.probeStates >> (4 * n)) & 0xF, 2u) << n;

    WriteReg(8, 0x40 | 5);  // 1 kHz, cleared again
    Pass(1'000'000'000);
    s = ReadStatus();
    EXPECT_EQ(s.count, 1000u);
    EXPECT_EQ(s.frequency, 1000u) << "a whole gate on the new input has passed";

    auto m = host.Exchange({1, 12, 12});
    ASSERT_TRUE(m);
    ASSERT_GE(m->size(), 20u);
    auto word = [&](int i) { return std::uint32_t((*m)[3 + 2 * i] | (*m)[4 + 2 * i] << 8); };
    EXPECT_EQ(word(0) | word(1) << 16, 1000u);
    EXPECT_EQ(word(2) | word(3) << 16, 1000u);
    EXPECT_EQ(word(6), 5u);

    // The 48-bit count carries into its high word: 1 MHz for 5000 s.
    WriteReg(8, 0x40 | 0);
    for (int i = 0; i < 5; ++i) Pass(1000ull * 1'000'000'000);
    s = ReadStatus();
    EXPECT_EQ(s.count, 5'000'000'000ull);
    EXPECT_EQ(s.frequency, 1000000u);
}

TEST_F(LaTest, GeneratorPlaysItsTableAndReportsThePosition) {
    Start(instrument::kWgVersion);
    // 0x01 for 1 us, 0x02 for 2 us, 0x04 for 3 us; once (no loop bit), run by the button.
    Download({{0x01, 100}, {0x02, 200}, {0x04, 300}}, 0x01);
    EXPECT_EQ(ReadReg(4), 0) << "downloaded, not running";
    Position p = ReadPosition();
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(p.ticksLeft, 100u);

    WriteReg(4, 0x01 | 0x10);
    EXPECT_EQ(ReadReg(4), 2) << "running";
    Pass(1500);  // 150 ticks: second step, 150 left
    p = ReadPosition();
    EXPECT_EQ(p.value, 0x02);
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.ticksLeft, 150u);

    WriteReg(4, 0x01);  // stop: the position holds
    Pass(100'000);
    p = ReadPosition();
    EXPECT_EQ(p.ticksLeft, 150u);
    WriteReg(4, 0x01 | 0x10);  // run again from there
    Pass(5000);                // past the end of the table
    EXPECT_EQ(ReadReg(4), 1) << "finished: not running, end reached";
    p = ReadPosition();
    EXPECT_EQ(p.index, 3);
    EXPECT_EQ(p.ticksLeft, 0u);

    // With the loop bit it goes round: 650 ticks is 50 into the second pass.
    Download({{0x01, 100}, {0x02, 200}, {0x04, 300}}, 0x05);
    WriteReg(4, 0x05 | 0x10);
    Pass(6500);
    EXPECT_EQ(ReadReg(4), 2);
    p = ReadPosition();
    EXPECT_EQ(p.value, 0x01);
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(p.ticksLeft, 50u);
}

// The firmware answers a set-up it cannot play (an empty table announces
// 65536 steps) with a refusal, and the output stops without a table.
TEST_F(LaTest, GeneratorRefusesASetupLongerThanItsMemory) {
    Start(instrument::kWgVersion);
    Download({{0x01, 100}, {0x02, 200}}, 0x05);
    WriteReg(4, 0x05 | 0x10);
    Pass(1000);
    ASSERT_EQ(ReadReg(4), 2) << "running";

    for (auto [lastLow, blocks] : {std::pair<std::uint8_t, std::uint8_t>{0xFF, 0xFF}, {0x00, 0x08}}) {
        EXPECT_EQ(Ask({3, 0x63, 0x05, 0xFF, lastLow, blocks}).at(0), 1) << "refused";
        WriteReg(4, 0x05 | 0x10);
        Pass(1000);
        EXPECT_EQ(ReadReg(4), 0) << "nothing to play";
        Position p = ReadPosition();
        EXPECT_EQ(p.index, 0);
        EXPECT_EQ(p.ticksLeft, 0u);
    }
    // A set-up that fits is taken again: the whole memory.
    EXPECT_EQ(Ask({3, 0x63, 0x05, 0xFF, 0xFF, 0x07}).at(0), 0);
    WriteReg(4, 0x05 | 0x10);
    Pass(1000);
    EXPECT_EQ(ReadReg(4), 2);
}

TEST_F(LaTest, AGeneratedPatternIsCapturedBackThroughTheLoopback) {
    Start(instrument::kWgVersion, true);
    // 1 us, 2 us, 3 us, 0x80000 + 5 ticks (longer than one turn of the stamps), looping.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> steps{{0x01, 100}, {0x02, 200}, {0x84, 300}, {0x40, 0x80005}};
    Download(steps, 0x05);
    WriteReg(4, 0x05 | 0x10);
    Pass(1000);

    // The host switches the instrument to the analyser; the output keeps playing.
    FlashAnalysisVersion(instrument::kLaVersion);
    Trigger t;
    t.control = 0x30;
    t.edgeMask = 0x80;  // the rise into 0x84
    t.events = 1;       // the second one
    t.post = 8;
    Arm(t);
    Pass(30'000'000);  // 30 ms: a few passes of 5.25 ms
    Capture c = ReadOut(t.control);
    ASSERT_EQ(c.status & 2, 2);
    ASSERT_GE(c.entries.size(), 10u);
    std::size_t trig = c.entries.size() - t.post - 1;
    EXPECT_EQ(c.entries[trig].value, 0x84);
    // From the trigger on: the table again, the long step split where the stamps turn.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> seen;
    for (std::size_t i = trig; i + 1 < c.entries.size(); ++i) seen.push_back({c.entries[i].value, c.Duration(i)});
    std::vector<std::pair<std::uint8_t, std::uint32_t>> expected{
        {0x84, 300}, {0x40, 0x80000}, {0x40, 5}, {0x01, 100}, {0x02, 200}, {0x84, 300}, {0x40, 0x80000}, {0x40, 5}};
    EXPECT_EQ(seen, expected);

    // Back in the generator, it is still running.
    FlashAnalysisVersion(instrument::kWgVersion);
    EXPECT_EQ(ReadReg(4) & 2, 2);
}

TEST_F(LaTest, SwitchingTheFunctionStartsTheAnalyserAfresh) {
    Start();
    Trigger never;
    never.control = 0x30;
    never.edgeMask = 0x01;
    never.levelMask = 0x01;
    Arm(never);
    Pass(100'000);
    EXPECT_GT(ReadStatus().writePointer, 0);

    FlashAnalysisVersion(instrument::kWgVersion);
    // The generator's register 4 now: stopped, nothing finished.
    EXPECT_EQ(ReadReg(4), 0);
    FlashAnalysisVersion(instrument::kLaVersion);
    EXPECT_EQ(ReadReg(4), 0);
    EXPECT_EQ(ReadStatus().writePointer, 0) << "the capture went with the switch";
    WriteReg(4, 0x30 | 0x40);
    EXPECT_TRUE(ReadOut(0x30).entries.empty());
}

TEST_F(LaTest, OnTheRealClockACaptureCompletesByItself) {
    Start(instrument::kLaVersion, false, false);
    Trigger t;
    t.control = 0x30;
    t.edgeMask = 0x20;  // 1 kHz: a rise every millisecond
    t.events = 4;
    t.post = 100;
    Arm(t);
    ASSERT_TRUE(WaitUntil([&] { return (ReadReg(4) & 2) != 0; }, 3000));
    Capture c = ReadOut(t.control);
    ASSERT_GE(c.entries.size(), 101u);
    std::size_t trig = c.entries.size() - 101;
    EXPECT_TRUE(c.entries[trig].value & 0x20);
    EXPECT_FALSE(c.entries[trig - 1].value & 0x20);
    EXPECT_EQ(ReadStatus().remainingEvents, 0);
}

// quillon-sim --la-loopback: the analyser's inputs are the generator's output, idle and low.
TEST_F(LaTest, TheProgramWiresTheGeneratorToTheAnalyserOnRequest) {
    const std::string program = QUILLON_SIM_PROGRAM;
    for (bool loopback : {false, true}) {
        SCOPED_TRACE(loopback ? "loopback" : "built-in signals");
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            if (loopback)
                ::execl(program.c_str(), program.c_str(), "--ports-dir", dir.path().c_str(), "--la-loopback", nullptr);
            else ::execl(program.c_str(), program.c_str(), "--ports-dir", dir.path().c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_TRUE(WaitUntil([&] { return Ports(dir.path()).size() == 1; }, 3000));
        ASSERT_TRUE(host.Open(Ports(dir.path())[0].devicePath));
        platform::SleepMs(20);  // long enough for every built-in line to move
        Status s = ReadStatus();
        EXPECT_EQ(s.probeStates, loopback ? 0x00000000u : 0x22222222u);
        host.Close();
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace quillon::sim::test
