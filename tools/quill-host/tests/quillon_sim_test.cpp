// quill-host against the quillon-sim program: the whole road from the IDE's
// calls to the simulated STM32F103RC, through a pseudo-terminal between two processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "testing/pty_peer.h"

namespace {

class SimProcess {
public:
    SimProcess(const std::filesystem::path& portsDir, std::vector<std::string> extra) {
        std::vector<std::string> args{QUILLON_SIM_PROGRAM, "--ports-dir", portsDir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Ready once the port is registered.
        for (int i = 0; i < 500 && !Registered(portsDir); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    static bool Registered(const std::filesystem::path& dir) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".port") return true;
        return false;
    }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> RunHost(const std::filesystem::path& dir, const std::string& script) {
    setenv("QUILLON_NO_SYSFS", "1", 1);
    setenv("QUILLON_PORTS_DIR", dir.c_str(), 1);
    auto path = dir / "script.txt";
    std::ofstream(path) << script;
    auto r = quillon::platform::RunProcess({QUILL_HOST_PROGRAM, path.string()}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(QuillonSim, ConnectsReadsVectorsAndRegistersAndWritesSram) {
    quillon::testing::TempDir dir;
    // A binary image for flash: a vector table and an endless loop.
    auto image = dir.path() / "loop.bin";
    {
        std::ofstream out(image, std::ios::binary);
        const unsigned char bytes[] = {0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08, 0xFE, 0xE7};
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    SimProcess sim(dir.path(), {"--arm-image", image.string()});
    ASSERT_TRUE(SimProcess::Registered(dir.path()));
    auto out = RunHost(dir.path(),
                       "init\nmem read 0x08000000 8\nreg read 15\nreg read 13\n"
                       "mem write 0x20000010 0xDE 0xAD 0xBE 0xEF\nmem uread 0x20000010 4\nallreg 1\nclose\n");
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], "AG_Init(0x100) = 0");
    EXPECT_EQ(out[1], "= 0 00 C0 00 20 09 00 00 08");
    EXPECT_EQ(out[2], "= 0 0x08000008");
    EXPECT_EQ(out[3], "= 0 0x2000C000");
    EXPECT_EQ(out[4], "= 0");
    EXPECT_EQ(out[5], "= 0 DE AD BE EF");
    EXPECT_EQ(out[6].rfind("= 0 ", 0), 0u);
    EXPECT_EQ(out[7], "AG_Init(0x40C) = 0");
}

TEST(QuillonSim, AnUnknownChipAndAMissingCore) {
    quillon::testing::TempDir dir;
    {
        SimProcess sim(dir.path(), {"--arm-idcode", "0x3BA01477"});
        auto out = RunHost(dir.path(), "init\n");
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0], "AG_Init(0x100) = 1");
        EXPECT_EQ(out[1], "box: error: UNKONW CHIP");
    }
    {
        SimProcess sim(dir.path(), {"--arm-core", "none"});
        auto out = RunHost(dir.path(), "init\n");
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0], "AG_Init(0x100) = 1");
        EXPECT_EQ(out[1], "box: error: No chip found");
    }
}

}  // namespace
