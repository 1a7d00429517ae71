// The driver session against the simulated instrument's ARM probe, through a
// real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "armdriver/session.h"
#include "armdriver/tests/probe_fixture.h"

namespace quillon::arm {
namespace {

using testing::ProbeInstrument;

struct Host {
    static void Post(HostWindowObject* self, std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
        // Gets back the enclosing Host from the window pointer it was handed, then records every
        // post so tests can check the message, w and l values that the session sent.
        static_cast<Host*>(static_cast<void*>(self))->posts.push_back({message, w, l});
    }
    // Send answers 0 and records nothing, so only posted messages show up in posts.
    static std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
    struct Posted {
        std::uint32_t message;
        std::uintptr_t w;
        std::intptr_t l;
    };
    HostWindowObject window{&Post, &Send};  // first member: the window handle points here
    std::vector<Posted> posts;
    // The session writes the program counter into this cell. The tests read it after the connect
    // and after a PC write; for example, a written 0x08000101 is stored here as 0x08000100.
    std::uint32_t pcCell = 0;
    void* breakpoints = nullptr;
};

class SessionTest : public ::testing::Test {
protected:
    // Builds a fresh simulated instrument and session, then hands the host objects over through
    // Init. With withProbe false, the instrument is built without its probe, and the NoCore case
    // uses that to get its failure box.
    void Open(sim::ArmTargetConfig config = ProbeInstrument::DefaultConfig(), bool withProbe = true) {
        // Set before the instrument and session exist, so every session in these tests is built
        // with it in place; the no-instrument test sets it again because it skips Open.
        setenv("QUILLON_NO_SYSFS", "1", 1);
        instrument = std::make_unique<ProbeInstrument>(config, withProbe);
        Session::Config c;
        c.ports = platform::PortDirectory(instrument->portsDir());
        session = std::make_unique<Session>(std::move(c));
        // Boxes are recorded rather than shown, so tests compare their text and count through
        // BoxTexts.
        session->SetMessageSink(&boxes);
        session->Init(0x30A, &host.window);
        session->Init(0x30E, &host.breakpoints);
        session->Init(0x30F, &host.pcCell);
        // This value comes back as the message of the host post after a link failure (see
        // LinkFailureEndsTheSessionOnce), so it must match 0x455 there.
        session->Init(0x311, reinterpret_cast<void*>(std::uintptr_t(0x455)));
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> t;
        for (const auto& b : boxes.boxes()) t.push_back(b.text);
        return t;
    }
    // Code 1 is the default. The cache test shows that code 1 reads can be served from cached
    // pages, while code 4 reads always reach the target, so tests that need the link pass 4.
    std::int32_t Read(std::uint32_t address, std::uint8_t* out, std::uint32_t n, std::uint16_t code = 1) {
        AddressRecord r{address, 0};
        return session->MemAcc(code, out, &r, n);
    }
    // Writes use code 2. The vector is taken by value so that its buffer stays alive for the
    // MemAcc call.
    std::int32_t Write(std::uint32_t address, std::vector<std::uint8_t> data) {
        AddressRecord r{address, 0};
        return session->MemAcc(2, data.data(), &r, std::uint32_t(data.size()));
    }

