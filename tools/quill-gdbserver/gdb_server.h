#pragma once
// A GDB remote-protocol server that plays the IDE towards the debug driver:
// every request of the debugger becomes the driver calls the IDE would make.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/idehost/ide_host.h"

namespace quillon::gdbserver {

// A flash region of the memory map: the device range of one algorithm slot.
struct FlashRegion {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t blockSize;
};

// The memory map gdb asks for: flash where the algorithms program, RAM elsewhere.
std::string MemoryMapXml(const std::vector<FlashRegion>& flash);
// The Cortex-M target description.
std::string TargetXml();

// Packet framing: "$data#cc".
std::string Frame(const std::string& data);
std::string ToHex(const std::uint8_t* data, std::size_t n);
bool FromHex(const std::string& hex, std::vector<std::uint8_t>& out);

class Server {
public:
    struct Config {
        std::string options;  // the option string handed to the driver at initialise
        std::vector<FlashRegion> flash;
    };
    Server(idehost::IdeHost& host, Config config) : host_(host), config_(std::move(config)) {}

    // Serves one debugger on a connected socket until it detaches, kills or hangs up.
    void Serve(int fd);

private:
    // The reply to one packet; `close` set when the connection ends after it.
    std::string Handle(const std::string& packet, bool& close);
    std::string Query(const std::string& packet);
    std::string Resume(bool step, const std::string& address);
    std::string Monitor(const std::string& command);
    std::string ReadRegisters();
    std::string Xfer(const std::string& document, const std::string& range);
    std::string FlashDone();
    void HaltAsyncGo();
    void Send(const std::string& data);
    void Reader();

    idehost::IdeHost& host_;
    Config config_;
    int fd_ = -1;
    std::mutex sendLock_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> hungUp_{false};
    bool sessionOpen_ = false;

    // Packets the reader took off the socket, handled in order on the serving thread.
    std::mutex queueLock_;
    std::vector<std::string> queue_;
    std::atomic<bool> queued_{false};

    // vFlashWrite data, handed to the driver's download at vFlashDone.
    std::vector<idehost::DownloadRange> flashWrites_;
};

}  // namespace quillon::gdbserver
