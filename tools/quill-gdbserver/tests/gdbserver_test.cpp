// quill-gdbserver against the simulated instrument on a pseudo-terminal: raw
// protocol checks over TCP, and a whole gdb-multiarch session in batch mode.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "armdriver/tests/probe_fixture.h"
#include "platform/process.h"

namespace {

using quillon::arm::testing::ProbeInstrument;

int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

int Connect(int port) {
    for (int i = 0; i < 500; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& portsDir, int port, const std::string& options,
                  const std::string& root = "") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QUILLON_NO_SYSFS", "1", 1);
            setenv("QUILLON_PORTS_DIR", portsDir.c_str(), 1);
            std::string p = std::to_string(port);
            if (root.empty())
                execl(QUILL_GDBSERVER_PROGRAM, QUILL_GDBSERVER_PROGRAM, "--port", p.c_str(), "--options",
                      options.c_str(), static_cast<char*>(nullptr));
            else
                execl(QUILL_GDBSERVER_PROGRAM, QUILL_GDBSERVER_PROGRAM, "--port", p.c_str(), "--options",
                      options.c_str(), "--root", root.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool Alive() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

std::string Framed(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02x", sum & 0xFF);
    return "$" + body + "#" + cs;
}

// Reads until a whole reply packet (or a lone ack when `ackOnly`) has arrived.
std::string Receive(int s, bool ackOnly = false) {
    std::string got;
    char c;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::recv(s, &c, 1, 0);
        if (n <= 0) break;
        got += c;
        if (ackOnly && (c == '+' || c == '-')) break;
        auto hash = got.find('#');
        if (hash != std::string::npos && got.size() == hash + 3) break;
    }
    return got;
}

// The reply body to a packet sent whole.
std::string Ask(int s, const std::string& body) {
    std::string packet = Framed(body);
    ::send(s, packet.data(), packet.size(), MSG_NOSIGNAL);
    std::string r = Receive(s);
    auto dollar = r.find('$'), hash = r.find('#');
    if (dollar == std::string::npos || hash == std::string::npos) return "<" + r + ">";
    return r.substr(dollar + 1, hash - dollar - 1);
}

const char kOptions[] = "-O32768 -Q0\"STM32F10x_512.FLM\" -J01 -L008000000 -N000040000 -M000000000";

TEST(QuillGdbServer, MalformedPacketsGetErrorsAndTheServerGoesOn) {
    setenv("QUILLON_NO_SYSFS", "1", 1);
    ProbeInstrument instrument;
    int port = FreePort();
    ServerProcess server(instrument.portsDir(), port, kOptions);
    int s = Connect(port);
    ASSERT_GE(s, 0);

    // A damaged checksum is refused with '-' and not acted upon.
    std::string bad = "$m8000000,4#00";
    ::send(s, bad.data(), bad.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Receive(s, true), "-");
    struct Case {
        const char* packet;
        const char* reply;
    };
    const Case cases[] = {
        {"?", "S05"},
        {"m8000000,4", "00c00020"},
        {"mzz,4", "E01"},
        {"m8000000", "E01"},
        {"m8000000,ffffffffff", "E01"},
        {"M20000000,2:zz", "E01"},
        {"M20000000,4:01020304", "OK"},
        {"m20000000,4", "01020304"},
        {"X20000000,2:}\x03}\x04", "OK"},
        {"m20000000,2", "2324"},
        {"X20000000,3:ab", "E01"},
        {"pzz", "E01"},
        {"p99", "E01"},
        {"p19", "00000001"},
        {"p10", "E01"},
        {"P0=1234", "E01"},
        {"P0=78563412", "OK"},
        {"p0", "78563412"},
        {"Z0,zz,2", "E01"},
        {"Z7,8000000,2", ""},
        {"qUnknownThing", ""},
        {"vCont?", "vCont;c;C;s;S"},
        {"vFlashWrite:zz", "E01"},
        {"qXfer:features:read:target.xml:zz", "E01"},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask(s, c.packet), c.reply) << c.packet;
    std::string features = Ask(s, "qSupported:multiprocess+;swbreak+");
    EXPECT_NE(features.find("PacketSize="), std::string::npos);
    EXPECT_NE(features.find("qXfer:features:read+"), std::string::npos);
    EXPECT_NE(features.find("qXfer:memory-map:read+"), std::string::npos);
    EXPECT_NE(features.find("vContSupported+"), std::string::npos);
    std::string map = Ask(s, "qXfer:memory-map:read::0,fff");
    EXPECT_NE(
        map.find("<memory type=\"flash\" start=\"0x8000000\" length=\"0x40000\"><property name=\"blocksize\">0x800"),
        std::string::npos)
        << map;
    std::string xml = Ask(s, "qXfer:features:read:target.xml:0,fff");
    EXPECT_NE(xml.find("org.gnu.gdb.arm.m-profile"), std::string::npos);
    // A step answers with a stop (the stand-in image's branch to itself stays put).
    EXPECT_EQ(Ask(s, "s"), "S05");
    EXPECT_EQ(Ask(s, "pf"), "08000008");
    // Garbage between packets is skipped.
    std::string noise = "xyz+";
    ::send(s, noise.data(), noise.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Ask(s, "?"), "S05");
    EXPECT_EQ(Ask(s, "D"), "OK");
    ::close(s);

    // The next debugger is served after the first has gone.
    s = Connect(port);
    ASSERT_GE(s, 0);
    EXPECT_EQ(Ask(s, "m8000000,4"), "00c00020");
    // A go stopped by the interrupt byte from another thread of the server.
    std::string go = Framed("c");
    ::send(s, go.data(), go.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Receive(s, true), "+");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::send(s, "\x03", 1, MSG_NOSIGNAL);
    std::string stop = Receive(s);
    EXPECT_NE(stop.find("$S02#"), std::string::npos) << stop;
    EXPECT_EQ(Ask(s, "pf"), "08000008");  // the loop of the stand-in image
    ::send(s, "$k#6b", 5, MSG_NOSIGNAL);
    ::close(s);
    EXPECT_TRUE(server.Alive());
}

#ifdef QUILLON_GDB_TARGET_ELF
TEST(QuillGdbServer, GdbMultiarchLoadsBreaksStepsAndPrints) {
    if (::system("gdb-multiarch --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "gdb-multiarch is not installed";
    setenv("QUILLON_NO_SYSFS", "1", 1);
    namespace fs = std::filesystem;
    // With our own flash algorithm gdb loads the program through it; without, it is there from the start.
    fs::path algorithm = fs::path(QUILLON_BUILD_DIR) / "firmware" / "flashalgo" / "QUILLON_TEST.FLM";
    bool load = fs::exists(algorithm);
    auto config = ProbeInstrument::DefaultConfig();
    std::string error;
    if (load) config.flashImage.clear();
    else ASSERT_TRUE(quillon::sim::LoadFlashImage(QUILLON_GDB_TARGET_ELF, config.flashImage, error)) << error;
    ProbeInstrument instrument(config);
    fs::path root = instrument.portsDir() / "Keil";
    fs::create_directories(root / "ARM" / "Flash");
    if (load) fs::copy_file(algorithm, root / "ARM" / "Flash" / "QUILLON_TEST.FLM");
    int port = FreePort();
    ServerProcess server(
        instrument.portsDir(), port,
        "-O32768 -F15 -AB20000000 -AS2000 -Q0\"QUILLON_TEST.FLM\" -J01 -L008000000 -N000040000 -M000000000",
        root.string());
    int probe = Connect(port);  // ready once it accepts; this first visitor leaves at once
    ASSERT_GE(probe, 0);
    ::send(probe, "$D#44", 5, MSG_NOSIGNAL);
    Receive(probe);
    ::close(probe);

    auto script = instrument.portsDir() / "session.gdb";
    std::ofstream(script) << "set pagination off\n"
                             "set confirm off\n"
                             "file " QUILLON_GDB_TARGET_ELF
                             "\n"
                             "target extended-remote 127.0.0.1:"
                          << port << "\n"
                          << (load ? "load\n" : "")
                          << "monitor reset halt\n"
                             "break main\n"
                             "continue\n"
                             "next\n"
                             "next\n"
                             "print counter\n"
                             "info registers\n"
                             "x/4xw &pattern\n"
                             "continue\n"
                             "print counter\n"
                             "monitor reset halt\n"
                             "maint flush register-cache\n"
                             "info symbol $pc\n"
                             "detach\n";
    auto r = quillon::platform::RunProcess({"gdb-multiarch", "--batch", "-nx", "-x", script.string()}, 60000);
    ASSERT_TRUE(r.started);
    const std::string& out = r.output;
    if (load) {
        EXPECT_NE(out.find("Transfer rate"), std::string::npos) << out;
        std::vector<std::uint8_t> expected;
        ASSERT_TRUE(quillon::sim::LoadFlashImage(QUILLON_GDB_TARGET_ELF, expected, error)) << error;
        EXPECT_EQ(instrument.target().FlashSnapshot(), expected);
    }
    EXPECT_NE(out.find("Breakpoint 1, main ()"), std::string::npos) << out;
    EXPECT_NE(out.find("$1 = 1"), std::string::npos) << out;
    EXPECT_NE(out.find("pc             0x8"), std::string::npos) << out;
    // The first pass of the loop has flipped a bit in pattern[1].
    EXPECT_NE(out.find("0x11111111\t0x22222322\t0x33333333\t0x44444444"), std::string::npos) << out;
    // Round the loop once more to the breakpoint.
    auto second = out.find("Breakpoint 1, main ()", out.find("Breakpoint 1, main ()") + 1);
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("$2 = ", second), std::string::npos) << out;
    EXPECT_NE(out.find("Reset_Handler in section .text"), std::string::npos) << out;
    EXPECT_NE(out.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << out;
    EXPECT_TRUE(server.Alive());
}
#endif

}  // namespace