    // Declared before session, so the window, pointer cell and PC cell that the session was given
    // outlive it during teardown.
    Host host;
    platform::RecordingMessageBoxes boxes;
    std::unique_ptr<ProbeInstrument> instrument;
    std::unique_ptr<Session> session;
};

TEST_F(SessionTest, ConnectsIdentifiesAndHaltsAtTheResetVector) {
    Open();
    // A successful connect shows no box, leaves the PC cell at the reset vector's target, and
    // loads MSP from vector word 0 (0x2000C000).
    EXPECT_EQ(session->Init(0x100, nullptr), 0);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(session->LastCoreId(), 0x1BA01477);
    EXPECT_EQ(session->ComparatorCount(), 6);
    EXPECT_EQ(host.pcCell, 0x08000008u);
    EXPECT_EQ(session->registers()[kMsp], 0x2000C000u);
    // These Init codes return fixed answers once connected; they are checked here only so that a
    // change in any answer is noticed.
    EXPECT_EQ(session->Init(0x20C, nullptr), 1);
    EXPECT_EQ(session->Init(0x201, nullptr), 1);
    EXPECT_EQ(session->Init(0x203, nullptr), 0);
    EXPECT_EQ(session->Init(0x314, nullptr), 0);  // the host's ranges (none) passed the check at initialise
    EXPECT_EQ(instrument->CountOf(0x48), 1);      // one reset and halt
    EXPECT_EQ(instrument->CountOf(0x5B), 0);      // a Cortex-M3 has no FPU registers to read
    EXPECT_TRUE(host.posts.empty());
}

struct ConnectCase {
    const char* name;
    bool probe;
    std::uint32_t idcode;
    bool corePresent;
    bool manual;
    std::int32_t result;
    const char* box;
};

// Lets gtest print a failing parameter by its short name instead of dumping the whole struct.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectOutcome : public SessionTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectOutcome, ShowsItsMessage) {
    const auto& c = GetParam();
    auto config = ProbeInstrument::DefaultConfig();
    config.idcode = c.idcode;
    config.corePresent = c.corePresent;
    Open(config, c.probe);
    // Clearing auto-detect makes the session compare against the configured chip IDCODE. That
    // value differs from the instrument's 0x1BA01477 by one, which gives the mismatch box.
    if (c.manual) {
        session->options().O &= ~DriverOptions::kAutoDetect;
        session->options().chips[0].idcode = 0x1BA01478;
    }
    EXPECT_EQ(session->Init(0x100, nullptr), c.result);
    auto texts = BoxTexts();
    // A case with a box expects exactly that one text; a case with a null box expects no box at
    // all.
    if (c.box) {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.box);
    } else {
        EXPECT_TRUE(texts.empty());
    }
}

