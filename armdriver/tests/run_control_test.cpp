// Go, step, stop and breakpoints against the simulated STM32F103RC through a
// real pseudo-terminal, with the host's breakpoint list laid out as the IDE does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <memory>

#include "armdriver/run_control.h"
#include "armdriver/session.h"
#include "armdriver/tests/probe_fixture.h"

namespace quillon::arm {
namespace {

using testing::ProbeInstrument;

// The host's breakpoint list: nodes in the IDE's layout, linked in the order added.
class HostBreakpoints {
public:
    // Each call allocates one zeroed node of BreakpointNodeLayout::kSize bytes. It sets flags to
    // kind, plus 0x10 when enabled, then relinks the list, so the new node is last. The returned
    // pointer is what BreakFunc is given.
    void* Add(std::uint32_t address, std::uint32_t count = 1, const char* command = nullptr, bool enabled = true,
              std::uint32_t kind = 0) {
        // The nodes sit in their own heap blocks, so their addresses stay fixed when the vector
        // grows.
        nodes_.push_back(std::make_unique<std::uint8_t[]>(BreakpointNodeLayout::kSize));
        void* node = nodes_.back().get();
        std::memset(node, 0, BreakpointNodeLayout::kSize);
        StoreField<std::uint32_t>(node, BreakpointNodeLayout::kFlags, kind | (enabled ? 0x10u : 0u));
        StoreField(node, BreakpointNodeLayout::kAddress, address);
        StoreField(node, BreakpointNodeLayout::kPassCount, count);
        // The pointer itself is stored, not a copy of the text, so the text must outlive the node;
        // the tests pass string literals.
        StoreField(node, BreakpointNodeLayout::kCommandText, command);
        Relink();
        return node;
    }
    // Freeing the node ends its memory. The fixture's users first tell the driver with BreakFunc
    // code 2 and only then remove it.
    void Remove(void* node) {
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it)
            if (it->get() == node) {
                nodes_.erase(it);
                break;
            }
        Relink();
    }
    // The driver is handed the address of head_, so it sees each new head written by Relink.
    void** head() { return &head_; }

private:
    // Rewrites head_ and every kNext field from the vector's order. The last node points to null,
    // and an empty list leaves head_ null.
    void Relink() {
        head_ = nodes_.empty() ? nullptr : nodes_.front().get();
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            StoreField<void*>(nodes_[i].get(), BreakpointNodeLayout::kNext,
                              i + 1 < nodes_.size() ? nodes_[i + 1].get() : nullptr);
    }
    std::vector<std::unique_ptr<std::uint8_t[]>> nodes_;
    void* head_ = nullptr;
};

// Holds the text of each kCbBreakCommand callback in order. Every callback code gets nullptr back.
std::vector<std::string> g_commands;
void* Callback(std::int32_t code, void* p) {
    if (code == kCbBreakCommand) g_commands.push_back(static_cast<const char*>(p));
    return nullptr;
}

class RunControlTest : public ::testing::Test {
protected:
    // Each test gets a fresh instrument and session. The controller is registered in the session's
    // services before any Init, the algorithm is set before initialise code 0x100, and that
    // initialise must return 0.
    void Open(std::vector<std::uint8_t> flash = testing::CountingLoopImage()) {
        setenv("QUILLON_NO_SYSFS", "1", 1);
        sim::ArmTargetConfig config;
        config.flashImage = std::move(flash);
        instrument = std::make_unique<ProbeInstrument>(config);
        Session::Config c;
        c.ports = platform::PortDirectory(instrument->portsDir());
        session = std::make_unique<Session>(std::move(c));
        run = std::make_unique<RunController>(*session);
        session->services().run = run.get();
        session->SetMessageSink(&boxes);
        session->Init(0x30A, &window);
        session->Init(0x30E, bps.head());
        // Go, GoUntil and Step return this cell after GoStep, and the tests find the halt address
        // there.
        session->Init(0x30F, &pcCell);
        session->Init(0x311, reinterpret_cast<void*>(std::uintptr_t(0x455)));
        // Cleared before the callback is handed over, so commands from an earlier test cannot show
        // up.
        g_commands.clear();
        session->Init(0x312, reinterpret_cast<void*>(&Callback));
        // The chip's flash as the project's algorithm names it.
        session->options().algorithms[0].fileName = "STM32F10x_512.FLM";
        session->options().algorithms[0].start = 0x08000000;
        session->options().algorithms[0].size = 0x40000;
        ASSERT_EQ(session->Init(0x100, nullptr), 0);
    }
    // As the IDE sets a breakpoint: the node joins the list, the driver marks it.
    void* Break(std::uint32_t address, std::uint32_t count = 1, const char* command = nullptr, bool enabled = true) {
        MemAttRecord m{address, 0, 0};
        session->MemAtt(3, 0, &m);  // the page exists before the breakpoint is marked
        void* node = bps.Add(address, count, command, enabled);
        // errorAddress is preset to 0xFFFF, so the expected 0 proves BreakFunc wrote it.
        AddressRecord r{address, 0xFFFF};
        EXPECT_EQ(session->BreakFunc(1, &r, node), node);
        EXPECT_EQ(r.errorAddress, 0u);
        return node;
    }
    // Code 4 runs with no address, code 3 runs until r's address, and code 2 steps n instructions.
    // Each call returns only once the target has halted.
    std::uint32_t Go() {
        AddressRecord r{0, 0};
        session->GoStep(4, 0, &r);
        return pcCell;
    }
    std::uint32_t GoUntil(std::uint32_t address) {
        AddressRecord r{address, 0};
        session->GoStep(3, 0, &r);
        return pcCell;
    }
    std::uint32_t Step(std::uint32_t n = 1) {
        AddressRecord r{0, 0};
        session->GoStep(2, n, &r);
        return pcCell;
    }
    std::uint32_t Reg(std::uint32_t index) {
        std::uint32_t v = 0;
        session->RegAcc(1, index, &v);
        return v;
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> t;
        for (const auto& b : boxes.boxes()) t.push_back(b.text);
        return t;
    }
    // Reads little-endian words from byte 5 and stops before the last byte. A 30-byte frame gives
    // words at 5, 9, …, 25, six in all.
    static std::vector<std::uint32_t> ComparatorWords(const std::vector<std::uint8_t>& frame) {
        std::vector<std::uint32_t> words;
        for (std::size_t i = 5; i + 4 < frame.size(); i += 4) words.push_back(GetLe32(frame.data() + i));
        return words;
    }

