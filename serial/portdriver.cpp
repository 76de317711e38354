#include "serial/portdriver.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

static_assert(sizeof(serial_rs485) == sizeof(Rs485Settings::raw));

int PortDriver::Rs485(int fd, Rs485Settings& settings) {
    struct serial_rs485 rs485 {};
    if (::ioctl(fd, TIOCGRS485, &rs485) != 0) {
        return errno;
    }
    std::memcpy(settings.raw.data(), &rs485, sizeof rs485);
    return 0;
}

int PortDriver::PutRs485(int fd, const Rs485Settings& settings) {
    struct serial_rs485 rs485 {};
    std::memcpy(&rs485, settings.raw.data(), sizeof rs485);
    return ::ioctl(fd, TIOCSRS485, &rs485) == 0 ? 0 : errno;
}

int PortDriver::OutputLeft(int fd, int& bytes) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
        return errno;
    }
    bytes = std::max(queued, 0);
    // The queue is empty before the last byte has left the shift register;
    // a UART tells when it has. Other devices (USB adapters, pseudo-
    // terminals) do not, and their queue is all there is to know.
    unsigned int lsr = 0;
    if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) == 0) {
        ++bytes;
    }
    return 0;
}

int PortDriver::DiscardOutput(int fd) {
    return ::tcflush(fd, TCOFLUSH) == 0 ? 0 : errno;
}

int PortDriver::SetBreak(int fd, bool on) {
    // tcsendbreak would hold the caller for the whole break (in tenths of a
    // second on Linux); the caller times it instead.
    return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno;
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