// Each case also names the generated test through the lambda, so results read
// ConnectOutcome/Cases/NoCore and so on.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectOutcome,
                         ::testing::Values(ConnectCase{"NoCore", true, 0x1BA01477, false, false, 1, "No chip found"},
                                           ConnectCase{"ManualMismatch", true, 0x1BA01477, true, true, 1,
                                                       "IDCODE not match"},
                                           ConnectCase{"MaskedCortexM0", true, 0x2BB11477, true, false, 0, nullptr},
                                           ConnectCase{"UnknownChip", true, 0x3BA01477, true, false, 1, "UNKONW CHIP"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Builds the session by hand over an empty port directory, so no instrument can be found. The
// session must both report that and end itself.
TEST_F(SessionTest, NoInstrumentGivesItsBoxAndEndsTheSession) {
    setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir empty;
    Session::Config c;
    c.ports = platform::PortDirectory(empty.path());
    Session s(std::move(c));
    s.SetMessageSink(&boxes);
    s.Init(0x30A, &host.window);
    s.Init(0x311, reinterpret_cast<void*>(std::uintptr_t(0x455)));
    EXPECT_EQ(s.Init(0x100, nullptr), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No QUILLON found"});
    EXPECT_TRUE(s.SessionClosed());
}

// The vector table bytes are little-endian: 0x2000C000 for the stack, then 0x08000009 as the reset
// handler.
TEST_F(SessionTest, ReadsTheVectorTableAndWritesSram) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    std::uint8_t v[8];
    ASSERT_EQ(Read(0x08000000, v, 8), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(v, v + 8),
              (std::vector<std::uint8_t>{0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08}));
    ASSERT_EQ(Write(0x20000100, {1, 2, 3, 4, 5, 6, 7, 8}), 0);
    std::uint8_t back[8] = {};
    // Read back with code 4 so the bytes come from the target rather than from the cached copy of
    // the write.
    ASSERT_EQ(Read(0x20000100, back, 8, 4), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::uint8_t direct[8];
    // Read straight from the simulated target, which shows the write reached memory and not only
    // the session's cache.
    instrument->target().ReadMemory(0x20000100, direct, 8);
    EXPECT_EQ(std::memcmp(direct, back, 8), 0);
}

TEST_F(SessionTest, ReadBlocksStartOnWordsAndCarryAtMost52Bytes) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    std::vector<std::uint8_t> pattern(256);
    // A pattern of i*7+1 makes each byte within 256 distinct, so a shifted or misaligned copy
    // would not compare equal.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(i * 7 + 1);
    instrument->target().WriteMemory(0x20000000, pattern.data(), pattern.size());
    // Clears the instrument's log so that FramesOf returns only the frames from the read below.
    instrument->ClearLog();

    std::uint8_t five[5];
    // Five bytes at 0x20000003 widen to words 0x20000000 up to 0x20000008, so a single frame asks
    // for two words starting at 0x20000000.
    ASSERT_EQ(Read(0x20000003, five, 5, 4), 0);
    auto reads = instrument->FramesOf(0x50);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0][3], 2);  // two words
    // Bytes 4 to 7 of the frame hold the start address, little-endian. The top byte is widened
    // before the shift so that it stays unsigned.
    EXPECT_EQ(reads[0][4] | reads[0][5] << 8 | reads[0][6] << 16 | std::uint32_t(reads[0][7]) << 24, 0x20000000u);
    EXPECT_EQ(std::vector<std::uint8_t>(five, five + 5),
              std::vector<std::uint8_t>(pattern.begin() + 3, pattern.begin() + 8));

    instrument->ClearLog();
    std::uint8_t hundred[100];
    ASSERT_EQ(Read(0x20000002, hundred, 100, 4), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(hundred, hundred + 100),
              std::vector<std::uint8_t>(pattern.begin() + 2, pattern.begin() + 102));
    for (const auto& f : instrument->FramesOf(0x50)) {
        // Every block is at most 13 words (52 bytes) and starts on a word boundary, so 100 bytes
        // at 0x20000002 needs several frames.
        EXPECT_LE(f[3], 13);
        EXPECT_EQ(f[4] & 3, 0);
    }

    instrument->ClearLog();
    std::vector<std::uint8_t> data(100, 0x5A);
    // The 100 bytes start 16 bytes below 0x08010000, so the write must be split at that boundary.
    Write(0x0800FFF0, data);
    auto writes = instrument->FramesOf(0x51);
    ASSERT_FALSE(writes.empty());
    for (const auto& f : writes) {
        std::uint32_t start = f[4] | f[5] << 8 | f[6] << 16 | std::uint32_t(f[7]) << 24;
        std::uint32_t bytes = 4u * f[3];
        EXPECT_LE(f[3], 13);
        // Byte 0 of each write frame equals the payload bytes plus 9; for 13 words that is 52 + 9
        // = 61.
        EXPECT_EQ(f[0], bytes + 9);
        // No frame may start below 0x08010000 and end above it.
        EXPECT_TRUE(start + bytes <= 0x08010000u || start >= 0x08010000u) << std::hex << start;
    }
}

TEST_F(SessionTest, WidenedWriteKeepsTheTargetsNeighbouringBytes) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    std::uint8_t before[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    instrument->target().WriteMemory(0x20000000, before, 8);
    instrument->ClearLog();
    // Six bytes at 0x20000002 widen to two words at 0x20000000. The session must fill bytes 0 and
    // 1 from the target's current 0xA0 and 0xA1 rather than zeros.
    ASSERT_EQ(Write(0x20000002, {1, 2, 3, 4, 5, 6}), 0);
    auto writes = instrument->FramesOf(0x51);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][3], 2);  // 8 bytes at 0x20000000
    std::uint8_t after[8];
    instrument->target().ReadMemory(0x20000000, after, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(after, after + 8), (std::vector<std::uint8_t>{0xA0, 0xA1, 1, 2, 3, 4, 5, 6}));
    // A one-byte write in the middle of a word must keep the other three bytes of that word: 3 at
    // offset 4, and 5 and 6 at offsets 6 and 7.
    ASSERT_EQ(Write(0x20000005, {0xEE}), 0);
    instrument->target().ReadMemory(0x20000000, after, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(after, after + 8),
              (std::vector<std::uint8_t>{0xA0, 0xA1, 1, 2, 3, 0xEE, 5, 6}));
}

