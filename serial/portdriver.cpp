#include "serial/portdriver.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace zarnel {

int PortDriver::ApplyTty(int fd, const TtySettings& tty) {
    return ApplyTtySettings(fd, tty);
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

PortDriver& PortDriver::System() {
    static PortDriver driver;
    return driver;
}

}  // namespace zarnel
