// quill-host drives the real driver library against the simulated probe on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "armdriver/tests/probe_fixture.h"
#include "platform/process.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class QuillHost : public ::testing::Test {
protected:
    std::vector<std::string> Run(const std::string& script, std::vector<std::string> options = {}) {
        setenv("QUILLON_NO_SYSFS", "1", 1);
        setenv("QUILLON_PORTS_DIR", instrument.portsDir().c_str(), 1);
        auto path = instrument.portsDir() / "session.txt";
        std::ofstream(path) << script;
        options.insert(options.begin(), QUILL_HOST_PROGRAM);
        options.push_back(path.string());
        auto r = quillon::platform::RunProcess(options, 60000);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return Lines(r.output);
    }
    quillon::arm::testing::ProbeInstrument instrument{CountingLoop()};

    static quillon::sim::ArmTargetConfig CountingLoop() {
        auto c = quillon::arm::testing::ProbeInstrument::DefaultConfig();
        c.flashImage = quillon::arm::testing::CountingLoopImage();
        return c;
    }
};

TEST_F(QuillHost, AWholeDebugSessionFromAScript) {
    auto out =
        Run("init -O32768 -F7 -WA147\n"
            "mem read 0x08000000 8\n"
            "mem write 0x20000000 1 2 3 4 0x55\n"
            "mem read 0x20000000 5\n"
            "reg read 15\n"
            "reg write 0 0x1234\n"
            "reg read 0\n"
            "allreg 26\n"
            "mem att 1 0 4096 4\n"
            "tree\n"
            "close\n"
            "mem read 0 4\n");
    ASSERT_GE(out.size(), 11u + 37u);
    std::size_t i = 0;
    EXPECT_EQ(out[i++], "AG_Init(0x100) = 0");
    EXPECT_EQ(out[i++], "= 0 00 C0 00 20 09 00 00 08");
    EXPECT_EQ(out[i++], "= 0");
    EXPECT_EQ(out[i++], "= 0 01 02 03 04 55");
    EXPECT_EQ(out[i++], "= 0 0x08000008");
    EXPECT_EQ(out[i++], "= 0 0x00001234");
    EXPECT_EQ(out[i++], "= 0 0x00001234");
    EXPECT_EQ(out[i].rfind("= 0 0x00000000", 0), 0u);
    EXPECT_EQ(std::count(out[i].begin(), out[i].end(), 'x'), 33);
    ++i;
    EXPECT_EQ(out[i++], "= 0");
    EXPECT_EQ(out[i++], "R0 = 0x00001234");
    std::vector<std::string> tree(out.begin() + long(i) - 1, out.begin() + long(i) + 36);
    EXPECT_NE(std::find(tree.begin(), tree.end(), "R15 (PC) = 0x08000008"), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "Mode = Thread"), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "Stack = MSP"), tree.end());
    i += 36;
    EXPECT_EQ(out[i++], "AG_Init(0x40C) = 0");
    EXPECT_EQ(out[i++], "= 1");
}