TEST_F(SessionTest, CacheMemoryServesRepeatedReadsWithoutTheLink) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    std::uint8_t buf[64];
    for (bool cacheOn : {false, true}) {
        if (cacheOn) session->options().O |= DriverOptions::kCacheMemory;
        else session->options().O &= ~DriverOptions::kCacheMemory;
        // The first read fills the cache pages, so that only the second read shows whether the
        // link was used.
        ASSERT_EQ(Read(0x20000200, buf, 64), 0);
        instrument->ClearLog();
        ASSERT_EQ(Read(0x20000200, buf, 64), 0);
        EXPECT_EQ(instrument->FramesOf(0x50).empty(), cacheOn) << "cache " << cacheOn;
        // An uncached read always goes to the target.
        instrument->ClearLog();
        ASSERT_EQ(Read(0x20000200, buf, 64, 4), 0);
        EXPECT_FALSE(instrument->FramesOf(0x50).empty());
    }
}

TEST_F(SessionTest, APageThatCannotBeMadeFailsTheAccessAtItsAddress) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    std::uint8_t buf[8];
    ASSERT_EQ(Read(0x2000FFFC, buf, 4), 0);
    // Setting the limit to the current page count means no new page can be made, while the page
    // that already holds 0x2000FFFC stays usable.
    session->cache().SetAllocationLimit(session->cache().PageCount());
    AddressRecord r{0x2000FFFC, 0};
    // 0x2000FFFC + 8 runs four bytes into the page at 0x20010000, which cannot be made, so the
    // read fails with 2 and reports that page's first address.
    EXPECT_EQ(session->MemAcc(1, buf, &r, 8), 2);  // the second half lies in the next page
    EXPECT_EQ(r.errorAddress, 0x20010000u);
    r = {0x20010000, 0};
    // A write that lies wholly in the missing page fails with a different code, and neither
    // failure shows a box.
    EXPECT_EQ(session->MemAcc(2, buf, &r, 4), 5);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SessionTest, MemoryAttributes) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    MemAttRecord r{0x1000, 99, 4};
    EXPECT_EQ(session->MemAtt(1, 0, &r), 0);
    EXPECT_EQ(r.result, 0u);
    std::vector<std::uint32_t> got;
    for (std::uint32_t a = 0x1000; a < 0x1004; ++a) {
        MemAttRecord q{a, 0, 0};
        session->MemAtt(2, 0, &q);
        // Mode 2 returns in address a pointer to the attribute word for that byte, or 0 where no
        // page exists; the test reads the word through that pointer.
        ASSERT_NE(q.address, 0u);
        got.push_back(*reinterpret_cast<std::uint32_t*>(q.address));
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{7, 7, 0x87, 0x87}));

    MemAttRecord none{0x30000000, 0, 0};
    session->MemAtt(2, 0, &none);
    EXPECT_EQ(none.address, 0u);  // no page there

    // Adding 0x80 clears 0x80000; a keep-only assignment keeps bits 0x88097.
    MemAttRecord add{0x1000, 0, 0};
    // Mode 3 adds bits. Here 0x100 is added together with kAttrCleared and then 0x80, giving 0x100
    // | 0x80 | 7 = 0x187 at 0x1000.
    session->MemAtt(3, kAttrCleared | 0x100, &add);
    session->MemAtt(3, 0x80, &add);
    MemAttRecord look{0x1000, 0, 0};
    session->MemAtt(2, 0, &look);
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(look.address), 0x187u);
    MemAttRecord keep{0x1000, 0, 1};
    session->MemAtt(1, 0x10000, &keep);
    // look.address still points at the same attribute word, so the effect of the mode-1 assignment
    // shows there without a second lookup.
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(look.address), 0x87u);
}

