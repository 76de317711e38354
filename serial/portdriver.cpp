#include "serial/portdriver.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <ctime>

namespace zarnel {

int PortDriver::ApplyTty(int fd, const TtySettings& tty, std::uint32_t& reachedRate) {
    return ApplyTtySettings(fd, tty, reachedRate);
}

int PortDriver::ModemLines(int fd, int& lines) {
    return ::ioctl(fd, TIOCMGET, &lines) == 0 ? 0 : errno;
}

int PortDriver::SetModemLines(int fd, int bits, bool on) {
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

int PortDriver::SetRs485(int fd, bool rtsOnSend) {
    struct serial_rs485 rs485 {};
    if (rtsOnSend) {
        rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    }
    return ::ioctl(fd, TIOCSRS485, &rs485) == 0 ? 0 : errno;
}

int PortDriver::Drain(int fd) {
    while (::tcdrain(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int PortDriver::SendBreak(int fd, int durationMs) {
    // tcsendbreak rounds to tenths of a second on Linux; the break is timed
    // here instead.
    if (::ioctl(fd, TIOCSBRK) != 0) {
        return errno;
    }
    timespec left{durationMs / 1000, static_cast<long>(durationMs % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return ::ioctl(fd, TIOCCBRK) == 0 ? 0 : errno;
}

int PortDriver::ErrorCounts(int fd, LineErrorCounts& counts) {
    serial_icounter_struct icount{};
    if (::ioctl(fd, TIOCGICOUNT, &icount) != 0) {
        return errno;
    }
    counts.frame = static_cast<std::uint32_t>(icount.frame);
    counts.parity = static_cast<std::uint32_t>(icount.parity);
    counts.overrun = static_cast<std::uint32_t>(icount.overrun);
    counts.bufferOverrun = static_cast<std::uint32_t>(icount.buf_overrun);
    counts.breaks = static_cast<std::uint32_t>(icount.brk);
    return 0;
}

PortDriver& PortDriver::System() {
    static PortDriver driver;
    return driver;
}

}  // namespace zarnel
