// The instrument update and the link's replies against the simulated
// instrument on a real pseudo-terminal: which images may go into which
// instrument, a restart after which no instrument comes back, and replies
// that stay with the caller that asked when two threads share the link.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "link/instrument_constants.h"
#include "link/link.h"
#include "link/update.h"
#include "simulator/simulator.h"
#include "testing/pty_peer.h"

using namespace quillon;
namespace ins = quillon::instrument;

namespace {

class CountingProgress : public link::ProgressSink {
public:
    void Show(const std::string& caption, int) override { captions.push_back(caption); }
    void Step() override { ++steps; }
    void Hide() override {}
    std::vector<std::string> captions;
    int steps = 0;
};

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLON_NO_SYSFS", "1", 1); }

    sim::Simulator& Start(sim::Options o) {
        o.portsDir = dir.path();
        simulator = std::make_unique<sim::Simulator>(o);
        EXPECT_TRUE(simulator->Start());
        return *simulator;
    }

    quillon::testing::TempDir dir;
    std::unique_ptr<sim::Simulator> simulator;
    link::Link link{platform::PortDirectory(dir.path())};
    CountingProgress progress;
};

// The maker's images stand in for themselves here: ours without the mark.
link::InstrumentImages MakerLikeImages() {
    link::InstrumentImages images = link::InstrumentImages::Placeholder();
    for (auto* image : {&images.firmware, &images.la, &images.wg}) std::fill_n(image->begin(), 64, 0x20);
    return images;
}

TEST(StandInImages, AreMarkedWhereverTheyAreFound) {
    auto standIns = link::InstrumentImages::Placeholder();
    EXPECT_EQ(standIns.StandInFiles(), (std::vector<std::string>{"FIRMWARE.BIN", "LA.BIN", "WG.BIN"}));
    EXPECT_TRUE(MakerLikeImages().StandInFiles().empty());
    // The version words stay those the instrument expects, so the simulated one takes them.
    EXPECT_EQ(link::LittleEndianWord(standIns.firmware, ins::kFirmwareLength - 4), ins::kFirmwareVersion);
    EXPECT_EQ(link::LittleEndianWord(standIns.la, ins::kAnalysisLength - 4), ins::kLaVersion);
    EXPECT_EQ(link::LittleEndianWord(standIns.wg, ins::kAnalysisLength - 4), ins::kWgVersion);

    // What the build wrote into FIRMWARE/ is known again when it is read back.
    bool makerFiles =
        std::filesystem::exists(std::filesystem::path(QUILLON_TEST_SOURCE_DIR) / "data" / "firmware" / "FIRMWARE.BIN");
    std::string error;
    auto built = link::InstrumentImages::Load(std::filesystem::path(QUILLON_BUILD_DIR) / "FIRMWARE", &error);
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(built->StandInFiles().empty(), makerFiles);

    // No files at all: the stand-ins, with the folder where the maker's files belong.
    quillon::testing::TempDir empty;
    auto fallback = link::InstrumentImages::LoadOrStandIns(empty.path() / "FIRMWARE", &error);
    EXPECT_EQ(fallback.folder, empty.path() / "FIRMWARE");
    EXPECT_EQ(fallback.StandInFiles().size(), 3u);
    EXPECT_FALSE(error.empty());
}

// A real instrument (it does not say it is simulated) that needs an update
// while only stand-ins are at hand: one refusal naming the files, and not a
// byte of its flash changed, nor a restart.
TEST_F(UpdateTest, StandInsNeverGoIntoARealInstrument) {
    struct Case {
        const char* name;
        bool blank;
        std::uint32_t firmwareVersion;
        int analyzerMode;
    };
    for (const Case& c : {Case{"boot loader only", true, 153, 0}, Case{"other firmware", false, 152, 0},
                          Case{"generator asked for", false, 153, 1}}) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.blank = c.blank;
        o.firmwareVersion = c.firmwareVersion;
        o.identifyAsSimulator = false;
        Start(o);
        auto before = simulator->FlashSnapshot();

        link::FirmwareUpdater updater(link, link::InstrumentImages::LoadOrStandIns(dir.path() / "FIRMWARE"));
        updater.SetProgress(&progress);
        std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> refusals;
        updater.SetStandInRefusal([&](const std::filesystem::path& folder, const std::vector<std::string>& files) {
            refusals.emplace_back(folder, files);
        });
        updater.SetAnalyzerMode(c.analyzerMode);
        for (int attempt = 0; attempt < 2; ++attempt) {  // as the next connection tick would
            ASSERT_TRUE(link.FindAndIdentify());
            EXPECT_FALSE(link.PeerIsSimulated());
            updater.UpdateFirmware();
            updater.UpdateAnalysisFunction();
            EXPECT_TRUE(updater.Refused());
        }
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].first, dir.path() / "FIRMWARE");
        EXPECT_EQ(refusals[0].second, (std::vector<std::string>{"FIRMWARE.BIN", "LA.BIN", "WG.BIN"}));
        std::string text = link::StandInRefusalText(refusals[0].first, refusals[0].second, true);
        EXPECT_NE(text.find("FIRMWARE.BIN、LA.BIN、WG.BIN"), std::string::npos) << text;
        EXPECT_NE(text.find((dir.path() / "FIRMWARE").string()), std::string::npos) << text;
        EXPECT_TRUE(progress.captions.empty());
        EXPECT_EQ(simulator->Reenumerations(), 0);
        EXPECT_TRUE(simulator->FlashSnapshot() == before);
        link.CloseLink();
        simulator->Stop();
    }
}

