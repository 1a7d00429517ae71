// Frames, replies and the failure rule, against a hand-driven peer on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "link/instrument_constants.h"
#include "link/link.h"
#include "testing/pty_peer.h"

using quillon::link::Link;
using quillon::testing::PtyPeer;
using quillon::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test gets a fresh temporary directory with one peer, a Link that reads ports from it, and
// an open link on the peer's number. Setup checks that opening neither failed nor left `LastPort`
// unset.
class LinkFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        peer = std::make_unique<PtyPeer>(dir.path());
        link = std::make_unique<Link>(quillon::platform::PortDirectory(dir.path()));
        link->OpenLink(static_cast<std::uint16_t>(peer->number()));
        ASSERT_FALSE(link->LinkFailed());
        ASSERT_EQ(link->LastPort(), peer->number());
    }

    // Runs `command` on a thread while the test plays the instrument.
    template <typename F>
    std::thread Host(F command) {
        // Commands that wait for an answer block until the peer replies. They therefore run on a
        // thread while the test reads frames and answers, and each thread is joined before its
        // results are checked.
        return std::thread(command);
    }

    TempDir dir;
    std::unique_ptr<PtyPeer> peer;
    std::unique_ptr<Link> link;
};

// Byte sum mod 256; a frame with a correct checksum sums to 0.
std::uint8_t Sum(const Bytes& b) {
    std::uint8_t s = 0;
    for (auto x : b) s = static_cast<std::uint8_t>(s + x);
    return s;
}

TEST_F(LinkFrames, ChecksumMakesTheFrameSumToZero) {
    link->EnterBootloader();
    EXPECT_EQ(peer->ReadFrame(), (Bytes{0x04, 0x01, 0x09, 0xF2}));
    EXPECT_FALSE(link->LinkFailed());
}

TEST_F(LinkFrames, TheLongestFrameGoesOutWholeAndALongerOneNeverLeaves) {
    namespace commands = quillon::link::commands;
    using quillon::link::Parameters;
    // Exchange expects the caller to hold LinkLock until the reply has been read, so the thread
    // takes it itself.
    auto host = Host([&] {
        std::lock_guard lock(link->LinkLock());
        link->Exchange(commands::EmuWriteMemory, Parameters().Zeros(quillon::link::kMaxParameterBytes));
    });
    Bytes f = peer->ReadFrame();
    peer->Reply(3, {0});
    host.join();
    // kMaxParameterBytes of parameters give a 255-byte frame, the most a one-byte length can
    // state, and it still leaves whole.
    ASSERT_EQ(f.size(), 255u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 3), (Bytes{255, 3, 0x51}));
    EXPECT_EQ(Sum(f), 0);
    EXPECT_FALSE(link->LinkFailed());

    // A length byte cannot state one byte more, whether it comes as a
    // parameter or as a sub-command: nothing goes out and the link fails.
    struct Case {
        const char* what;
        quillon::link::Command command;
        std::size_t parameters;
    };
    // BoxSetKeys carries a sub-command byte, so the parameter count that just fits EmuWriteMemory
    // overflows it by one.
    for (const Case& c : {Case{"parameters", commands::EmuWriteMemory, quillon::link::kMaxParameterBytes + 1},
                          Case{"sub-command", commands::BoxSetKeys, quillon::link::kMaxParameterBytes}}) {
        // The previous case failed and closed the link, and OpenLink clears the sticky flag, so
        // each case starts open.
        link->OpenLink(static_cast<std::uint16_t>(peer->number()));
        link->Exchange(c.command, Parameters().Zeros(c.parameters));
        EXPECT_TRUE(link->LinkFailed()) << c.what;
        EXPECT_FALSE(link->LinkOpen()) << c.what;
        EXPECT_TRUE(peer->Drain(100).empty()) << c.what;
    }
}

