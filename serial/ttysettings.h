#pragma once

#include <array>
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

// Returned instead of an errno value when the driver took the settings but
// runs the line at a rate too far from the one asked for (or, where only
// the standard rates can be set, when the rate is not one of them); the
// rate reached is then given beside it (0: none could be set).
inline constexpr int kRateNotReached = -1;

// Whether a UART that divides its clock came close enough to the rate asked
// for: receivers tolerate a few percent in total, so each end may be off by
// at most 2%. Returns 0 or kRateNotReached.
[[nodiscard]] int CheckReachedRate(std::uint32_t requested, std::uint32_t reached);

// Applies the settings to an open terminal in one call (any rate, raw
// mode, receiver on, modem control lines ignored for opening, no software
// flow control) and reads them back: a driver that silently dropped one is
// refused with EINVAL, a rate it rounded too far with kRateNotReached and
// the rate in reachedRate. A pseudo-terminal, which forces 8 data bits and
// no parity by design, is exempt from the check. Returns 0, an errno value
// or kRateNotReached.
[[nodiscard]] int ApplyTtySettings(int fd, const TtySettings& tty, std::uint32_t& reachedRate);

// A terminal's settings exactly as the kernel kept them (rate, flags,
// control characters), so that a port can be given back as it was found.
// The bytes are the back end's own structure, which only it reads.
struct SavedTty {
    alignas(8) std::array<unsigned char, 64> bytes{};
    bool valid = false;
};

// Copies the terminal's settings into saved (valid on success); returns 0
// or an errno value (ENOTTY: not a terminal).
[[nodiscard]] int SaveTtySettings(int fd, SavedTty& saved);
// Puts back what SaveTtySettings copied, at once; returns 0, an errno
// value, or EINVAL when nothing valid was saved.
[[nodiscard]] int RestoreTtySettings(int fd, const SavedTty& saved);

}  // namespace zarnel
