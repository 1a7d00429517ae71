// The simulated instrument driven through a real pseudo-terminal, the way the
// host drives it: frames written to the registered device, packets read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "link/instrument_constants.h"
#include "platform/clock.h"
#include "simulator/device.h"
#include "simulator/simulator.h"
#include "simulator/tests/host_side.h"

namespace quillon::sim::test {
namespace {

using instrument::kFlashBase;

Bytes IdentifyBody() {
    Bytes body{1, 1, 1, 1, 0, 0, 0, 0, 0};
    for (int k = 11; k <= 61; ++k) body.push_back(std::uint8_t(k + 84));
    return body;
}

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return b;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLON_NO_SYSFS", "1", 1); }

    Simulator& Start(Options o = {}) {
        o.portsDir = dir.path();
        if (o.reenumerateMs == Options{}.reenumerateMs) o.reenumerateMs = 100;
        sims.push_back(std::make_unique<Simulator>(o));
        EXPECT_TRUE(sims.back()->Start());
        return *sims.back();
    }
    bool Connect(Simulator& sim) { return host.Open(sim.devicePath()); }

    // Waits for the device to come back after a restart and opens it.
    bool Reconnect(Simulator& sim, int oldNumber) {
        // Closing flushes the line, which on a pseudo-terminal takes back bytes the
        // device has not read yet: let the restart begin before hanging up.
        WaitUntil([&] { return sim.portNumber() != oldNumber; }, 3000);
        host.Close();
        int n = -1;
        bool back = WaitUntil(
            [&] {
                n = sim.portNumber();
                return n != -1 && n != oldNumber;
            },
            3000);
        return back && Connect(sim);
    }

    TempDir dir;
    HostSide host;
    std::vector<std::unique_ptr<Simulator>> sims;
};

TEST_F(SimTest, RegistersItsPortAndTakesItAwayOnStop) {
    Options o;
    o.description = "USB 串行设备";
    Simulator& sim = Start(o);
    auto ports = Ports(dir.path());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].friendlyName, "USB 串行设备 (COM3)");
    EXPECT_EQ(ports[0].number, 3);
    EXPECT_EQ(ports[0].devicePath, sim.devicePath());
    EXPECT_EQ(sim.portNumber(), 3);

    // A second instrument in the same process takes the next number.
    Simulator& other = Start();
    EXPECT_EQ(other.portNumber(), 4);

    sim.Stop();
    EXPECT_FALSE(sim.running());
    ports = Ports(dir.path());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].number, 4);
}

TEST_F(SimTest, IdentifiesInBothModes) {
    struct Case {
        bool blank;
        std::uint8_t running;
    };
    for (Case c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.blank ? "blank" : "programmed");
        Options o;
        o.blank = c.blank;
        o.firmwareVersion = 0x1234599;
        Simulator& sim = Start(o);
        ASSERT_TRUE(Connect(sim));
        auto r = host.Exchange(IdentifyBody());
        ASSERT_TRUE(r);
        ASSERT_GE(r->size(), 9u);
        EXPECT_EQ((*r)[0], r->size());
        EXPECT_EQ((*r)[1], 2);
        EXPECT_EQ((*r)[2], 1);
        EXPECT_EQ((*r)[5], c.running);
        EXPECT_EQ((*r)[6], 'E');
        if (!c.blank) {
            EXPECT_EQ((*r)[7], 0x99);
        }
        EXPECT_EQ(sim.InApplication(), c.running == 1);

        auto info = host.Exchange({1, 3});
        ASSERT_TRUE(info);
        ASSERT_GE(info->size(), 11u);
        EXPECT_EQ((*info)[1], 2);
        EXPECT_EQ((*info)[2], 3);
        EXPECT_NE(Le32(*info, 7), 0u);
        host.Close();
        sim.Stop();
    }
}

