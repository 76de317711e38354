// The kernel's termios2 interface, which takes any baud rate (BOTHER). Its
// header clashes with the C library's <termios.h>, so it has this file to
// itself.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>

#include "serial/ttysettings.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zarnel {

namespace {

// Unix 98 pseudo-terminal slaves use majors 136..143.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned int major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

tcflag_t SizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t ParityFlags(TtySettings::Parity parity) {
    switch (parity) {
        case TtySettings::Parity::Odd:
            return PARENB | PARODD;
        case TtySettings::Parity::Even:
            return PARENB;
        case TtySettings::Parity::Mark:
            return PARENB | PARODD | CMSPAR;
        case TtySettings::Parity::Space:
            return PARENB | CMSPAR;
        case TtySettings::Parity::None:
            break;
    }
    return 0;
}

constexpr tcflag_t kCheckedFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

}  // namespace

int ApplyTtySettings(int fd, const TtySettings& tty) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return errno;
    }
    // Raw bytes in both directions: no translation, no echo, no signals,
    // no software flow control, no parity marking.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | kCheckedFlags | HUPCL);
    t.c_cflag |= CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT) | SizeFlag(tty.dataBits) |
                 ParityFlags(tty.parity);
    if (tty.twoStopBits) {
        t.c_cflag |= CSTOPB;
    }
    if (tty.rtsCtsFlow) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_ispeed = tty.baudRate;
    t.c_ospeed = tty.baudRate;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &t) != 0) {
        return errno;
    }

    if (IsPseudoTerminal(fd)) {
        return 0;
    }
    struct termios2 actual {};
    if (::ioctl(fd, TCGETS2, &actual) != 0) {
        return errno;
    }
    if ((actual.c_cflag & kCheckedFlags) != (t.c_cflag & kCheckedFlags)) {
        return EINVAL;
    }
    // A UART divides its clock: the rate it reaches may be off by a little
    // (receivers tolerate a few percent), but not by more.
    const long requested = static_cast<long>(tty.baudRate);
    const long reached = static_cast<long>(actual.c_ospeed);
    if (std::labs(reached - requested) * 100 > requested * 3) {
        return EINVAL;
    }
    return 0;
}

}  // namespace zarnel