// The same instrument takes the maker's images, and the simulated one ours.
TEST_F(UpdateTest, MakersImagesGoIntoARealInstrumentAndStandInsIntoTheSimulated) {
    struct Case {
        const char* name;
        bool identifyAsSimulator;
        link::InstrumentImages images;
    };
    for (const Case& c : {Case{"real instrument, maker's images", false, MakerLikeImages()},
                          Case{"simulated instrument, stand-ins", true, link::InstrumentImages::Placeholder()}}) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.FastLine();  // only the bytes in flash matter here
        o.firmwareVersion = 152;
        o.identifyAsSimulator = c.identifyAsSimulator;
        Start(o);
        link::FirmwareUpdater updater(link, c.images);
        int refusals = 0;
        updater.SetStandInRefusal([&](const std::filesystem::path&, const std::vector<std::string>&) { ++refusals; });
        ASSERT_TRUE(link.FindAndIdentify());
        EXPECT_EQ(link.PeerIsSimulated(), c.identifyAsSimulator);
        updater.UpdateFirmware();
        updater.UpdateAnalysisFunction();
        EXPECT_EQ(refusals, 0);
        EXPECT_FALSE(updater.Refused());
        ASSERT_FALSE(link.LinkFailed());
        auto flash = simulator->FlashSnapshot();
        auto at = [&](std::uint32_t address) { return flash.begin() + (address - ins::kFlashBase); };
        EXPECT_TRUE(std::equal(c.images.la.begin(), c.images.la.end() - 4, at(ins::kAnalysisStart)));
        EXPECT_TRUE(std::equal(c.images.firmware.begin(), c.images.firmware.end() - 8, at(ins::kFirmwareStart)));
        EXPECT_TRUE(simulator->InApplication());
        link.CloseLink();
        simulator->Stop();
    }
}

// The instrument restarts into its boot loader and does not come back in
// time: the update ends there, without a progress window or a flash command.
TEST_F(UpdateTest, NoInstrumentAfterTheBootLoaderRestartStopsTheWholeUpdate) {
    sim::Options o;
    o.firmwareVersion = 152;
    o.reenumerateMs = 6000;  // away for longer than the host looks for it
    Start(o);
    auto before = simulator->FlashSnapshot();
    link::FirmwareUpdater updater(link, link::InstrumentImages::Placeholder());
    updater.SetProgress(&progress);
    ASSERT_TRUE(link.FindAndIdentify());
    updater.UpdateFirmware();
    EXPECT_TRUE(link.LinkFailed());
    EXPECT_TRUE(progress.captions.empty());
    EXPECT_EQ(progress.steps, 0);
    EXPECT_EQ(simulator->Reenumerations(), 1);
    std::uint64_t frames = simulator->FramesReceived();
    updater.UpdateAnalysisFunction();  // the connection's next step stays silent too
    EXPECT_TRUE(progress.captions.empty());
    EXPECT_EQ(simulator->FramesReceived(), frames);
    EXPECT_TRUE(simulator->FlashSnapshot() == before);
}

// Two threads on one link (the driver's run control polls from a second
// one): each caller gets the reply to its own command. Both threads share
// one processor, and the second waits on the lock while the first exchanges,
// so it is woken, and usually runs, the moment the first lets the lock go: a
// reply copied out after the lock would already be the next exchange's.
TEST_F(UpdateTest, RepliesAreCopiedOutBeforeTheNextExchange) {
    Start({});
    ASSERT_TRUE(link.FindAndIdentify());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);

    std::atomic<int> round{0};
    std::atomic<bool> stop{false};
    std::thread other([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        int seen = 0;
        while (!stop) {
            if (round.load() == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            seen = round.load();
            // Let the first thread's exchange begin, then queue behind it.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            link.ReadMemoryWord(ins::kAnalysisVersionAddress);
        }
    });
    int wrongWords = 0, wrongIds = 0;
    for (int i = 0; i < 200 && !link.LinkFailed(); ++i) {
        ++round;
        if (link.ReadMemoryWord(ins::kFirmwareVersionAddress) != ins::kFirmwareVersion) ++wrongWords;
        ++round;
        if (link.Identify(1, 0)[3] != 'E') ++wrongIds;
    }
    stop = true;
    other.join();
    EXPECT_FALSE(link.LinkFailed());
    EXPECT_EQ(wrongWords, 0);
    EXPECT_EQ(wrongIds, 0);
}

}  // namespace