TEST_F(SimTest, ReadMemoryShowsTheVersionWordsAndUnmappedAsErased) {
    Options o;
    o.firmwareVersion = instrument::kFirmwareVersion;
    o.analysisVersion = instrument::kWgVersion;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    auto fw = host.ReadMemory(instrument::kFirmwareVersionComplementAddress, 8);
    ASSERT_TRUE(fw);
    ASSERT_EQ(fw->size(), 3u + 8 + 1);
    EXPECT_EQ(Le32(*fw, 3), ~instrument::kFirmwareVersion);
    EXPECT_EQ(Le32(*fw, 7), instrument::kFirmwareVersion);
    auto la = host.ReadMemory(instrument::kAnalysisVersionAddress, 4);
    ASSERT_TRUE(la);
    EXPECT_EQ(Le32(*la, 3), instrument::kWgVersion);
    // Straddling the end of the flash: the part outside reads as 0xFF.
    auto edge = host.ReadMemory(kFlashBase + instrument::kFlashSize - 2, 4);
    ASSERT_TRUE(edge);
    EXPECT_EQ((*edge)[5], 0xFF);
    EXPECT_EQ((*edge)[6], 0xFF);
    EXPECT_EQ((*edge)[4], 0xE0);
    // A count larger than one packet can carry is cut to what fits.
    auto big = host.ReadMemory(kFlashBase, 255);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 255u);
    EXPECT_EQ((*big)[0], 255);
}

TEST_F(SimTest, ProgramsDescrambledBlocksIntoErasedPages) {
    // The scrambling used here is the host's: four zero words become A+B, A-B, A+B, B-A.
    const std::uint32_t a = instrument::kScrambleKeyA, b = instrument::kScrambleKeyB;
    Bytes zeros = Scramble(Bytes(16, 0));
    EXPECT_EQ(Le32(zeros, 0), a + b);
    EXPECT_EQ(Le32(zeros, 4), a - b);
    EXPECT_EQ(Le32(zeros, 8), a + b);
    EXPECT_EQ(Le32(zeros, 12), b - a);

    Options o;
    o.blank = true;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    const std::uint32_t page = instrument::kFirmwareStart + 4 * instrument::kFlashPageSize;

    auto before = sim.FlashSnapshot();
    Bytes plain = Pattern(1024, 1);
    host.SendDataBlock(Scramble(plain));
    auto r = host.FlashBlock(1, page, 1024);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, MakeFrame({2, 2, 1}));

    // A shorter count writes only that many bytes of the descrambled block.
    Bytes second = Pattern(1024, 2);
    host.SendDataBlock(Scramble(second));
    r = host.FlashBlock(1, page + 1024, 100);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[3], 1);

    auto flash = sim.FlashSnapshot();
    std::size_t at = page - kFlashBase;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), flash.begin() + at));
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + 100, flash.begin() + at + 1024));
    EXPECT_EQ(flash[at + 1024 + 100], 0xFF);
    EXPECT_EQ(flash[at - 1], before[at - 1]);

    auto read = host.ReadMemory(page + 1000, 24);
    ASSERT_TRUE(read);
    EXPECT_EQ(Bytes(read->begin() + 3, read->begin() + 27), Bytes(plain.begin() + 1000, plain.end()));

    // Writing onto programmed bytes is refused until the page is erased again.
    host.SendDataBlock(Scramble(second));
    EXPECT_EQ((*host.FlashBlock(1, page, 1024))[3], 0);
    EXPECT_EQ((*host.FlashBlock(0, page + 10, 1))[3], 1);
    flash = sim.FlashSnapshot();
    EXPECT_TRUE(std::all_of(flash.begin() + at, flash.begin() + at + 2048, [](auto byte) { return byte == 0xFF; }));
    EXPECT_EQ((*host.FlashBlock(1, page, 1024))[3], 1);
    flash = sim.FlashSnapshot();
    EXPECT_TRUE(std::equal(second.begin(), second.end(), flash.begin() + at));
}

// The host's way of replacing a flash area: erase its pages, then send and
// program it block by block. True when every step was acknowledged.
bool RewriteArea(HostSide& host, std::uint32_t start, const Bytes& image) {
    for (std::uint32_t off = 0; off < image.size(); off += instrument::kFlashPageSize) {
        auto r = host.FlashBlock(0, start + off, 1);
        if (!r || r->size() < 4 || (*r)[3] != 1) return false;
    }
    for (std::uint32_t off = 0; off < image.size(); off += 1024) {
        host.SendDataBlock(Scramble(Bytes(image.begin() + off, image.begin() + off + 1024)));
        auto r = host.FlashBlock(1, start + off, 1024);
        if (!r || r->size() < 4 || (*r)[3] != 1) return false;
    }
    return true;
}

Bytes WithVersionTail(Bytes image, std::uint32_t version, bool complement) {
    for (int i = 0; i < 4; ++i) {
        image[image.size() - 4 + i] = std::uint8_t(version >> (8 * i));
        if (complement) image[image.size() - 8 + i] = std::uint8_t(~version >> (8 * i));
    }
    return image;
}