// A page made by any access carries attribute 7 over the words the access
// touched, however the access is aligned and whatever made the page first.
TEST_F(SessionTest, PagesMadeByAccessesCarryAttributeSeven) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    // Sets an algorithm range of 0x40000 bytes from 0x08000000, so the last case's code-3 write at
    // 0x08000102 falls inside it.
    session->options().algorithms[0].start = 0x08000000;
    session->options().algorithms[0].size = 0x40000;
    struct Case {
        const char* what;
        std::uint16_t code;
        std::uint32_t address;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"aligned read", 1, 0x20000100, 8},
        {"aligned write", 2, 0x20000100, 8},
        {"write padded at the head", 2, 0x20000102, 6},
        {"write padded at the tail", 2, 0x20000100, 5},
        {"write padded across pages", 2, 0x2000FFFE, 4},
        {"download write to RAM, padded", 3, 0x20000103, 3},
        {"download write into the flash range", 3, 0x08000102, 6},
    };
    for (const auto& c : cases) {
        // Frees every page so each case makes its own pages, rather than finding pages that an
        // earlier case left.
        session->cache().FreeAll();
        std::vector<std::uint8_t> data(c.count, 0x5A);
        AddressRecord r{c.address, 0};
        ASSERT_EQ(session->MemAcc(c.code, data.data(), &r, c.count), 0) << c.what;
        // Rounds the end up to a word. For example, 0x2000FFFE + 4 + 3 = 0x20010005, masked to
        // 0x20010004, so the check covers 0x2000FFFC to 0x20010003 across both pages.
        std::uint64_t end = (std::uint64_t(c.address) + c.count + 3) & ~std::uint64_t(3);
        for (std::uint64_t a = c.address & ~3u; a < end; ++a) {
            MemAttRecord q{std::uint32_t(a), 0, 0};
            session->MemAtt(2, 0, &q);
            ASSERT_NE(q.address, 0u) << c.what;
            EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(q.address) & 7, 7u) << c.what << " at " << std::hex << a;
        }
    }
}

TEST_F(SessionTest, StackPointerWritesFollowSpsel) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    auto& image = session->registers();
    std::uint32_t v = 0x20001000;
    // With SPSEL clear, a write to R13 must update both R13 and MSP in the register image.
    image[kSpecial] &= ~kSpselBit;
    EXPECT_EQ(session->RegAcc(2, 13, &v), 0);
    EXPECT_EQ(image[13], 0x20001000u);
    EXPECT_EQ(image[kMsp], 0x20001000u);
    // With SPSEL set, the same write goes to PSP and leaves MSP at the earlier value.
    image[kSpecial] |= kSpselBit;
    v = 0x20002000;
    EXPECT_EQ(session->RegAcc(2, 13, &v), 0);
    EXPECT_EQ(image[kPsp], 0x20002000u);
    EXPECT_EQ(image[kMsp], 0x20001000u);

    v = 0x08000101;
    // Writing 0x08000101 through 0x500 stores 0x08000100 in both the host's PC cell and the value
    // read back.
    EXPECT_EQ(session->RegAcc(2, 0x500, &v), 0);
    EXPECT_EQ(host.pcCell, 0x08000100u);
    std::uint32_t pc = 0;
    EXPECT_EQ(session->RegAcc(1, 0x500, &pc), 0);
    EXPECT_EQ(pc, 0x08000100u);
    // Register number 16 and access code 7 are both rejected with 3, and the output is left
    // unchecked.
    EXPECT_EQ(session->RegAcc(1, 16, &pc), 3);
    EXPECT_EQ(session->RegAcc(7, 0, &pc), 3);
}

TEST_F(SessionTest, AllRegCopiesCoreAndFpuBlocks) {
    auto config = ProbeInstrument::DefaultConfig();
    // These idcode and cpuid values give a core with FPU registers, unlike the default
    // configuration, which reads none.
    config.idcode = 0x2BA01477;
    config.cpuid = 0x410FC241;
    Open(config);
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    EXPECT_EQ(instrument->CountOf(0x5B), 6);        // three batches at connect, three at the reset
    instrument->target().WriteFpu(0, 0x3F800000);   // S0 = 1.0
    instrument->target().WriteFpu(32, 0x03000000);  // FPSCR
    session->SetRegistersLoaded(false);             // as after a run: the next read loads them
    std::uint32_t core[23] = {}, fpu[33] = {};
    EXPECT_EQ(session->AllReg(1, core), 0);
    EXPECT_EQ(core[15], 0x08000008u);
    // Code 26 copies 33 FPU words: S0 to S31, then the FPSCR at index 32.
    EXPECT_EQ(session->AllReg(26, fpu), 0);
    EXPECT_EQ(fpu[0], 0x3F800000u);
    EXPECT_EQ(fpu[32], 0x03000000u);
    // Code 2 with a null buffer succeeds, while code 9 is rejected with 3.
    EXPECT_EQ(session->AllReg(2, nullptr), 0);
    EXPECT_EQ(session->AllReg(9, nullptr), 3);
}