// Frame positions 11…61 (1-based) hold k+84, from 95 up to 145, and the last byte makes the whole
// frame sum to zero.
TEST_F(LinkFrames, IdentifyIsSixtyTwoBytesAndChecksTheE) {
    std::array<std::uint8_t, 5> id{};
    auto host = Host([&] { id = link->Identify(1, 0); });
    Bytes frame = peer->ReadFrame();
    ASSERT_EQ(frame.size(), 62u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 10), (Bytes{62, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    for (int k = 11; k <= 61; ++k) EXPECT_EQ(frame[k - 1], k + 84) << "byte " << k;
    EXPECT_EQ(Sum(frame), 0);
    // The returned five bytes are the payload after its first byte, which puts 'E' at reply byte
    // 6.
    peer->Reply(2, {1, 7, 0, 1, 'E', 153});
    host.join();
    EXPECT_FALSE(link->LinkFailed());
    EXPECT_EQ(id, (std::array<std::uint8_t, 5>{7, 0, 1, 'E', 153}));

    // Anything but "E" is not our instrument: the link fails and closes.
    host = Host([&] { link->Identify(1, 0); });
    peer->ReadFrame();
    peer->Reply(2, {1, 7, 0, 1, 'X', 153});
    host.join();
    EXPECT_TRUE(link->LinkFailed());
    EXPECT_FALSE(link->LinkOpen());
}

// Frames are [n+6, class 0, offset low, offset high, n, data…, checksum]. For example, 120 bytes
// go out as 56+56+8, and a zero length still sends one empty frame. 1024 bytes need 19 frames:
// 18×56 = 1008, leaving 16 for the last.
TEST_F(LinkFrames, DataBlocksGoOutInChunksOfFiftySix) {
    struct Case {
        int length;
        std::vector<int> sizes;
    };
    for (const Case& c : {Case{120, {56, 56, 8}}, Case{56, {56}}, Case{0, {0}}, Case{1024, {}}}) {
        Bytes data(1024);
        // Data i×7 mod 256 makes a chunk sent from the wrong offset show up.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        link->SendDataBlock(false, data.data(), c.length);
        std::vector<int> sizes;
        int offset = 0;
        for (;;) {
            Bytes f = peer->ReadFrame(100);
            if (f.empty()) break;
            ASSERT_GE(f.size(), 6u);
            int n = f[4];
            EXPECT_EQ(f[0], n + 6);
            EXPECT_EQ(f[1], 0);
            EXPECT_EQ(f[2] | (f[3] << 8), offset);
            EXPECT_EQ(Bytes(f.begin() + 5, f.begin() + 5 + n), Bytes(data.begin() + offset, data.begin() + offset + n));
            EXPECT_EQ(Sum(f), 0);
            sizes.push_back(n);
            offset += n;
        }
        if (c.length == 1024) {
            EXPECT_EQ(sizes.size(), 19u);
            EXPECT_EQ(sizes.back(), 1024 - 18 * 56);
        } else {
            EXPECT_EQ(sizes, c.sizes) << "length " << c.length;
        }
    }
}

// Scrambling zeros leaves the key mix itself: the four words are a+b, a-b, a+b and b-a, all
// wrapping mod 2^32. A 16-byte chunk makes a 22-byte frame.
TEST_F(LinkFrames, ScrambledBlocksMatchTheKeys) {
    Bytes zeros(1024, 0);
    link->SendDataBlock(true, zeros.data(), 16);
    Bytes f = peer->ReadFrame();
    ASSERT_EQ(f.size(), 22u);
    auto word = [&](int i) {
        return static_cast<std::uint32_t>(f[5 + 4 * i]) | (f[6 + 4 * i] << 8) | (f[7 + 4 * i] << 16) |
            (static_cast<std::uint32_t>(f[8 + 4 * i]) << 24);
    };
    const std::uint32_t a = quillon::instrument::kScrambleKeyA, b = quillon::instrument::kScrambleKeyB;
    EXPECT_EQ(word(0), a + b);
    EXPECT_EQ(word(1), a - b);
    EXPECT_EQ(word(2), a + b);
    EXPECT_EQ(word(3), b - a);
}

// A type-0 packet of 30 bytes and a type-6 packet of 20 arrive before the type-2 reply. Both are
// appended to the bulk buffer (count 50, byte 29 = 29, byte 30 = 100), and the reply's data starts
// at RxReply()[3].
TEST_F(LinkFrames, BulkPacketsAheadOfTheReplyAreCollected) {
    auto host = Host([&] { link->ReadMemory(0x08000000, 4); });
    EXPECT_EQ(peer->ReadFrame().size(), 9u);
    Bytes first(30), second(20);
    for (int i = 0; i < 30; ++i) first[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 20; ++i) second[i] = static_cast<std::uint8_t>(100 + i);
    peer->Reply(0, first);
    peer->Reply(6, second);
    peer->Reply(2, {8, 0xDE, 0xAD, 0xBE, 0xEF});
    host.join();
    EXPECT_FALSE(link->LinkFailed());
    EXPECT_EQ(link->BulkCount(), 50);
    EXPECT_EQ(link->BulkData()[29], 29);
    EXPECT_EQ(link->BulkData()[30], 100);
    EXPECT_EQ(link->RxReply()[3], 0xDE);
}

TEST_F(LinkFrames, BrokenRepliesFailTheExchange) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The first packet is type 0 and the rest type 6, as in the bulk test, so every packet adds to
    // the bulk count.
    Bytes tooMuch;
    for (int i = 0; i < 20; ++i) {  // 20 × 253 bulk bytes > 4096
        tooMuch.push_back(255);
        tooMuch.push_back(i == 0 ? 0 : 6);
        tooMuch.insert(tooMuch.end(), 253, 0x55);
    }
    for (const Case& c : {Case{"length byte 0", {0, 2, 3}}, Case{"length byte 1", {1, 2, 3}},
                          Case{"shorter than its length", {10, 2, 1}}, Case{"bulk overrun", tooMuch}}) {
        link->OpenLink(static_cast<std::uint16_t>(peer->number()));
        auto host = Host([&] { link->ReadMemory(0x08000000, 4); });
        peer->ReadFrame();
        peer->Write(c.bytes);
        host.join();
        EXPECT_TRUE(link->LinkFailed()) << c.what;
        EXPECT_FALSE(link->LinkOpen()) << c.what;
        // Even on overrun, the count never claims more than the buffer holds.
        EXPECT_LE(link->BulkCount(), Link::kBulkSize) << c.what;
        peer->Drain();
    }
}

// BoxPoll is gated by InstrumentReady and sends nothing. The info request goes out as [4,1,3,0xF8]
// (4+1+3 = 8, 8+248 = 256) and is never answered. After at least the 1000 ms default timeout the
// link has failed and closed.
TEST_F(LinkFrames, TimeOutFailsAndLaterCommandsAreSilent) {
    auto start = std::chrono::steady_clock::now();
    link->BoxPoll();  // not ready yet: gated, nothing sent
    EXPECT_TRUE(peer->Drain().empty());
    link->ReadInstrumentInfo();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(peer->ReadFrame(), (Bytes{4, 1, 3, 0xF8}));
    EXPECT_TRUE(link->LinkFailed());
    EXPECT_FALSE(link->LinkOpen());
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(link->InstrumentInfo(), (std::array<std::uint32_t, 2>{0, 0xFFFFFFFFu}));

    // With the sticky flag set, both commands return without writing to the port.
    link->EnterBootloader();
    link->ReadMemory(0, 4);
    EXPECT_TRUE(peer->Drain(100).empty());
}

// Twenty 10-byte data packets with no reply give a bulk count of 200 and leave the link unfailed.
// The reply buffer keeps its Workbench prefill: 0xAA at byte 50, and 0x12, 0x34 in bytes 0 and 1.
TEST_F(LinkFrames, TwentyDataPacketsWithoutReplyLeaveThePrefill) {
    auto host = Host([&] { link->ReadMemory(0x08000000, 4); });
    peer->ReadFrame();
    for (int i = 0; i < 20; ++i) peer->Reply(i == 0 ? 0 : 6, Bytes(10, 1));
    host.join();
    EXPECT_FALSE(link->LinkFailed());
    EXPECT_EQ(link->RxReply()[0], 0x12);
    EXPECT_EQ(link->RxReply()[1], 0x34);
    EXPECT_EQ(link->RxReply()[50], 0xAA);
    EXPECT_EQ(link->BulkCount(), 200);
}

// The type-3 reply {0x5C,1,2} is moved down so that 0x5C sits at RxReply()[0]. A type-2 answer to
// LaWriteReg then fails the link, since analysis-class answers must be type 3.
TEST_F(LinkFrames, AnalyserRepliesAreShiftedAndTypeChecked) {
    std::uint8_t value = 0;
    auto host = Host([&] { value = link->LaReadReg(0x28); });
    EXPECT_EQ(peer->ReadFrame(), (Bytes{5, 3, 4, 0x18, static_cast<std::uint8_t>(-(5 + 3 + 4 + 0x18))}));
    peer->Reply(3, {0x5C, 1, 2});
    host.join();
    EXPECT_EQ(value, 0x5C);
    EXPECT_FALSE(link->LinkFailed());

    host = Host([&] { link->LaWriteReg(4, 9); });
    EXPECT_EQ(peer->ReadFrame().size(), 6u);
    peer->Reply(2, {0});
    host.join();
    EXPECT_TRUE(link->LinkFailed());
}

// Before the instrument is ready, BoxReadPanel returns false and sends nothing.
TEST_F(LinkFrames, BoxCommandsWaitForTheInstrumentAndParseThePanel) {
    quillon::link::BoxPanelReply panel;
    EXPECT_FALSE(link->BoxReadPanel(panel));
    EXPECT_TRUE(peer->Drain().empty());

    link->SetInstrumentReady(true);
    bool ok = false;
    auto host = Host([&] { ok = link->BoxReadPanel(panel); });
    EXPECT_EQ(peer->ReadFrame().size(), 5u);
    // Each body byte equals its own reply index, so each field shows where it is read from. For
    // example, groupInputs comes from bytes 3…8, keyLevels is little-endian from 9 and 10, and
    // modeStatus is byte 31.
    Bytes body;  // reply bytes 2…41
    for (int i = 2; i <= 41; ++i) body.push_back(static_cast<std::uint8_t>(i));
    peer->Reply(2, body);
    host.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(panel.groupInputs, (std::array<std::uint8_t, 6>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(panel.keyLevels, 9 | (10 << 8));
    EXPECT_EQ(panel.boxKeyValues[0], 11);
    EXPECT_EQ(panel.boxKeyValues[13], 24);
    EXPECT_EQ(panel.modeStatus, 31);
    EXPECT_EQ(panel.lastWord, 40 | (41 << 8));

    std::array<std::uint8_t, 14> keys{};
    for (int i = 0; i < 14; ++i) keys[i] = static_cast<std::uint8_t>(0xA0 + i);
    host = Host([&] { link->BoxSetKeys(keys); });
    Bytes f = peer->ReadFrame();
    peer->Reply(2, {19});
    host.join();
    // BoxSetKeys frame: [24,1,19,6], the 14 key states, five zero bytes, then the checksum.
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{24, 1, 19, 6}));
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 18), Bytes(keys.begin(), keys.end()));
    EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 23), Bytes(5, 0));
}