TEST_F(SimTest, ABlankInstrumentTakesAWholeFirmwareAndStartsIt) {
    Options o;
    o.blank = true;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    Bytes firmware = WithVersionTail(Pattern(instrument::kFirmwareLength, 3), instrument::kFirmwareVersion, true);
    Bytes analysis = WithVersionTail(Pattern(instrument::kAnalysisLength, 4), instrument::kWgVersion, false);
    ASSERT_TRUE(RewriteArea(host, instrument::kFirmwareStart, firmware));
    ASSERT_TRUE(RewriteArea(host, instrument::kAnalysisStart, analysis));
    int port = sim.portNumber();
    ASSERT_TRUE(host.Send({1, 10}));
    ASSERT_TRUE(Reconnect(sim, port));
    auto id = host.Exchange(IdentifyBody());
    ASSERT_TRUE(id);
    EXPECT_EQ((*id)[5], 1);
    EXPECT_EQ((*id)[7], instrument::kFirmwareVersion & 0xFF);
    EXPECT_EQ(Le32(*host.ReadMemory(instrument::kAnalysisVersionAddress, 4), 3), instrument::kWgVersion);
    auto flash = sim.FlashSnapshot();
    EXPECT_TRUE(
        std::equal(firmware.begin(), firmware.end(), flash.begin() + (instrument::kFirmwareStart - kFlashBase)));
    EXPECT_TRUE(
        std::equal(analysis.begin(), analysis.end(), flash.begin() + (instrument::kAnalysisStart - kFlashBase)));
}

// The running application replaces the analysis function itself, over a slow
// line with a delay before every reply: the bytes must still land intact.
TEST_F(SimTest, TheApplicationRewritesTheAnalysisFunctionOverAPacedLine) {
    Options o;
    o.rateBytesPerS = 400000;
    o.latencyUs = 200;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    Bytes analysis = WithVersionTail(Pattern(instrument::kAnalysisLength, 5), instrument::kWgVersion, false);
    auto firmwareBefore = sim.FlashSnapshot();
    ASSERT_TRUE(RewriteArea(host, instrument::kAnalysisStart, analysis));
    EXPECT_TRUE(sim.InApplication());
    EXPECT_EQ(Le32(*host.ReadMemory(instrument::kAnalysisVersionAddress, 4), 3), instrument::kWgVersion);
    auto flash = sim.FlashSnapshot();
    std::size_t at = instrument::kAnalysisStart - kFlashBase;
    EXPECT_TRUE(std::equal(analysis.begin(), analysis.end(), flash.begin() + at));
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + at, firmwareBefore.begin()));
}

TEST_F(SimTest, RefusesFlashOperationsItMustNotDo) {
    struct Case {
        const char* what;
        bool blank;
        int program;
        std::uint32_t address;
        std::uint16_t count;
        std::uint8_t ok;
    };
    const Case cases[] = {
        {"erase inside the boot loader", true, 0, 0x08002800, 1, 0},
        {"program into the boot loader", true, 1, 0x08002C00, 1024, 0},
        {"program straddling into the firmware", true, 1, 0x08002FFC, 8, 0},
        {"erase below the flash", true, 0, 0x07FFF800, 1, 0},
        {"erase past the flash", true, 0, kFlashBase + instrument::kFlashSize, 1, 0},
        {"program running past the end", true, 1, kFlashBase + instrument::kFlashSize - 512, 1024, 0},
        {"count beyond the receive buffer", true, 1, instrument::kFirmwareStart, 1025, 0},
        {"unknown program code", true, 2, instrument::kFirmwareStart, 16, 0},
        {"application erasing its own code", false, 0, instrument::kFirmwareStart, 1, 0},
        {"application erasing the analysis function", false, 0, instrument::kAnalysisStart, 1, 1},
        {"boot loader erasing the firmware", true, 0, instrument::kFirmwareStart, 1, 1},
    };
    for (bool blank : {true, false}) {
        Options o;
        o.blank = blank;
        Simulator& sim = Start(o);
        ASSERT_TRUE(Connect(sim));
        host.SendDataBlock(Scramble(Bytes(1024, 0)));
        for (const Case& c : cases) {
            if (c.blank != blank) continue;
            SCOPED_TRACE(c.what);
            auto before = sim.FlashSnapshot();
            auto r = host.FlashBlock(c.program, c.address, c.count);
            ASSERT_TRUE(r);
            EXPECT_EQ((*r)[1], 2);
            EXPECT_EQ((*r)[2], 2);
            EXPECT_EQ((*r)[3], c.ok);
            if (!c.ok) {
                EXPECT_EQ(sim.FlashSnapshot(), before);
            }
        }
        host.Close();
        sim.Stop();
    }
}

