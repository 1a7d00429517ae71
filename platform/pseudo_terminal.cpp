/*
 * Opens a pseudo-terminal pair whose master is non-blocking and whose slave, passed through
 * MakeRaw, is held open by the same object along with its path name; the object owns both
 * descriptors and closes each once.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "platform/serial.h"

namespace quillon::platform {

std::optional<PseudoTerminal> PseudoTerminal::Open() {
    PseudoTerminal line;
    line.master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Every early return destroys line, whose Close releases whichever descriptors were already
    // opened.
    if (line.master_ < 0) return std::nullopt;
    char name[128];
    if (::grantpt(line.master_) != 0 || ::unlockpt(line.master_) != 0 ||
        ::ptsname_r(line.master_, name, sizeof name) != 0)
        return std::nullopt;
    line.slavePath_ = name;
    line.slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.slave_ < 0 || !MakeRaw(line.slave_)) return std::nullopt;
    int flags = ::fcntl(line.master_, F_GETFL);
    if (flags < 0 || ::fcntl(line.master_, F_SETFL, flags | O_NONBLOCK) != 0) return std::nullopt;
    return line;
}

PseudoTerminal::~PseudoTerminal() { Close(); }

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      slavePath_(std::move(other.slavePath_)) {}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
    if (this != &other) {
        Close();
        master_ = std::exchange(other.master_, -1);
        slave_ = std::exchange(other.slave_, -1);
        slavePath_ = std::move(other.slavePath_);
    }
    return *this;
}

void PseudoTerminal::Close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // Marking both closed makes a second Close, or the destructor after one, do nothing.
    slave_ = master_ = -1;
    slavePath_.clear();
}

}  // namespace quillon::platform
