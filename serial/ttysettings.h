#pragma once

#include <cstdint>

#include "serial/lineparams.h"

namespace zarnel {

// What the kernel's terminal interface is asked for: the part of the line
// parameters that the driver itself applies.
struct TtySettings {
    enum class Parity { None, Odd, Even, Mark, Space };

    std::uint32_t baudRate = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    bool twoStopBits = false;  // also 1.5 stop bits with 5 data bits
    bool rtsCtsFlow = false;   // RTS handshake with CTS output flow

    friend bool operator==(const TtySettings&, const TtySettings&) = default;
};

// Converts the parameter block; returns 0 or EINVAL for a combination no
// serial driver can take (an unknown parity or stop-bit code, a data size
// outside 5..8, 1.5 stop bits with more than 5 data bits, a zero rate).
[[nodiscard]] int ToTtySettings(const LineParams& params, TtySettings& tty);

// Applies the settings to an open terminal in one call (any rate, raw
// mode, receiver on, modem control lines ignored for opening, no software
// flow control) and reads them back: a driver that silently dropped one is
// refused with EINVAL. A pseudo-terminal, which forces 8 data bits and no
// parity by design, is exempt from the check. Returns 0 or an errno value.
[[nodiscard]] int ApplyTtySettings(int fd, const TtySettings& tty);

}  // namespace zarnel
