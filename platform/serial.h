#pragma once
// A serial device opened exclusively in raw mode. Reads and writes move
// exactly the requested number of bytes or fail at their time limit; waiting
// is done in poll(), never in a spin.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::platform {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device for reading and writing, exclusively, raw 8N1, and
    // discards whatever was pending on it. False when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The count on success, -1 on failure or when the limit expires first.
    int Write(const std::uint8_t* data, std::size_t count, int timeoutMs);
    // Exactly `count` bytes, or -1 on failure or when the limit expires first.
    int Read(std::uint8_t* data, std::size_t count, int timeoutMs);

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Puts an open terminal file descriptor into raw mode (8N1, no echo, no
// translation). Used for both ends of a pseudo-terminal.
bool MakeRaw(int fd);

}  // namespace quillon::platform
