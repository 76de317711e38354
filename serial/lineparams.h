#pragma once

#include <cstdint>

namespace zarnel {

// The serial line parameter block: the fields and flag-word layout of the
// classic 28-byte device control block, so that the settings map onto it
// exactly as they always have. The port layer turns it into the kernel's
// terminal settings.
struct LineParams {
    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    std::uint32_t flags = 0;
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;

    static constexpr std::uint32_t kSize = 28;

    // The flag word, bit by bit.
    enum Flag : std::uint32_t {
        kBinary = 1u << 0,
        kParity = 1u << 1,
        kOutxCtsFlow = 1u << 2,
        kOutxDsrFlow = 1u << 3,
        kDtrControlShift = 4,  // two bits
        kDsrSensitivity = 1u << 6,
        kTXContinueOnXoff = 1u << 7,
        kOutX = 1u << 8,
        kInX = 1u << 9,
        kErrorChar = 1u << 10,
        kNull = 1u << 11,
        kRtsControlShift = 12,  // two bits
        kAbortOnError = 1u << 14,
    };

    bool fBinary() const { return (flags & kBinary) != 0; }
    bool fParity() const { return (flags & kParity) != 0; }
    bool fOutxCtsFlow() const { return (flags & kOutxCtsFlow) != 0; }
    bool fOutxDsrFlow() const { return (flags & kOutxDsrFlow) != 0; }
    unsigned fDtrControl() const { return (flags >> kDtrControlShift) & 3u; }
    bool fDsrSensitivity() const { return (flags & kDsrSensitivity) != 0; }
    unsigned fRtsControl() const { return (flags >> kRtsControlShift) & 3u; }

    friend bool operator==(const LineParams&, const LineParams&) = default;
};

// Parity codes.
inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;

// Stop-bit codes.
inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t ONE5STOPBITS = 1;
inline constexpr std::uint8_t TWOSTOPBITS = 2;

// Line control values of fDtrControl and fRtsControl.
inline constexpr unsigned DTR_CONTROL_DISABLE = 0;
inline constexpr unsigned DTR_CONTROL_ENABLE = 1;
inline constexpr unsigned DTR_CONTROL_HANDSHAKE = 2;
inline constexpr unsigned RTS_CONTROL_DISABLE = 0;
inline constexpr unsigned RTS_CONTROL_ENABLE = 1;
inline constexpr unsigned RTS_CONTROL_HANDSHAKE = 2;
inline constexpr unsigned RTS_CONTROL_TOGGLE = 3;

// Time-outs in milliseconds, with the classic meaning: a read of n bytes
// waits at most n * multiplier + constant.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

}  // namespace zarnel
