#pragma once
// quillon-sim's window onto the box's pin hardware: it prints what the
// firmware has settled on (waveform table, clock setting, port A's lines) and
// takes key commands, one a line:
//   key N       press key N (0..3) and let go once the firmware has seen it
//   press N     hold key N down
//   release N   let key N go
//   status      what the waveform memory, the clock select and port A hold now
//   help        these commands
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "simulator/arm/board.h"

namespace quillon::sim {

class BoardConsole {
public:
    using Print = std::function<void(const std::string&)>;  // one line, without its end
    BoardConsole(std::shared_ptr<ArmBoard> board, Print print);
    ~BoardConsole();
    BoardConsole(const BoardConsole&) = delete;
    BoardConsole& operator=(const BoardConsole&) = delete;

    // Runs one command line and prints its answer.
    void Command(const std::string& line);

    // From now on prints what settles, looking every interval, and runs the
    // command lines read from inputFd (-1: none) until Stop. Input at its end
    // is no reason to stop watching.
    void Start(int inputFd, std::chrono::milliseconds interval = std::chrono::milliseconds(50));
    void Stop();

    // Port reads the firmware makes before a "key" click lets go, and the
    // longest a click waits for them (a halted core reads nothing).
    static constexpr std::uint64_t kClickSamples = 1000;
    static constexpr std::chrono::milliseconds kLongestClick{500};

private:
    void Watch(std::chrono::milliseconds interval);
    void Read(int fd);

    std::shared_ptr<ArmBoard> board_;
    Print print_;
    std::atomic<bool> stop_{false};
    std::thread watcher_, reader_;
};

}  // namespace quillon::sim