TEST_F(SessionTest, RegisterTreeShowsTheHaltedCore) {
    Open();
    // The core type is set before connecting because the register tree is built during the
    // connect, here with 37 items.
    session->options().coreType = 147;
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    auto& tree = session->tree();
    ASSERT_EQ(tree.Record()->itemCount, 37u);
    std::map<std::string, std::string> shown;
    for (auto& item : tree.items()) {
        session->TreeDisplay(&item, 0);
        // Each item is displayed once before its text is read, because TreeDisplay is what fills
        // text.
        shown[item.name] = item.text;
    }
    EXPECT_EQ(shown["R15 (PC)"], "0x08000008");
    EXPECT_EQ(shown["R13 (SP)"], "0x2000C000");
    EXPECT_EQ(shown["xPSR"], "0x01000000");
    EXPECT_EQ(shown["Mode"], "Thread");
    EXPECT_EQ(shown["Privileged"], "Privileged");
    EXPECT_EQ(shown["Stack"], "MSP");

    // An edit of SP with SPSEL clear moves MSP too, and reaches the image at once.
    auto sp = std::find_if(tree.items().begin(), tree.items().end(), [](const TreeItem& i) { return i.token == 13; });
    std::uint32_t v = 0x20004000;
    // TreeEdit returns 1 and changes the register image at once, before any display.
    EXPECT_EQ(session->TreeEdit(&*sp, &v), 1);
    EXPECT_EQ(session->registers()[kMsp], 0x20004000u);
    // After an edit, the first display sets both changed and redraw. The next display clears
    // changed but still asks for a redraw, and the one after clears redraw as well.
    session->TreeDisplay(&*sp, 0);
    EXPECT_EQ(sp->changed, 1);
    EXPECT_EQ(sp->redraw, 1);
    session->TreeDisplay(&*sp, 0);
    EXPECT_EQ(sp->changed, 0);
    EXPECT_EQ(sp->redraw, 1);
    session->TreeDisplay(&*sp, 0);
    EXPECT_EQ(sp->redraw, 0);
}

TEST_F(SessionTest, LinkFailureEndsTheSessionOnce) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    instrument->Unplug();
    // Waits 100 ms after unplugging before the access, which must then find the link gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::uint8_t buf[16];
    AddressRecord r{0x20000000, 0};
    session->MemAcc(4, buf, &r, 16);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communcation error"});
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0].message, 0x455u);
    // The post carries w = 5 and l = 0 with the message value given through Init 0x311.
    EXPECT_EQ(host.posts[0].w, 5u);
    EXPECT_EQ(host.posts[0].l, 0);
    EXPECT_TRUE(session->SessionClosed());
    // Later calls return at once and say nothing more.
    EXPECT_EQ(session->MemAcc(1, buf, &r, 16), 1);
    std::uint32_t v;
    EXPECT_EQ(session->RegAcc(1, 0, &v), 1);
    MemAttRecord m{0x1000, 0, 4};
    EXPECT_EQ(session->MemAtt(1, 0, &m), 1);
    // These Init calls after the close must add no box and no post; the counts checked below prove
    // it.
    session->Init(0x40D, nullptr);
    session->Init(0x40C, nullptr);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(host.posts.size(), 1u);
}

