#include "platform/serial.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"

namespace quillon::platform {

// Declared in serial_rate.cpp, which cannot share <termios.h>.
bool SetCustomLineRate(int fd, unsigned rate);

namespace {
// The USB device receives this word in place of a real line rate.
constexpr unsigned kLineRateWord = 0x12345678;

// Waits until fd is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, deadline.RemainingMs());
        if (r > 0) {
            if (p.revents & (POLLERR | POLLNVAL)) return false;
            if (p.revents & events) return true;
            if (p.revents & POLLHUP) return false;
            continue;
        }
        if (r == 0) return false;
        if (errno != EINTR) return false;
        if (deadline.Expired()) return false;
    }
}
}  // namespace

bool MakeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path) {
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!::isatty(fd)) {
        ::close(fd);
        return false;
    }
    // No sharing: a second open of the device fails while we hold it.
    // (root may still open it; that is the kernel's rule, not ours.)
    ::ioctl(fd, TIOCEXCL);
    if (!MakeRaw(fd)) {
        ::close(fd);
        return false;
    }
    if (!SetCustomLineRate(fd, kLineRateWord)) {
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfsetspeed(&t, B115200);
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    // A frame written just before closing (a restart command) must still
    // reach the device: give the output queue a moment to empty, then drop
    // only what came in.
    Deadline drain(100);
    int pending = 0;
    while (::ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0 && !drain.Expired()) SleepMs(1);
    ::tcflush(fd_, TCIFLUSH);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

int SerialPort::Write(const std::uint8_t* data, std::size_t count, int timeoutMs) {
    if (fd_ < 0) return -1;
    Deadline deadline(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!WaitReady(fd_, POLLOUT, deadline)) return -1;
    }
    return static_cast<int>(count);
}

int SerialPort::Read(std::uint8_t* data, std::size_t count, int timeoutMs) {
    if (fd_ < 0) return -1;
    Deadline deadline(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return -1;  // the device went away
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!WaitReady(fd_, POLLIN, deadline)) return -1;
    }
    return static_cast<int>(count);
}

void SleepMs(int ms) {
    if (ms > 0) {
        timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
    }
}

}  // namespace quillon::platform
