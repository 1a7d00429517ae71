// quill-host drives the real driver library against the simulated probe on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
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
    std::vector<std::string> Run(const std::string& script) {
        setenv("QUILLON_NO_SYSFS", "1", 1);
        setenv("QUILLON_PORTS_DIR", instrument.portsDir().c_str(), 1);
        auto path = instrument.portsDir() / "session.txt";
        std::ofstream(path) << script;
        auto r = quillon::platform::RunProcess({QUILL_HOST_PROGRAM, path.string()}, 60000);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return Lines(r.output);
    }
    quillon::arm::testing::ProbeInstrument instrument;
};

TEST_F(QuillHost, AWholeDebugSessionFromAScript) {
    auto out = Run(
        "init -O32768 -F7 -WA147\n"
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

}  // namespace