    static void Post(HostWindowObject*, std::uint32_t, std::uintptr_t w, std::intptr_t) { posts.push_back(w); }
    static std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
    // Static inline so the static Post can append to it; SetUp clears it for each test.
    static inline std::vector<std::uintptr_t> posts;
    HostWindowObject window{&Post, &Send};
    HostBreakpoints bps;
    std::uint32_t pcCell = 0;
    platform::RecordingMessageBoxes boxes;
    std::unique_ptr<ProbeInstrument> instrument;
    std::unique_ptr<Session> session;
    std::unique_ptr<RunController> run;

    void SetUp() override { posts.clear(); }
};

// Address bits 28 to 2 are kept and bit 0 is set. Bit 30 marks the lower halfword and bit 31 the
// upper one: 0xE8000106 keeps 0x08000104, plus 1, plus bit 31, giving 0x88000105.
TEST(ComparatorWord, HalfwordBitsAndAddressMask) {
    EXPECT_EQ(ComparatorWord(0x08000100), 0x48000101u);
    EXPECT_EQ(ComparatorWord(0x08000102), 0x88000101u);
    EXPECT_EQ(ComparatorWord(0xE8000106), 0x88000105u);
}

// 0x48000101 and 0x88000101 share the word 0x08000100, and their union 0xC8000101 takes a single
// comparator.
TEST_F(RunControlTest, TwoBreakpointsInOneWordShareOneComparator) {
    Open();
    Break(0x08000100);
    Break(0x08000102);
    instrument->ClearLog();
    EXPECT_EQ(Go(), 0x08000100u);
    // The set form sent at the run start carries the shared comparator first.
    auto sets = instrument->FramesOf(0x58);
    ASSERT_FALSE(sets.empty());
    auto words = ComparatorWords(sets.front());
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[0], 0xC8000101u);
    for (std::size_t i = 1; i < words.size(); ++i) EXPECT_EQ(words[i], 0u);
    // Every halt empties the comparators again.
    EXPECT_EQ(ComparatorWords(sets.back()), std::vector<std::uint32_t>(6, 0));
    // The halt at 0x100 comes before the first adds, so r0 is still 0.
    EXPECT_EQ(Reg(0), 0u);

    // From one breakpoint to the other: the run leaves the breakpoint it starts on.
    EXPECT_EQ(Go(), 0x08000102u);
    EXPECT_EQ(Reg(0), 1u);
    EXPECT_EQ(Go(), 0x08000100u);
    EXPECT_EQ(Reg(0), 1u);
    EXPECT_EQ(Reg(1), 1u);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(session->TargetRunning());
}