TEST_F(QuillHost, ManualChipConfigurationMismatchIsABox) {
    auto out = Run("init -O0 -H00(1BA01478)\nagInit 0x20C\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "AG_Init(0x100) = 1");
    EXPECT_EQ(out[1], "box: error: IDCODE not match");
    EXPECT_EQ(out[2], "AG_Init(0x20C) = 1");
}

// Go, step, stop and breakpoints as the IDE drives them, against a counting loop:
// adds r0,#1 at 0x08000100; adds r1,#1 at 0x08000102; b 0x08000100 at 0x08000104.
class QuillHostRun : public QuillHost {};

TEST_F(QuillHostRun, GoStepStopAndBreakpoints) {
    auto out =
        Run("init -O32768 -Q0\"STM32F10x_512.FLM\" -J01 -L008000000 -N000040000 -M000000000\n"
            "bp add 0x08000100 count=3\n"
            "bp add 0x08000102 cmd=LOG r0\n"
            "bp add 0x08000104 disabled\n"
            "bp add 0x08000104\n"
            "bp list\n"
            "bp info 1 0x08000104\n"
            "go\n"
            "reg read 0\n"
            "step\n"
            "step 2\n"
            "bp info 5\n"
            "go-async\n"
            "sleep 300\n"
            "stop\n"
            "wait\n"
            "bp enable 0x08000100\n"
            "bp del 0x08000102\n"
            "bp del 0x08000102\n"
            "go\n"
            "bp add 0x0800010X\n"
            "close\n");
    const std::vector<std::string> expected = {
        "AG_Init(0x100) = 0",
        "= 0",
        "= 0",
        "= 0",
        "= 1",  // one breakpoint per address
        "= 3",
        "bp 0x08000100 count=3 enabled",
        "bp 0x08000102 count=1 enabled cmd=LOG r0",
        "bp 0x08000104 count=1 disabled",
        "= 0x00000800",
        // Third pass of 0x100 stops; the command ran at each pass of 0x102 in between.
        "= 0 pc=0x08000100",
        "command: LOG r0",
        "command: LOG r0",
        "= 0 0x00000002",
        "= 0 pc=0x08000102",
        "= 0 pc=0x08000100",
        "= 0x00000002",
        "= 0",
        "= 0",
        "= 1",
    };
    ASSERT_GE(out.size(), expected.size() + 7) << ::testing::PrintToString(out);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
    std::size_t i = expected.size();
    EXPECT_EQ(out[i++].rfind("= 0 pc=0x0800010", 0), 0u);  // wait: somewhere in the loop
    EXPECT_EQ(out[i++], "= 0");
    EXPECT_EQ(out[i++], "= 0");
    EXPECT_EQ(out[i++], "= 1");
    EXPECT_EQ(out[i++], "= 0 pc=0x08000100");
    EXPECT_EQ(out[i++].rfind("? bp add", 0), 0u);
    EXPECT_EQ(out[i++], "AG_Init(0x40C) = 0");
}

#ifdef QUILLON_TEST_PROGRAM_ELF
// An installation root whose ARM/Flash holds the STM32F10x algorithm (Keil's when the corpus
// is beside the repository, else our own).
std::filesystem::path MakeRoot(const std::filesystem::path& under, std::string& algorithm) {
    namespace fs = std::filesystem;
    fs::path keil = fs::path(QUILLON_CORPUS_DIR) / "flm" / "STM32F10x_512.FLM";
    fs::path own = fs::path(QUILLON_BUILD_DIR) / "firmware" / "flashalgo" / "QUILLON_TEST.FLM";
    fs::path root = under / "Keil";
    fs::create_directories(root / "ARM" / "Flash");
    fs::path from = fs::exists(keil) ? keil : own;
    algorithm = from.filename().string();
    fs::copy_file(from, root / "ARM" / "Flash" / algorithm);
    return root;
}

TEST_F(QuillHost, DownloadsAnElfHexAndBinaryThroughTheFlashAlgorithm) {
    std::string algorithm;
    auto root = MakeRoot(instrument.portsDir(), algorithm);
    std::string options = "init -O32768 -F15 -Q0\"" + algorithm + "\" -J01 -L008000000 -N000040000 -M000000000\n";
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"ELF", QUILLON_TEST_PROGRAM_ELF},
        {"Intel HEX", QUILLON_TEST_PROGRAM_HEX},
        {"binary", std::string(QUILLON_TEST_PROGRAM_BIN) + "@0x08000000"},
    };
    std::vector<std::uint8_t> expected;
    std::string error;
    ASSERT_TRUE(quillon::sim::LoadFlashImage(QUILLON_TEST_PROGRAM_ELF, expected, error)) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A session is open: download closes it and initialises again; init afterwards keeps the ranges.
        auto out = Run(options + "download " + c.file + "\ninit -O32768 -F15 -Q0\"" + algorithm +
                           "\" -J01 -L008000000 -N000040000\nagInit 0x314\n",
                       {"--root", root.string()});
        ASSERT_GE(out.size(), 6u);
        EXPECT_EQ(out[0], "AG_Init(0x100) = 0");
        EXPECT_EQ(out[1], "= 0");
        EXPECT_EQ(out[2], "progress: Erasing...");
        auto has = [&](const std::string& line) { return std::find(out.begin(), out.end(), line) != out.end(); };
        EXPECT_TRUE(has("out: Flash Erase Done."));
        EXPECT_TRUE(has("progress: Programing..."));
        EXPECT_TRUE(has("progress: 100"));
        EXPECT_TRUE(has("out: Reset and Run..."));
        auto written = std::find_if(out.begin(), out.end(),
                                    [](const std::string& l) { return l.rfind("out: Flash Write Done: ", 0) == 0; });
        ASSERT_NE(written, out.end());
        auto verified = std::find_if(out.begin(), out.end(),
                                     [](const std::string& l) { return l.rfind("out: Flash Verify Done: ", 0) == 0; });
        ASSERT_NE(verified, out.end());
        // The second download through init's ranges.
        EXPECT_EQ(std::count(out.begin(), out.end(), "AG_Init(0x314) = 0"), 1);
        auto flash = instrument.target().FlashSnapshot();
        flash.resize(expected.size());
        EXPECT_EQ(flash, expected);
        for (auto& line : out) EXPECT_EQ(line.find("box:"), std::string::npos) << line;
    }
}

TEST_F(QuillHost, DownloadRefusesWhatItCannotRead) {
    auto bad = instrument.portsDir() / "bad.hex";
    std::ofstream(bad) << ":10000000000102030405060708090A0B0C0D0E0F00\n";
    auto out = Run("download " + bad.string() + "\ndownload /nonexistent.elf\ndownload x.bin@0xZZ\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].rfind("? ", 0), 0u);
    EXPECT_NE(out[0].find("checksum"), std::string::npos);
    EXPECT_NE(out[1].find("cannot read"), std::string::npos);
    EXPECT_NE(out[2].find("not an address"), std::string::npos);
}
#endif

}  // namespace