TEST_F(SessionTest, DownloadVerificationSkipsTheReservedVectorWord) {
    auto config = ProbeInstrument::DefaultConfig();
    // The flash image is 0x40 bytes of 0xFF, with bytes 0x10 to 0x1F set equal to their addresses,
    // so a matching download can be written.
    config.flashImage.resize(0x40, 0xFF);
    for (std::uint32_t a = 0x10; a < 0x20; ++a) config.flashImage[a] = std::uint8_t(a);
    Open(config);
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    session->options().O |= DriverOptions::kVerifyDownload;
    std::vector<std::uint8_t> data(16);
    for (std::uint32_t i = 0; i < 16; ++i) data[i] = std::uint8_t(0x10 + i);
    data[4] = data[5] = data[6] = data[7] = 0;  // 0x14-0x17 differ: ignored
    AddressRecord r{0x10, 0};
    // Verification passes even though 0x14 to 0x17 differ, and the lowest address loaded is
    // recorded as 0x10.
    EXPECT_EQ(session->MemAcc(3, data.data(), &r, 16), 0);
    EXPECT_EQ(session->LowestLoaded(), 0x10u);
    data[8] = 0;  // 0x18 differs
    r = {0x10, 0};
    // A difference at 0x18 fails the download with 5 and reports the first differing address.
    EXPECT_EQ(session->MemAcc(3, data.data(), &r, 16), 5);
    EXPECT_EQ(r.errorAddress, 0x18u);
}

TEST_F(SessionTest, SettingsEntryWritesTheInstrumentVersionsBack) {
    Open();
    std::vector<char> buffer(kOptionBufferSize, 0);
    // The buffer starts with existing options. The entry must keep -F3 and -WL2 and add version
    // and flash-folder options.
    std::strcpy(buffer.data(), "-O32768 -F3 -WL2");
    std::string folder = "/opt/Keil/ARM/BIN/QUILL_ARM.so";
    SettingsRecord record{};
    record.folderPath = folder.c_str();
    record.optionBuffer = buffer.data();
    EXPECT_EQ(session->Uv3Cap(1, &record), 1);
    std::string written(buffer.data());
    EXPECT_NE(written.find(" -F3 "), std::string::npos) << written;
    EXPECT_NE(written.find(" -WL2 "), std::string::npos) << written;
    EXPECT_NE(written.find(" -WH0200 -WS0100 "), std::string::npos) << written;
    // The flash folder is two levels above the library file, with Flash appended.
    EXPECT_NE(written.find(" -WP\"/opt/Keil/ARM/Flash\" "), std::string::npos) << written;
    // The settings entry connects (see EveryConnectResetsTheGeneratorSetupFirst) but leaves the
    // link closed when it returns.
    EXPECT_FALSE(session->link().LinkOpen());
}

namespace {
// Static storage that Callback returns for kCbHostRecord, so the session keeps a pointer that
// stays valid for the whole run. alignas(8) allows aligned field loads.
alignas(8) std::uint8_t g_hostRecord[1024];
RegisterTreeRecord* g_tree = nullptr;
// Remembers the register-tree record the session passes with kCbRegisterTree, hands out the host
// record for kCbHostRecord, and gives null for every other code.
void* Callback(std::int32_t code, void* p) {
    if (code == kCbRegisterTree) g_tree = static_cast<RegisterTreeRecord*>(p);
    return code == kCbHostRecord ? g_hostRecord : nullptr;
}
}  // namespace