// Each address lies in its own word, so six comparators take the first six, and 0x08000218 is left
// over. Without the software-breakpoint option it is only reported, and its flash stays erased.
TEST_F(RunControlTest, SevenBreakpointsInFlashWarnAboutTheOneLeftOver) {
    Open();
    for (std::uint32_t a = 0x08000200; a < 0x08000200 + 7 * 4; a += 4) Break(a);
    // None of them is on the loop's way: the go runs until it is stopped.
    auto go = std::async(std::launch::async, [this] { return Go(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(session->GoStep(1, 0, nullptr), 1);
    ASSERT_EQ(go.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, platform::BoxKind::Warning);
    EXPECT_EQ(boxes.boxes()[0].text,
              "Breakpoints > 6  or can not set hardware breakpoint on this address\r\nIgnore:  0x08000218");
    // The ignored breakpoint left the flash as it was.
    std::uint8_t b[2];
    instrument->target().ReadMemory(0x08000218, b, 2);
    EXPECT_EQ(b[0] | b[1] << 8, 0xFFFF);
    EXPECT_TRUE(run->AppliedBreakpoints().empty());
}

TEST_F(RunControlTest, StepFromABreakpointMovesOn) {
    Open();
    Break(0x08000100);
    ASSERT_EQ(Go(), 0x08000100u);
    EXPECT_EQ(Step(), 0x08000102u);
    EXPECT_EQ(Reg(0), 1u);
    // From 0x102, one step reaches the branch at 0x104 and the second lands back at 0x100.
    EXPECT_EQ(Step(2), 0x08000100u);
    EXPECT_EQ(Step(), 0x08000102u);
    EXPECT_EQ(Reg(0), 2u);
}

TEST_F(RunControlTest, RegisterWritesReachTheTargetAtTheRunStart) {
    Open();
    ASSERT_EQ(GoUntil(0x08000100), 0x08000100u);
    std::uint32_t v = 41;
    ASSERT_EQ(session->RegAcc(2, 0, &v), 0);
    // The written register is held until the next run start, so the target still has 0. The step
    // then executes adds on 41, giving 42.
    EXPECT_EQ(instrument->target().ReadRegister(0), 0u);  // not yet
    EXPECT_EQ(Step(), 0x08000102u);
    EXPECT_EQ(Reg(0), 42u);
    // A new PC is where the run goes on.
    v = 0x08000104;
    ASSERT_EQ(session->RegAcc(2, 15, &v), 0);
    EXPECT_EQ(Step(), 0x08000100u);
}

TEST_F(RunControlTest, PassCountStopsOnTheThirdHitAndACommandNeverStops) {
    Open();
    Break(0x08000100, 3);
    Break(0x08000102, 1, "LOG r0");
    EXPECT_EQ(Go(), 0x08000100u);
    // Hits at 0x100 with r0 = 0, 1, 2; the command ran at each pass of 0x102 in between.
    EXPECT_EQ(Reg(0), 2u);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"LOG r0", "LOG r0"}));
    // The count stays run out: the next pass stops again.
    EXPECT_EQ(Go(), 0x08000100u);
    EXPECT_EQ(Reg(0), 3u);
}

// In SRAM: adds r0,#1; adds r1,#1; b .-4 at 0x20000100.
void PutRamLoop(sim::Stm32Target& t) {
    const std::uint8_t code[] = {0x01, 0x30, 0x01, 0x31, 0xFC, 0xE7};
    t.WriteMemory(0x20000100, code, sizeof code);
}

TEST_F(RunControlTest, RamBreakpointIsWrittenAtTheRunStartAndHiddenFromReads) {
    Open();
    PutRamLoop(instrument->target());
    std::uint32_t pc = 0x20000100;
    // PC moves into SRAM before the breakpoint is set, so the run starts in the RAM loop.
    ASSERT_EQ(session->RegAcc(2, 15, &pc), 0);
    void* node = Break(0x20000102);
    EXPECT_EQ(Go(), 0x20000102u);
    EXPECT_EQ(Reg(0), 1u);

    // The target holds the BKPT; the host reads the original.
    std::uint8_t raw[4];
    instrument->target().ReadMemory(0x20000100, raw, 4);
    EXPECT_EQ(raw[2] | raw[3] << 8, 0xBE00);
    // Both read codes, 1 and 4, must show the original halfword 0x3101 where the target holds
    // 0xBE00.
    for (std::uint16_t code : std::initializer_list<std::uint16_t>{1, 4}) {
        std::uint8_t seen[6] = {};
        AddressRecord r{0x20000100, 0};
        ASSERT_EQ(session->MemAcc(code, seen, &r, 6), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + 6),
                  (std::vector<std::uint8_t>{0x01, 0x30, 0x01, 0x31, 0xFC, 0xE7}))
            << "code " << code;
    }
    EXPECT_EQ(Go(), 0x20000102u);
    EXPECT_EQ(Reg(0), 2u);

    // Removed: the next run start puts the instruction back.
    AddressRecord r{0x20000102, 0};
    // The driver is told first, then the node leaves the host list. The original is only written
    // back at the next run start, so one step is what restores 0x3101.
    EXPECT_EQ(session->BreakFunc(2, &r, node), node);
    bps.Remove(node);
    EXPECT_EQ(Step(), 0x20000104u);
    instrument->target().ReadMemory(0x20000100, raw, 4);
    EXPECT_EQ(raw[2] | raw[3] << 8, 0x3101);
    EXPECT_TRUE(run->AppliedBreakpoints().empty());
}

