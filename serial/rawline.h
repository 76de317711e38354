#pragma once

// What the two termios back ends share: the raw line, the character size,
// the parity and the check that a pseudo-terminal is not held to the
// read-back. The kernel's termios2 header and the C library's <termios.h>
// cannot be included together, so this header includes neither: each back
// end includes its own first, and both give the same flag names and values.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "serial/ttysettings.h"

namespace zarnel::rawline {

// Unix 98 pseudo-terminal slaves use majors 136..143.
inline bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned int major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

inline tcflag_t SizeFlag(int dataBits) {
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

inline tcflag_t ParityFlags(TtySettings::Parity parity) {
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

// The control flags a real UART must take as asked.
constexpr tcflag_t kCheckedFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

// Raw bytes in both directions: no translation, no echo, no signals, no
// software flow control, no parity marking; the frame and hardware flow
// from tty. The rate is the back end's own business.
template <typename Termios>
void MakeRaw(Termios& t, const TtySettings& tty) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(kCheckedFlags | HUPCL);
    t.c_cflag |= CLOCAL | CREAD | SizeFlag(tty.dataBits) | ParityFlags(tty.parity);
    if (tty.twoStopBits) {
        t.c_cflag |= CSTOPB;
    }
    if (tty.rtsCtsFlow) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace zarnel::rawline
