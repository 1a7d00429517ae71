#include "simulator/arm/board_console.h"

#include <cerrno>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace quillon::sim {

BoardConsole::BoardConsole(std::shared_ptr<ArmBoard> board, Print print)
    : board_(std::move(board)), print_(std::move(print)) {}

BoardConsole::~BoardConsole() { Stop(); }

void BoardConsole::Command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, extra;
    in >> verb;
    if (verb.empty()) return;
    if (verb == "help") {
        print_("commands: key N (press and release key N, 0..3), press N, release N, status, help");
        return;
    }
    if (verb == "status") {
        std::string keys;
        for (int k = 0; k < ArmBoard::kKeys; ++k)
            if (board_->KeyPressed(k)) keys += " " + std::to_string(k);
        print_("waveform memory: " + DescribeWaveTable(board_->WaveMemory()) + "; clock setting " +
               std::to_string(board_->ClockSetting()) + "; GPIOA outputs " + DescribePortA(board_->PortAOutputs()) +
               "; keys held:" + (keys.empty() ? std::string(" none") : keys));
        return;
    }
    int key = -1;
    if (verb == "key" || verb == "press" || verb == "release") {
        std::string number;
        in >> number;
        if (number.size() == 1 && number[0] >= '0' && number[0] < char('0' + ArmBoard::kKeys)) key = number[0] - '0';
        if (key < 0 || (in >> extra)) {
            print_("key numbers are 0 to 3: " + line);
            return;
        }
    } else {
        print_("unknown command (try help): " + line);
        return;
    }
    const std::string name = "key " + std::to_string(key);
    if (verb == "release") {
        board_->SetKey(key, false);
        print_(name + " released");
        return;
    }
    board_->SetKey(key, true);
    if (verb == "press") {
        print_(name + " held down");
        return;
    }
    // A click lasts until the firmware has read the pressed key often enough to debounce it.
    auto deadline = std::chrono::steady_clock::now() + kLongestClick;
    while (board_->KeySamples() < kClickSamples && std::chrono::steady_clock::now() < deadline && !stop_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    board_->SetKey(key, false);
    print_(name + " pressed and released");
}

void BoardConsole::Start(int inputFd, std::chrono::milliseconds interval) {
    Stop();
    stop_ = false;
    watcher_ = std::thread([this, interval] { Watch(interval); });
    if (inputFd >= 0) reader_ = std::thread([this, inputFd] { Read(inputFd); });
}

void BoardConsole::Stop() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (reader_.joinable()) reader_.join();
}

void BoardConsole::Watch(std::chrono::milliseconds interval) {
    while (!stop_) {
        for (const auto& line : board_->Report()) print_(line);
        std::this_thread::sleep_for(interval);
    }
}

void BoardConsole::Read(int fd) {
    std::string pending;
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return;  // end of input: the box is watched on
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno != EIO) return;
            // A background job's terminal refuses reads: try again later, it may come to the front.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Command(line);
        }
    }
}

}  // namespace quillon::sim