TEST_F(RunControlTest, UninitialiseTakesRamBreakpointsOut) {
    Open();
    PutRamLoop(instrument->target());
    std::uint32_t pc = 0x20000100;
    session->RegAcc(2, 15, &pc);
    Break(0x20000100);
    Break(0x20000102);
    EXPECT_EQ(Go(), 0x20000102u);
    ASSERT_EQ(run->AppliedBreakpoints().size(), 2u);
    // Uninitialise code 0x40C writes the original halfwords back at both breakpoint addresses
    // without any further run.
    session->Init(0x40C, nullptr);
    std::uint8_t raw[4];
    instrument->target().ReadMemory(0x20000100, raw, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + 4), (std::vector<std::uint8_t>{0x01, 0x30, 0x01, 0x31}));
}

TEST_F(RunControlTest, SoftwareBreakpointInFlashIsProgrammedAndTakenOutAgain) {
    namespace fs = std::filesystem;
    fs::path own = fs::path(QUILLON_BUILD_DIR) / "firmware" / "flashalgo";
    fs::path keil = fs::path(QUILLON_CORPUS_DIR) / "flm";
    // The build's own algorithm is used when it exists and the corpus's otherwise. The test is
    // skipped when neither file exists.
    fs::path folder = fs::exists(own / "QUILLON_TEST.FLM") ? own : keil;
    std::string file = folder == own ? "QUILLON_TEST.FLM" : "STM32F10x_512.FLM";
    if (!fs::exists(folder / file)) GTEST_SKIP() << "no flash algorithm in " << own << " or " << keil;
    Open();
    auto& o = session->options();
    o.O |= DriverOptions::kSoftwareBreakpoints;
    o.algorithmDir = folder.string();
    o.algorithms[0].fileName = file;
    o.ramSize = 0x2000;
    const auto before = instrument->target().FlashSnapshot();
    // Six comparators taken by breakpoints off the loop's way; the seventh goes into the flash.
    for (std::uint32_t a = 0x08000200; a < 0x08000200 + 6 * 4; a += 4) Break(a);
    void* node = Break(0x08000102);
    EXPECT_EQ(Go(), 0x08000102u);
    EXPECT_EQ(Reg(0), 1u);
    // The streamed text is only built when the check fails, that is when the list is not empty, so
    // element 0 exists.
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
    auto flash = instrument->target().FlashSnapshot();
    EXPECT_EQ(flash[0x102] | flash[0x103] << 8, 0xBE00);
    std::uint8_t seen[2];
    AddressRecord r{0x08000102, 0};
    ASSERT_EQ(session->MemAcc(4, seen, &r, 2), 0);
    EXPECT_EQ(seen[0] | seen[1] << 8, 0x3101);
    // The program's RAM came through the algorithm's visit unchanged.
    EXPECT_EQ(Go(), 0x08000102u);
    EXPECT_EQ(Reg(0), 2u);

    // Taken out: the next run start programs the original back.
    AddressRecord rr{0x08000102, 0};
    EXPECT_EQ(session->BreakFunc(2, &rr, node), node);
    bps.Remove(node);
    EXPECT_EQ(Step(), 0x08000104u);
    // After removal, the whole flash must equal the snapshot taken before any breakpoint.
    EXPECT_EQ(instrument->target().FlashSnapshot(), before);
    EXPECT_TRUE(run->AppliedBreakpoints().empty());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RunControlTest, BreakpointInfoAndMarks) {
    Open();
    Break(0x08000100);
    Break(0x08000102);
    Break(0x08000104, 1, nullptr, false);
    std::uint32_t a = 0x08000104;
    EXPECT_EQ(session->BpInfo(1, &a), kAttrBreakDisabled);
    a = 0x08000100;
    EXPECT_EQ(session->BpInfo(7, &a), kAttrBreakEnabled);
    a = 0x30000000;
    EXPECT_EQ(session->BpInfo(1, &a), 0x80000000u);  // no page there
    // Code 5 returns 2, the number of enabled marks (0x100 and 0x102), and leaves 0x100 disabled.
    // Code 8 then enables it again.
    EXPECT_EQ(session->BpInfo(5, nullptr), 2u);
    a = 0x08000100;
    EXPECT_EQ(session->BpInfo(1, &a), kAttrBreakDisabled);
    EXPECT_EQ(session->BpInfo(8, &a), 0u);
    EXPECT_EQ(session->BpInfo(1, &a), kAttrBreakEnabled);
    // Code 6 returns 3, the number of marks at that point, and afterwards 0x100 reads 0. Codes 11,
    // 9 and 10 then set, disable and clear it in turn.
    EXPECT_EQ(session->BpInfo(6, nullptr), 3u);
    EXPECT_EQ(session->BpInfo(1, &a), 0u);
    EXPECT_EQ(session->BpInfo(11, &a), 0u);
    EXPECT_EQ(session->BpInfo(1, &a), kAttrBreakEnabled);
    EXPECT_EQ(session->BpInfo(9, &a), 0u);
    EXPECT_EQ(session->BpInfo(1, &a), kAttrBreakDisabled);
    EXPECT_EQ(session->BpInfo(10, &a), 0u);
    EXPECT_EQ(session->BpInfo(1, &a), 0u);

    // A node whose address has no page is not marked.
    HostBreakpoints other;
    void* lone = other.Add(0x30000000);
    // errorAddress is preset to 7 and comes back 0. No page exists at 0x30000000, so BreakFunc
    // returns nullptr instead of the node.
    AddressRecord r{0x30000000, 7};
    EXPECT_EQ(session->BreakFunc(1, &r, lone), nullptr);
    EXPECT_EQ(r.errorAddress, 0u);
    // A node of kind 2 given to BreakFunc code 5 also returns nullptr.
    void* kind2 = other.Add(0x08000100, 1, nullptr, true, 2);
    EXPECT_EQ(session->BreakFunc(5, &r, kind2), nullptr);
    EXPECT_EQ(session->HistFunc(0), 0);
}