TEST_F(SimTest, DataBlocksThatDoNotFitAreDropped) {
    Options o;
    o.blank = true;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    host.SendDataBlock(Scramble(Bytes(1024, 0x11)));
    // Past the end of the receive buffer, and a length byte that disagrees with n.
    Bytes past{0, 0xE8, 0x03, 56};
    past.resize(past.size() + 56, 0x22);
    host.Send(past);
    Bytes liar{0, 0, 0, 40};
    liar.resize(liar.size() + 10, 0x33);
    host.Send(liar);
    ASSERT_EQ((*host.FlashBlock(1, instrument::kFirmwareStart, 1024))[3], 1);
    auto flash = sim.FlashSnapshot();
    std::size_t at = instrument::kFirmwareStart - kFlashBase;
    EXPECT_TRUE(std::all_of(flash.begin() + at, flash.begin() + at + 1024, [](auto b) { return b == 0x11; }));
}

TEST_F(SimTest, RestartsReenumerateUnderAnotherPortAndSwitchMode) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    int appPort = sim.portNumber();

    ASSERT_TRUE(host.Send({1, 9}));  // EnterBootloader: no reply, the port goes
    Bytes none = host.ReadAvailable(1, 500);
    EXPECT_TRUE(none.empty());
    ASSERT_TRUE(Reconnect(sim, appPort));
    ASSERT_EQ(Ports(dir.path()).size(), 1u);
    EXPECT_EQ(Ports(dir.path())[0].number, sim.portNumber());
    EXPECT_EQ((*host.Exchange(IdentifyBody()))[5], 0);
    EXPECT_EQ(sim.Reenumerations(), 1);

    // The boot loader does not know the box.
    ASSERT_TRUE(host.Send({1, 19, 1}));
    EXPECT_TRUE(host.ReadAvailable(1, 300).empty());

    int bootPort = sim.portNumber();
    ASSERT_TRUE(host.Send({1, 10}));  // StartApplication with a valid firmware
    ASSERT_TRUE(Reconnect(sim, bootPort));
    EXPECT_EQ((*host.Exchange(IdentifyBody()))[5], 1);
    EXPECT_TRUE(host.Exchange({1, 19, 1}));
    EXPECT_EQ(sim.Reenumerations(), 2);
}

TEST_F(SimTest, StaysInTheBootLoaderWithoutAValidFirmware) {
    Options o;
    o.blank = true;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    int port = sim.portNumber();
    ASSERT_TRUE(host.Send({1, 10}));
    ASSERT_TRUE(Reconnect(sim, port));
    EXPECT_EQ((*host.Exchange(IdentifyBody()))[5], 0);
    EXPECT_FALSE(sim.InApplication());

    // Writing the version marks makes the firmware area valid.
    for (std::uint32_t a = instrument::kFirmwareStart; a < instrument::kAnalysisStart; a += 2048)
        ASSERT_EQ((*host.FlashBlock(0, a, 1))[3], 1);
    Bytes tail(1024, 0);
    for (int i = 0; i < 4; ++i) {
        tail[1016 + i] = std::uint8_t(~153u >> (8 * i));
        tail[1020 + i] = std::uint8_t(153u >> (8 * i));
    }
    host.SendDataBlock(Scramble(tail));
    ASSERT_EQ((*host.FlashBlock(1, instrument::kFirmwareStart + instrument::kFirmwareLength - 1024, 1024))[3], 1);
    port = sim.portNumber();
    ASSERT_TRUE(host.Send({1, 10}));
    ASSERT_TRUE(Reconnect(sim, port));
    EXPECT_EQ((*host.Exchange(IdentifyBody()))[5], 1);
}

