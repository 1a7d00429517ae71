// The line-rate word travels to the USB device through termios2, whose
// header cannot live beside <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quillon::platform {

bool SetCustomLineRate(int fd, unsigned rate) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace quillon::platform
