// Flash download through flash algorithms, against the simulated STM32F103RC
// on a real pseudo-terminal: the Keil-built algorithms for the STM32F10x and
// our own test algorithm with its failing variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "armdriver/flash_download.h"
#include "armdriver/session.h"
#include "armdriver/tests/probe_fixture.h"

namespace quillon::arm {
namespace {

namespace fs = std::filesystem;
using testing::ProbeInstrument;

fs::path KeilFolder() { return fs::path(QUILLON_CORPUS_DIR) / "flm"; }
// Our own algorithm and its failing variants, cross-built with the firmware.
fs::path OwnFolder() { return fs::path(QUILLON_BUILD_DIR) / "firmware" / "flashalgo"; }

// The IDE's side: its window, its download ranges and its progress bar.
struct Host {
    static Host* current;
    static void Post(HostWindowObject*, std::uint32_t, std::uintptr_t w, std::intptr_t) { current->posts.push_back(w); }
    static std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t w, std::intptr_t l) {
        if (w == kBuildOutput) current->output.push_back(reinterpret_cast<const char*>(l));
        return 0;
    }
    static void* Callback(std::int32_t code, void* pointer) {
        Host& h = *current;
        switch (code) {
            case kCbHostRecord: return h.record;
            case kCbProgress: {
                auto* p = static_cast<ProgressRecord*>(pointer);
                if (p->kind == 1) h.progress.push_back(std::string("open ") + p->text);
                if (p->kind == 3) h.percents.push_back(p->percent);
                if (p->kind == 2) h.progress.push_back("close");
                return nullptr;
            }
            case kCbDownloadRange: {
                std::size_t next =
                    pointer ? std::size_t(static_cast<DownloadRangeRecord*>(pointer) - h.records.data()) + 1 : 0;
                return &h.records[std::min(next, h.records.size() - 1)];
            }
            default: return nullptr;
        }
    }
    void SetRanges(std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> ranges) {
        data = std::move(ranges);
        records.clear();
        for (auto& [start, bytes] : data) records.push_back({start, std::uint32_t(bytes.size()), bytes.data(), 0});
        records.push_back({0, 0, nullptr, 0});
    }