TEST_F(SimTest, ApplicationCommandsAnswer) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    Bytes keys{1, 19, 6};
    for (int i = 0; i < 14; ++i) keys.push_back(std::uint8_t(i + 1));
    keys.resize(keys.size() + 5, 0);
    auto ack = host.Exchange(keys);
    ASSERT_TRUE(ack);
    EXPECT_EQ((*ack)[1], 2);
    auto panel = host.Exchange({1, 19, 4});
    ASSERT_TRUE(panel);
    ASSERT_GE(panel->size(), 42u);
    EXPECT_EQ((*panel)[1], 2);
    for (int i = 0; i < 14; ++i) EXPECT_EQ((*panel)[11 + i], i + 1);

    for (Bytes cmd : {Bytes{1, 19, 1}, Bytes{1, 19, 5}, Bytes{1, 19, 3}, Bytes{1, 19, 7, 2, 3}, Bytes{1, 19, 16},
                      Bytes{1, 12, 20, 0, 1, 2}, Bytes{1, 12, 26, 0, 8, 1, 2, 3, 4}}) {
        auto r = host.Exchange(cmd);
        ASSERT_TRUE(r) << int(cmd[2]) << "/" << int(cmd[3]);
        EXPECT_EQ((*r)[1], 2);
    }
    auto tdo = host.Exchange({1, 12, 27, 0, 48});
    ASSERT_TRUE(tdo);
    EXPECT_GE(tdo->size(), 3u + 48);
    auto measurements = host.Exchange({1, 12, 12});
    ASSERT_TRUE(measurements);
    EXPECT_GE(measurements->size(), 19u);

    // Class 3 answers with type 3; a register written reads back.
    auto w = host.Exchange({3, 3, 0x15, 0xA7});
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[1], 3);
    auto reg = host.Exchange({3, 4, 0x15});
    ASSERT_TRUE(reg);
    EXPECT_EQ((*reg)[1], 3);
    EXPECT_EQ((*reg)[2], 0xA7);
    auto status = host.Exchange({3, 0x61});
    ASSERT_TRUE(status);
    EXPECT_GE(status->size(), 2u + 20);
}

TEST_F(SimTest, BadChecksumsAndNoiseAreIgnoredAndCounted) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    Bytes bad = MakeFrame({1, 3});
    bad.back() ^= 1;
    ASSERT_TRUE(host.SendRaw(bad));
    ASSERT_TRUE(host.SendRaw({0, 1}));  // bytes that cannot start a frame
    EXPECT_TRUE(host.ReadAvailable(1, 300).empty());
    EXPECT_EQ(sim.ChecksumErrors(), 1u);
    auto r = host.Exchange({1, 3});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[2], 3);
    EXPECT_EQ(sim.FramesReceived(), 2u);

    // The front of a frame whose rest never comes is forgotten, not glued to the next one.
    ASSERT_TRUE(host.SendRaw({20, 1, 3}));
    platform::SleepMs(400);
    r = host.Exchange({1, 3});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[2], 3);
}

TEST_F(SimTest, BulkAheadSendsTwoDataPacketsBeforeEachReply) {
    Options o;
    o.bulkAhead = true;
    Simulator& sim = Start(o);
    ASSERT_TRUE(Connect(sim));
    ASSERT_TRUE(host.Send(IdentifyBody()));
    auto first = host.ReadPacket();
    auto further = host.ReadPacket();
    auto reply = host.ReadPacket();
    ASSERT_TRUE(first && further && reply);
    EXPECT_EQ((*first)[0], 32);
    EXPECT_EQ((*first)[1], 0);
    EXPECT_EQ((*further)[0], 22);
    EXPECT_EQ((*further)[1], 6);
    EXPECT_EQ((*reply)[1], 2);
    EXPECT_EQ((*reply)[6], 'E');
}

TEST_F(SimTest, FaultsSpoilTheReplyAsAsked) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    const Bytes good = *host.Exchange({1, 3});

    ASSERT_TRUE(sim.SetFault("no-reply"));
    ASSERT_TRUE(host.Send({1, 3}));
    EXPECT_TRUE(host.ReadAvailable(1, 300).empty());

    ASSERT_TRUE(sim.SetFault("truncate"));
    ASSERT_TRUE(host.Send({1, 3}));
    Bytes cut = host.ReadAvailable(good.size(), 300);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut[0], good[0]);
    EXPECT_LT(cut.size(), good.size());

    ASSERT_TRUE(sim.SetFault("garbage"));
    ASSERT_TRUE(host.Send({1, 3}));
    Bytes junk = host.ReadAvailable(good.size(), 300);
    EXPECT_EQ(junk.size(), good.size());
    EXPECT_NE(junk, good);

    ASSERT_TRUE(sim.SetFault("slow=400"));
    ASSERT_TRUE(host.Send({1, 3}));
    EXPECT_TRUE(host.ReadAvailable(1, 150).empty());
    auto late = host.ReadPacket(2000);
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, good);

    EXPECT_FALSE(sim.SetFault("sideways"));
    EXPECT_FALSE(sim.SetFault("unplug-after=x"));
    EXPECT_FALSE(sim.SetFault("unplug-after=0"));
    ASSERT_TRUE(sim.SetFault(""));
    EXPECT_EQ(*host.Exchange({1, 3}), good);
}