// JtagRun(0x01020304) puts its value on the wire big-endian as 1,2,3,4. An 80-bit TDI load first
// sends its data as a block frame, then the load frame with the bit count as 0,80 followed by the
// first four data bytes.
TEST_F(LinkFrames, ProgrammerCommandsAreBigEndian) {
    Bytes tdi(10);
    for (int i = 0; i < 10; ++i) tdi[i] = static_cast<std::uint8_t>(0x10 + i);
    auto host = Host([&] {
        link->JtagRun(0x01020304);
        link->JtagLoadTdi(80, tdi.data());
    });
    Bytes run = peer->ReadFrame();
    peer->Reply(2, {12});
    EXPECT_EQ(Bytes(run.begin(), run.end() - 1), (Bytes{9, 1, 12, 21, 1, 2, 3, 4}));
    Bytes block = peer->ReadFrame();  // more than 32 bits: the data goes first
    // 16 = 10 TDI bytes plus the 6 framing bytes of a data block.
    EXPECT_EQ(block[0], 16);
    Bytes load = peer->ReadFrame();
    peer->Reply(2, {12});
    host.join();
    EXPECT_EQ(Bytes(load.begin(), load.end() - 1), (Bytes{11, 1, 12, 26, 0, 80, 0x10, 0x11, 0x12, 0x13}));
}