    HostWindowObject window{&Post, &Send};
    alignas(8) std::uint8_t record[1024]{};
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> data;
    std::vector<DownloadRangeRecord> records{{0, 0, nullptr, 0}};
    std::vector<std::string> output, progress;
    std::vector<std::uint32_t> percents;
    std::vector<std::uintptr_t> posts;
    std::uint32_t pcCell = 0;
    void* breakpoints = nullptr;
};
Host* Host::current = nullptr;

// A program of `n` bytes for flash: vector table, an endless loop, then a counting pattern.
std::vector<std::uint8_t> Program(std::size_t n) {
    auto image = testing::LoopImage();
    image.resize(n);
    for (std::size_t i = 64; i < n; ++i) image[i] = std::uint8_t(i * 7 + (i >> 8));
    return image;
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override { Host::current = &host; }

    // The instrument (with `flash` already in the simulated flash) and an initialised session.
    void Open(const fs::path& folder, const std::string& file,
              std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> ranges, std::uint32_t start = 0x08000000,
              std::uint32_t size = 0x40000, bool connect = true) {
        if (!fs::exists(folder / file) && !fs::exists(folder / (file + ".FLM")))
            GTEST_SKIP() << "no flash algorithm " << (folder / file);
        setenv("QUILLON_NO_SYSFS", "1", 1);
        if (!instrument) instrument = std::make_unique<ProbeInstrument>(config);
        Session::Config c;
        c.ports = platform::PortDirectory(instrument->portsDir());
        session = std::make_unique<Session>(std::move(c));
        session->SetMessageSink(&boxes);
        session->Init(0x30A, &host.window);
        session->Init(0x30E, &host.breakpoints);
        session->Init(0x30F, &host.pcCell);
        session->Init(0x311, reinterpret_cast<void*>(std::uintptr_t(0x455)));
        session->Init(0x312, reinterpret_cast<void*>(&Host::Callback));
        DriverOptions& o = session->options();
        o.algorithmDir = folder.string();
        o.algorithms[0] = {"", file, 1, start, size, 0};
        host.SetRanges(std::move(ranges));
        if (connect) {
            ASSERT_EQ(session->Init(0x100, nullptr), 0);
        }
    }
    sim::ArmTargetConfig config = ProbeInstrument::DefaultConfig();

    std::vector<std::string> BoxTexts() {
        std::vector<std::string> t;
        for (const auto& b : boxes.boxes()) t.push_back(b.text);
        return t;
    }
    std::vector<std::uint8_t> Flash(std::uint32_t offset, std::size_t n) {
        auto all = instrument->target().FlashSnapshot();
        return {all.begin() + offset, all.begin() + offset + std::ptrdiff_t(n)};
    }

    Host host;
    platform::RecordingMessageBoxes boxes;
    std::unique_ptr<ProbeInstrument> instrument;
    std::unique_ptr<Session> session;
};

TEST_F(FlashTest, KeilAlgorithmErasesProgramsAndVerifies) {
    auto program = Program(5000);
    Open(KeilFolder(), "STM32F10x_512.FLM", {{0x08000000, program}});
    EXPECT_FALSE(session->DownloadBlocked());
    EXPECT_EQ(session->Init(0x314, nullptr), 0);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(host.output,
              (std::vector<std::string>{"Flash Erase Done.\r\n ", "Flash Write Done: 5000 bytes programmed.\r\n ",
                                        "Flash Verify Done: 5000 bytes verified.\r\n "}));
    EXPECT_EQ(Flash(0, program.size()), program);
    // The rest of the page after the program is erased, not left over.
    EXPECT_EQ(Flash(5000, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(host.progress.front(), "open Erasing... ");
    EXPECT_EQ(host.percents.back(), 100u);
    EXPECT_FALSE(session->SessionClosed());
    EXPECT_TRUE(host.posts.empty());

    // A second download over programmed flash erases first, so the new bytes land.
    auto second = Program(3000);
    for (auto& b : second) b = std::uint8_t(~b);
    second[0] = program[0];
    host.SetRanges({{0x08000000, second}});
    session->Init(0x40C, nullptr);
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    EXPECT_EQ(session->Init(0x314, nullptr), 0);
    EXPECT_EQ(Flash(0, second.size()), second);
}

TEST_F(FlashTest, TheSimulatedFlashRefusesWhatSiliconRefuses) {
    // Program without the erase step: the algorithm writes over programmed halfwords and fails.
    Open(KeilFolder(), "STM32F10x_128.FLM", {{0x08000000, Program(64)}});
    auto before = Flash(0, 64);
    session->options().F = 0x02 | 0x04;
    std::vector<std::uint8_t> other(64, 0x5A);
    host.SetRanges({{0x08000000, other}});
    session->Init(0x40C, nullptr);
    ASSERT_EQ(session->Init(0x100, nullptr), 0);
    EXPECT_NE(session->Init(0x314, nullptr), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Algorithm run fail"});
    EXPECT_EQ(host.output, std::vector<std::string>{"*** Error: Flash Write Failed at 08000000 "});
    EXPECT_EQ(Flash(0, 64), before);  // nothing reached the flash
    // The failed call ended the session, with the one box above and the stop message.
    EXPECT_TRUE(session->SessionClosed());
    EXPECT_EQ(host.posts, std::vector<std::uintptr_t>{kStopSession});
}

TEST_F(FlashTest, APageWithDataOnlyInItsSecondHalfGetsTheErasedValueFirst) {
    std::vector<std::uint8_t> half(512, 0x11);
    Open(KeilFolder(), "STM32F10x_512.FLM", {{0x08000600, half}});
    EXPECT_EQ(session->Init(0x314, nullptr), 0);
    EXPECT_EQ(Flash(0x400, 0x200), std::vector<std::uint8_t>(0x200, 0xFF));
    EXPECT_EQ(Flash(0x600, 0x200), half);
    EXPECT_EQ(host.output[1], "Flash Write Done: 512 bytes programmed.\r\n ");
}

TEST_F(FlashTest, RangeCheckRefusesOverlapsAndBytesOutsideEverySlot) {
    struct Case {
        const char* name;
        AlgorithmSlot second;
        std::uint32_t rangeStart;
        const char* box;
    };
    const Case cases[] = {
        {"second inside the first",
         {"", "STM32F10x_128.FLM", 1, 0x08010000, 0x100, 0},
         0x08000000,
         "Overlapping of Algorithms at address: 0x08010000"},
        {"first's end in the second",
         {"", "STM32F10x_128.FLM", 1, 0x0803F000, 0x10000, 0},
         0x08000000,
         "Overlapping of Algorithms at address: 0x0803F000"},
        {"first's start in the second",
         {"", "STM32F10x_128.FLM", 1, 0x07FF0000, 0x20000, 0},
         0x08000000,
         "Overlapping of Algorithms at address: 0x08000000"},
        {"outside", {}, 0x0803FFFF, "No Algorithm found for address: 0x08040000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        Open(KeilFolder(), "STM32F10x_512.FLM", {{c.rangeStart, {1, 2}}}, 0x08000000, 0x40000, false);
        session->options().algorithms[1] = c.second;
        ASSERT_EQ(session->Init(0x100, nullptr), 0);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_TRUE(session->DownloadBlocked());
        EXPECT_EQ(session->Init(0x314, nullptr), 1);
        session->Init(0x40C, nullptr);
    }
}

TEST_F(FlashTest, AlgorithmTooLargeForTheRamIsRefusedWithItsPath) {
    Open(KeilFolder(), "STM32F10x_512", {{0x08000000, Program(64)}});
    session->options().ramSize = 0x400;
    EXPECT_EQ(session->Init(0x314, nullptr), 1);
    EXPECT_EQ(
        BoxTexts(),
        std::vector<std::string>{"Program Algorithm too large: " + KeilFolder().string() + "\\STM32F10x_512.FLM"});
    EXPECT_EQ(host.output, std::vector<std::string>{"*** Error: Flash Erase failed. "});
}

TEST_F(FlashTest, DownloadWriteWithVerifyLeavesFlashToTheDownload) {
    // The IDE writes the program with "Verify Code Download" before the download request.
    auto program = Program(256);
    Open(KeilFolder(), "STM32F10x_512.FLM", {{0x08000000, program}});
    session->options().O |= DriverOptions::kVerifyDownload;
    AddressRecord r{0x08000000, 0};
    EXPECT_EQ(session->MemAcc(3, program.data(), &r, std::uint32_t(program.size())), 0);
    // A RAM write is still read back at once.
    std::vector<std::uint8_t> ram{1, 2, 3, 4};
    AddressRecord rr{0x20001000, 0};
    EXPECT_EQ(session->MemAcc(3, ram.data(), &rr, 4), 0);
    EXPECT_EQ(session->Init(0x314, nullptr), 0);
    EXPECT_EQ(Flash(0, program.size()), program);
}

// The flash controller as the algorithms meet it, driven through the debug port.
TEST(SimulatedFlashController, KeysLocksErrorsAndTheRegistersTheAlgorithmsRead) {
    auto config = ProbeInstrument::DefaultConfig();
    sim::Stm32Target t(config);
    auto w32 = [&](std::uint32_t a, std::uint32_t v) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        t.WriteMemory(a, b, 4);
    };
    auto r32 = [&](std::uint32_t a) {
        std::uint8_t b[4];
        t.ReadMemory(a, b, 4);
        std::uint32_t v;
        std::memcpy(&v, b, 4);
        return v;
    };
    constexpr std::uint32_t kKeyr = 0x40022004, kSr = 0x4002200C, kCr = 0x40022010, kAr = 0x40022014, kObr = 0x4002201C;
    // Erased option bytes: software watchdog, no read protection.
    EXPECT_EQ(r32(kObr), 0x03FFFFFCu);
    EXPECT_EQ(r32(kCr), 0x80u);
    // Locked: a page erase asked for does nothing.
    w32(kAr, 0x08000000);
    w32(kCr, 0x42);
    EXPECT_EQ(r32(kCr), 0x80u);
    EXPECT_EQ(t.FlashSnapshot()[0], config.flashImage[0]);
    // Unlocked: the page erases.
    w32(kKeyr, 0x45670123);
    w32(kKeyr, 0xCDEF89AB);
    EXPECT_EQ(r32(kCr), 0u);
    w32(kCr, 0x02);
    w32(kAr, 0x08000000);
    w32(kCr, 0x42);
    EXPECT_EQ(t.FlashSnapshot()[0], 0xFF);
    EXPECT_EQ(r32(kSr) & 0x20, 0x20u);  // EOP
    w32(kSr, 0x34);
    // Programming a halfword that is not erased fails with PGERR and leaves the flash as it was.
    w32(kCr, 0x01);
    std::uint8_t h[2] = {0x34, 0x12};
    t.WriteMemory(0x08000000, h, 2);
    EXPECT_EQ(t.FlashSnapshot()[0], 0x34);
    std::uint8_t g[2] = {0x00, 0x56};
    t.WriteMemory(0x08000000, g, 2);
    EXPECT_EQ(r32(kSr) & 0x04, 0x04u);
    EXPECT_EQ(t.FlashSnapshot()[1], 0x12);
    // A wrong key locks the controller until reset.
    w32(kCr, 0x80);
    w32(kKeyr, 0x11111111);
    w32(kKeyr, 0x45670123);
    w32(kKeyr, 0xCDEF89AB);
    EXPECT_EQ(r32(kCr) & 0x80, 0x80u);
    // The watchdog takes its prescaler and reload only after the access key.
    w32(0x40003004, 6);
    EXPECT_EQ(r32(0x40003004), 0u);
    w32(0x40003000, 0x5555);
    w32(0x40003004, 6);
    w32(0x40003008, 0x123);
    EXPECT_EQ(r32(0x40003004), 6u);
    EXPECT_EQ(r32(0x40003008), 0x123u);
}

TEST_F(FlashTest, OwnAlgorithmUnderBothExtensions) {
    for (const char* file : {"QUILLON_TEST", "QUILLON_TEST.FLX"}) {
        SCOPED_TRACE(file);
        instrument.reset();
        auto program = Program(3000 + std::strlen(file));
        Open(OwnFolder(), file, {{0x08000000, program}});
        if (IsSkipped()) return;
        EXPECT_EQ(session->Init(0x314, nullptr), 0);
        EXPECT_TRUE(BoxTexts().empty());
        EXPECT_EQ(Flash(0, program.size()), program);
        session->Init(0x40C, nullptr);
    }
}

TEST_F(FlashTest, EraseFullChipWithoutEraseChipErasesEverySector) {
    // Old contents far from the new program: only a whole-chip erase removes them.
    config.flashImage = testing::LoopImage();
    config.flashImage.resize(0x3F010, 0xFF);
    std::fill(config.flashImage.end() - 16, config.flashImage.end(), 0x42);
    auto program = Program(100);
    for (std::uint32_t f : {0x07u, 0x17u}) {
        SCOPED_TRACE(f);
        instrument.reset();
        host.output.clear();
        Open(OwnFolder(), "QUILLON_TEST_NOCHIP", {{0x08000000, program}});
        if (IsSkipped()) return;
        session->options().F = f;
        int runsBefore = instrument->CountOf(0x54);
        EXPECT_EQ(session->Init(0x314, nullptr), 0);
        EXPECT_EQ(Flash(0, program.size()), program);
        // Sector erase touches the one sector with data; the full chip is all 128 sectors of 2 KiB.
        int erases = f == 0x17 ? 128 : 1;
        // Init, the erases and UnInit; then Init, one page and UnInit.
        EXPECT_EQ(instrument->CountOf(0x54) - runsBefore, 2 + erases + 3);
        EXPECT_EQ(Flash(0x3F000, 16), std::vector<std::uint8_t>(16, f == 0x17 ? 0xFF : 0x42));
        session->Init(0x40C, nullptr);
    }
}

TEST_F(FlashTest, FailingAlgorithmEndsTheSessionWithOneBox) {
    struct Case {
        const char* name;
        const char* file;
        bool unplug;
    };
    const Case cases[] = {
        {"Init fails", "QUILLON_TEST_FAILINIT", false},
        {"Init never returns", "QUILLON_TEST_HANG", false},
        {"the cable is pulled during the call", "QUILLON_TEST_HANG", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        instrument.reset();
        boxes.Clear();
        host.posts.clear();
        host.output.clear();
        Open(OwnFolder(), c.file, {{0x08000000, Program(64)}});
        if (IsSkipped()) return;
        std::thread puller;
        if (c.unplug)
            puller = std::thread([this] {
                while (instrument->CountOf(0x54) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                instrument->Unplug();
            });
        EXPECT_EQ(session->Init(0x314, nullptr), 1);
        if (puller.joinable()) puller.join();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Algorithm run fail"});
        EXPECT_EQ(host.output, std::vector<std::string>{"*** Error: Flash Erase failed. "});
        EXPECT_TRUE(session->SessionClosed());
        EXPECT_EQ(host.posts, std::vector<std::uintptr_t>{kStopSession});
        // Later calls return at once, quietly.
        EXPECT_EQ(session->Init(0x314, nullptr), 1);
        EXPECT_EQ(boxes.boxes().size(), 1u);
        if (!c.unplug) {
            // The call that never returned was stopped: the core is halted again.
            EXPECT_TRUE(instrument->target().Halted());
        }
    }
}

TEST_F(FlashTest, CallTimeOutIsCutTo20000Polls) {
    // The hanging algorithm with a programming time-out of 60 s in its device record.
    fs::path src = OwnFolder() / "QUILLON_TEST_HANG.FLM";
    if (!fs::exists(src)) GTEST_SKIP() << "no test algorithm at " << src;
    std::ifstream in(src, std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FlashAlgorithm probe;
    ASSERT_EQ(probe.LoadBytes(file, 0x800), kFlmGood);
    ASSERT_EQ(probe.device().programTimeoutMs, 100u);
    // The record sits in the file where its section puts it: find it by its name.
    const std::string name = "QUILLON test flash, Init never returns";
    auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
    ASSERT_NE(at, file.end());
    std::size_t record = std::size_t(at - file.begin()) - 2;
    std::uint32_t timeout = 60000;
    std::memcpy(&file[record + 152], &timeout, 4);
    quillon::testing::TempDir dir;
    std::ofstream(dir.path() / "SLOW.FLM", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    Open(dir.path(), "SLOW.FLM", {{0x08000000, Program(64)}});
    session->flashDownload().SetPollWait(std::chrono::microseconds(0));
    int before = instrument->CountOf(0x56);
    EXPECT_EQ(session->Init(0x314, nullptr), 1);
    // 20000 polls, then the status before and after the halt.
    EXPECT_EQ(instrument->CountOf(0x56) - before, 20000 + 2);
    EXPECT_EQ(instrument->CountOf(0x57), 1);
}

}  // namespace
}  // namespace quillon::arm