TEST_F(RunControlTest, StopFromAnotherThreadHaltsAGo) {
    Open();
    auto go = std::async(std::launch::async, [this] { return Go(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(session->TargetRunning());
    EXPECT_EQ(session->GoStep(1, 0, nullptr), 1);
    ASSERT_EQ(go.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::uint32_t pc = go.get();
    // The stop can land anywhere in the three-instruction loop, so only the range 0x100 to 0x104
    // is checked.
    EXPECT_GE(pc, 0x08000100u);
    EXPECT_LE(pc, 0x08000104u);
    EXPECT_FALSE(session->TargetRunning());
    EXPECT_GT(Reg(0), 0u);
    EXPECT_TRUE(instrument->target().Halted());
    // A halted target has nothing to stop; the next go runs as usual.
    EXPECT_EQ(session->GoStep(1, 0, nullptr), 0);
    // Restarting at the reset code's first movs zeroes r0 again, so running to 0x102 leaves r0 at
    // 1.
    std::uint32_t restart = 0x08000008;
    ASSERT_EQ(session->RegAcc(2, 15, &restart), 0);
    EXPECT_EQ(GoUntil(0x08000102), 0x08000102u);
    EXPECT_EQ(Reg(0), 1u);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RunControlTest, LinkFailureDuringARunEndsTheSessionWithOneBox) {
    Open();
    auto go = std::async(std::launch::async, [this] { return Go(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Unplugging mid-run makes the port hang up while Go still waits for a halt.
    instrument->Unplug();
    ASSERT_EQ(go.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    go.get();
    EXPECT_TRUE(session->SessionClosed());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communcation error"});
    // The session posts 5 exactly once through the window's Post.
    EXPECT_EQ(posts, std::vector<std::uintptr_t>{5});
    // A closed session answers both run (code 4) and stop (code 1) with 0 and adds no further box.
    EXPECT_EQ(session->GoStep(4, 0, nullptr), 0);
    EXPECT_EQ(session->GoStep(1, 0, nullptr), 0);
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

}  // namespace
}  // namespace quillon::arm