// OpenLink on a number with no device behind it reports open and not failed, and leaves LastPort
// at -1. The failure only comes with the first exchange, which also closes the link.
TEST(LinkOpen, MissingPortFailsOnTheFirstExchange) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    TempDir dir;
    Link link{quillon::platform::PortDirectory(dir.path())};
    link.OpenLink(42);
    EXPECT_TRUE(link.LinkOpen());
    EXPECT_FALSE(link.LinkFailed());
    EXPECT_EQ(link.LastPort(), -1);
    link.ReadInstrumentInfo();
    EXPECT_TRUE(link.LinkFailed());
    EXPECT_FALSE(link.LinkOpen());
}

// 1032 bytes are 258 words. Bytes [0,1024) cover words 0…255, so exactly 256 change and the two
// beyond stay zero.
TEST(Scramble, TouchesExactlyTheWordsAsked) {
    std::vector<std::uint8_t> block(1032, 0);
    quillon::link::ScrambleWords(block.data(), 1, 2, 1024, 0);
    int changed = 0;
    for (int w = 0; w < 258; ++w)
        if (block[w * 4] || block[w * 4 + 1] || block[w * 4 + 2] || block[w * 4 + 3]) ++changed;
    EXPECT_EQ(changed, 256);
}

}  // namespace