TEST_F(SimTest, UnplugAfterFramesVanishesAndComesBackHealthy) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    ASSERT_TRUE(sim.SetFault("unplug-after=2"));
    EXPECT_TRUE(host.Exchange({1, 3}));
    EXPECT_TRUE(host.Exchange({1, 3}));
    EXPECT_TRUE(WaitUntil([&] { return Ports(dir.path()).empty(); }, 1000));
    EXPECT_FALSE(host.Exchange({1, 3}, 300));
    host.Close();
    EXPECT_TRUE(WaitUntil([&] { return sim.portNumber() != -1; }, 4000));
    ASSERT_TRUE(Connect(sim));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(host.Exchange({1, 3})) << i;
}

// The faults of a reply that arrives whole but is not what was asked for,
// and of a device that goes away in the middle of an exchange.
TEST_F(SimTest, FaultsOfAWholeReplyAndOfAVanishingDevice) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    const Bytes good = *host.Exchange({1, 3});
    const Bytes goodLa = *host.Exchange({3, 4, 0x10});
    ASSERT_EQ(goodLa[1], 3);

    ASSERT_TRUE(sim.SetFault("bad-checksum"));
    auto spoilt = host.Exchange({1, 3});
    ASSERT_TRUE(spoilt);
    EXPECT_EQ(spoilt->size(), good.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end() - 1, spoilt->begin()));
    EXPECT_FALSE(ChecksumOk(*spoilt));

    ASSERT_TRUE(sim.SetFault("wrong-type"));
    for (const auto& [body, answer, type] :
         {std::tuple{Bytes{1, 3}, good, 3}, std::tuple{Bytes{3, 4, 0x10}, goodLa, 2}}) {
        auto other = host.Exchange(body);
        ASSERT_TRUE(other);
        EXPECT_EQ((*other)[1], type);
        EXPECT_TRUE(ChecksumOk(*other)) << "only the type is wrong";
        EXPECT_TRUE(std::equal(answer.begin() + 2, answer.end() - 1, other->begin() + 2));
    }

    EXPECT_FALSE(sim.SetFault("vanish=0"));
    EXPECT_FALSE(sim.SetFault("vanish=x"));
    ASSERT_TRUE(sim.SetFault("vanish=2"));
    EXPECT_TRUE(host.Exchange({1, 3}));
    EXPECT_FALSE(host.Exchange({1, 3}, 300)) << "the second frame is never answered";
    EXPECT_EQ(sim.portNumber(), -1);
    EXPECT_TRUE(Ports(dir.path()).empty());
    host.Close();
    EXPECT_TRUE(WaitUntil([&] { return sim.portNumber() != -1; }, 4000));
    ASSERT_TRUE(Connect(sim));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Exchange({1, 3}), good) << "back without the fault, " << i;

    ASSERT_TRUE(sim.SetFault("vanish"));
    EXPECT_FALSE(host.Exchange({1, 3}, 300)) << "plain vanish: the next frame";
    EXPECT_EQ(sim.portNumber(), -1);
}

TEST_F(SimTest, UnplugAndReplugPowerCyclesTheDevice) {
    Simulator& sim = Start();
    ASSERT_TRUE(Connect(sim));
    sim.Unplug();
    EXPECT_EQ(sim.portNumber(), -1);
    EXPECT_TRUE(Ports(dir.path()).empty());
    EXPECT_EQ(host.ReadAvailable(1, 100).size(), 0u);
    host.Close();
    sim.Replug();
    ASSERT_NE(sim.portNumber(), -1);
    ASSERT_TRUE(Connect(sim));
    EXPECT_EQ((*host.Exchange(IdentifyBody()))[5], 1);
}

// quillon-sim as its own process: announces itself, serves, and cleans up on SIGTERM.
TEST_F(SimTest, ProgramAnnouncesItselfAndUnregistersOnSignal) {
    const std::string program = QUILLON_SIM_PROGRAM;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(program.c_str(), program.c_str(), "--ports-dir", dir.path().c_str(), "--blank", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ASSERT_EQ(Ports(dir.path()).size(), 1u);
    auto port = Ports(dir.path())[0];
    EXPECT_EQ(line, "quillon-sim: USB Serial Device (COM3) on " + port.devicePath);
    ASSERT_TRUE(host.Open(port.devicePath));
    EXPECT_EQ((*host.Exchange(IdentifyBody()))[5], 0);
    host.Close();

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace quillon::sim::test