TEST_F(SessionTest, HostObjectsTreeHandOverAndRunStart) {
    auto config = ProbeInstrument::DefaultConfig();
    config.idcode = 0x2BA01477;
    config.cpuid = 0x410FC241;
    Open(config);
    std::memset(g_hostRecord, 0, sizeof g_hostRecord);
    // The status word starts as 0x41, so the later 0xC1 shows that the run start added 0x80 and
    // kept the other bits.
    StoreField<std::uint32_t>(g_hostRecord, HostRecordLayout::kStatusWord, 0x40 | 0x1);
    g_tree = nullptr;
    // Stub tree functions, installed before the connect that builds and reports the tree.
    session->SetTreeFunctions([](TreeItem*, std::uint32_t) {}, [](TreeItem*, const void*) { return 0; });
    session->Init(0x312, reinterpret_cast<void*>(&Callback));
    session->options().coreType = 148;
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    ASSERT_NE(g_tree, nullptr);
    EXPECT_EQ(g_tree->groupCount, 5u);
    EXPECT_NE(g_tree->display, nullptr);

    // The run start resets, marks the host's status word and tells the instrument.
    instrument->ClearLog();
    EXPECT_EQ(session->Init(0x40D, nullptr), 0);
    EXPECT_EQ(LoadField<std::uint32_t>(g_hostRecord, HostRecordLayout::kStatusWord), 0xC1u);  // Thumb state
    EXPECT_EQ(instrument->FramesOf(0x48).size(), 1u);
    EXPECT_EQ(instrument->FramesOf(0x4A).size(), 1u);  // Cortex-M4: post-reset
    EXPECT_EQ(instrument->LastFrameOf(0x01),
              (std::vector<std::uint8_t>{6, 3, 1, 15, 1, std::uint8_t(-(6 + 3 + 1 + 15 + 1))}));

    // An FPU register edited in the tree goes to the target at once.
    auto& items = session->tree().items();
    // Token 0x0202 is the item for S1, which the target reads back as FPU register 1.
    auto s1 = std::find_if(items.begin(), items.end(), [](const TreeItem& i) { return i.token == 0x0202; });
    ASSERT_NE(s1, items.end());
    std::uint32_t v = 0x40490FDB;
    EXPECT_EQ(session->TreeEdit(&*s1, &v), 1);
    EXPECT_EQ(instrument->target().ReadFpu(1), 0x40490FDBu);
    session->TreeDisplay(&*s1, 0);
    EXPECT_STREQ(s1->text, "0x40490FDB");
}

// Each connect first puts the waveform generator's set-up back to its defaults,
// before the instrument is looked for, whether or not one answers.
TEST_F(SessionTest, EveryConnectResetsTheGeneratorSetupFirst) {
    struct Recorder : AnalysisFunctions {
        void ResetGeneratorSetup() override { ++resets; }
        int resets = 0;
    } recorder;
    Open();
    // The current analysis pointer is kept and put back at the end, so that the session does not
    // hold the local recorder after this test.
    AnalysisFunctions* standIn = session->services().analysis;
    session->services().analysis = &recorder;

    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    EXPECT_EQ(recorder.resets, 1);
    std::vector<char> buffer(kOptionBufferSize, 0);
    std::string folder = "/opt/Keil/ARM/BIN/QUILL_ARM.so";
    SettingsRecord record{};
    record.folderPath = folder.c_str();
    record.optionBuffer = buffer.data();
    EXPECT_EQ(session->Uv3Cap(1, &record), 1);  // the settings entry connects too
    EXPECT_EQ(recorder.resets, 2);

    // Destroying the instrument leaves nothing to connect to, so Init fails with 1, but the reset
    // count still rises.
    instrument.reset();  // no instrument: the set-up is reset all the same
    EXPECT_EQ(session->Init(0x100, nullptr), 1);
    EXPECT_EQ(recorder.resets, 3);
    session->services().analysis = standIn;
}

TEST_F(SessionTest, UninitialiseClosesAndInitialiseReconnects) {
    Open();
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    std::uint8_t b[4];
    ASSERT_EQ(Read(0x20000000, b, 4), 0);
    EXPECT_GT(session->cache().PageCount(), 0u);
    // This Init closes the session and frees every cache page. Reads then fail with 1 until the
    // next connect.
    EXPECT_EQ(session->Init(0x40C, nullptr), 0);
    EXPECT_TRUE(session->SessionClosed());
    EXPECT_EQ(session->cache().PageCount(), 0u);
    EXPECT_EQ(Read(0x20000000, b, 4), 1);
    // Connecting again reopens the session, and the read succeeds without any box or post.
    EXPECT_EQ(session->Init(0x100, nullptr), 0);
    EXPECT_EQ(Read(0x20000000, b, 4), 0);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(host.posts.empty());
}

}  // namespace
}  // namespace quillon::arm
