#include "testing/pty_peer.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "platform/clock.h"

namespace quillon::testing {

PtyPeer::PtyPeer(const std::filesystem::path& portsDir, const std::string& description, int firstNumber) {
    auto line = platform::PseudoTerminal::Open();
    if (!line) throw std::runtime_error("no pseudo-terminal");
    line_ = std::move(*line);
    devicePath_ = line_.slavePath();
    auto reg = platform::PortRegistration::Register(portsDir, description, devicePath_, firstNumber);
    if (!reg) throw std::runtime_error("cannot register port");
    registration_ = std::move(*reg);
}

PtyPeer::~PtyPeer() { Unplug(); }

void PtyPeer::Unplug() {
    registration_.Remove();
    line_.Close();
}

std::vector<std::uint8_t> PtyPeer::Read(std::size_t n, int timeoutMs) {
    std::vector<std::uint8_t> out;
    platform::Deadline deadline(timeoutMs);
    while (out.size() < n && line_.master() >= 0) {
        pollfd p{line_.master(), POLLIN, 0};
        if (::poll(&p, 1, deadline.RemainingMs()) <= 0) break;
        std::uint8_t buf[4096];
        ssize_t r = ::read(line_.master(), buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) out.insert(out.end(), buf, buf + r);
        else if (r < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return out;
}

std::vector<std::uint8_t> PtyPeer::ReadFrame(int timeoutMs) {
    auto head = Read(1, timeoutMs);
    if (head.empty() || head[0] < 1) return head;
    auto rest = Read(head[0] - 1u, timeoutMs);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

std::vector<std::uint8_t> PtyPeer::Drain(int timeoutMs) { return Read(1 << 20, timeoutMs); }

void PtyPeer::Write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(line_.master(), bytes.data() + done, bytes.size() - done);
        if (w > 0) done += static_cast<std::size_t>(w);
        else if (w < 0 && (errno == EAGAIN || errno == EINTR)) platform::SleepMs(1);
        else throw std::runtime_error("pty write failed");
    }
}

void PtyPeer::Reply(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> packet{static_cast<std::uint8_t>(body.size() + 2), type};
    packet.insert(packet.end(), body.begin(), body.end());
    Write(packet);
}

}  // namespace quillon::testing
