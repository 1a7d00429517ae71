// quillon-sim with the waveform generator firmware: what a person at its
// terminal sees, and keys typed at it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/pty_peer.h"

namespace {

class SimProgram {
public:
    explicit SimProgram(const std::filesystem::path& portsDir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(QUILLON_SIM_PROGRAM, QUILLON_SIM_PROGRAM, "--ports-dir", portsDir.c_str(), "--arm-image",
                    DEMO_WAVEGEN_ELF, nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~SimProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    void Type(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size()));
    }

    // Reads lines until one equals `wanted`; false at the end of output or after a minute.
    bool WaitForLine(const std::string& wanted) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                seen_ += line + "\n";
                if (line == wanted) return true;
            }
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending_.append(buffer, std::size_t(n));
        }
        return false;
    }
    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string pending_, seen_;
};

TEST(QuillonSimWithFirmware, ShowsTheTablesAndTakesKeys) {
    quillon::testing::TempDir dir;
    SimProgram sim(dir.path());
    const char* expected[][2] = {
        {nullptr, "quillon-sim: waveform memory: sine table"},
        {nullptr, "quillon-sim: clock setting 0"},
        {"key 2", "quillon-sim: waveform memory: triangle table"},
        {"key 3", "quillon-sim: clock setting 1"},
        {"key 1", "quillon-sim: waveform memory: square table"},
        {"status",
         "quillon-sim: waveform memory: square table; clock setting 1; "
         "GPIOA outputs 0x0064: PA2 PA5 PA6; keys held: none"},
    };
    for (const auto& step : expected) {
        if (step[0]) sim.Type(step[0]);
        ASSERT_TRUE(sim.WaitForLine(step[1])) << "waiting for: " << step[1] << "\nseen:\n" << sim.seen();
    }
}

}  // namespace
