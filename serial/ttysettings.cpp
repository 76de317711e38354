/*
 * Checks and translates line parameters into the terminal settings, and judges whether a reached
 * rate is close enough. Both functions work on their arguments alone and make no system call.
 */
#include "serial/ttysettings.h"

#include <cerrno>

namespace zarnel {

// Subtracting the smaller from the larger avoids unsigned wrap, and 64 bits hold the products. For
// 115200 requested, 117000 is off by 1800, and 180000 is within 230400, so it passes; 118000 gives
// 280000 and is refused.
int CheckReachedRate(std::uint32_t requested, std::uint32_t reached) {
    const std::uint64_t difference =
        requested > reached ? requested - reached : reached - requested;
    return difference * 100 > std::uint64_t{requested} * 2 ? kRateNotReached : 0;
}

// Fields are filled in as they are checked, so after EINVAL tty may be partly changed; use it only
// when 0 is returned.
int ToTtySettings(const LineParams& params, TtySettings& tty) {
    if (params.BaudRate == 0 || params.ByteSize < 5 || params.ByteSize > 8) {
        return EINVAL;
    }
    tty.baudRate = params.BaudRate;
    tty.dataBits = params.ByteSize;
    switch (params.Parity) {
        case NOPARITY:
            tty.parity = TtySettings::Parity::None;
            break;
        case ODDPARITY:
            tty.parity = TtySettings::Parity::Odd;
            break;
        case EVENPARITY:
            tty.parity = TtySettings::Parity::Even;
            break;
        case MARKPARITY:
            tty.parity = TtySettings::Parity::Mark;
            break;
        case SPACEPARITY:
            tty.parity = TtySettings::Parity::Space;
            break;
        default:
            return EINVAL;
    }
    switch (params.StopBits) {
        case ONESTOPBIT:
            tty.twoStopBits = false;
            break;
        case TWOSTOPBITS:
            tty.twoStopBits = true;
            break;
        case ONE5STOPBITS:
            // UARTs send 1.5 stop bits when asked for two with 5 data bits;
            // with more data bits no driver offers it.
            if (params.ByteSize != 5) {
                return EINVAL;
            }
            tty.twoStopBits = true;
            break;
        default:
            return EINVAL;
    }
    tty.rtsCtsFlow = params.fRtsControl() == RTS_CONTROL_HANDSHAKE;
    return 0;
}

}  // namespace zarnel
