#pragma once

#include <array>
#include <cstdint>

#include "core/linestate.h"
#include "serial/ttysettings.h"

namespace zarnel {

// The driver's RS-485 settings kept whole (the kernel's struct
// serial_rs485), so that they can be put back exactly as found.
struct Rs485Settings {
    std::array<std::uint32_t, 8> raw{};
};

// The kernel calls behind the port that a pseudo-terminal cannot show:
// the driver's acceptance of line settings, the modem control lines, the
// output still on its way and breaks. Tests replace it to hold CTS low, to
// refuse a setting, to count line errors or to keep output from leaving;
// everything else (open, poll, read, write) the port does itself. No call
// waits for the line.
// Each call returns 0 or an errno value; a device without modem lines or
// counters (a pseudo-terminal) answers ENOTTY or EINVAL.
class PortDriver {
  public:
    PortDriver() = default;
    PortDriver(const PortDriver&) = delete;
    PortDriver& operator=(const PortDriver&) = delete;
    virtual ~PortDriver() = default;

    // See ApplyTtySettings: may also return kRateNotReached.
    virtual int ApplyTty(int fd, const TtySettings& tty, std::uint32_t& reachedRate);
    // The TIOCM_* bits that are set; fails (ENOTTY, EINVAL) on a device
    // without modem lines.
    virtual int ModemLines(int fd, int& lines);
    // Raises (on) or lowers the TIOCM_* bits given.
    virtual int SetModemLines(int fd, int bits, bool on);
    // Lets the driver raise RTS while it sends (RS-485 mode), or stops it.
    virtual int SetRs485(int fd, bool rtsOnSend);
    // The RS-485 settings as they are, and back as they were; a device
    // without the mode answers ENOTTY.
    virtual int Rs485(int fd, Rs485Settings& settings);
    virtual int PutRs485(int fd, const Rs485Settings& settings);
    // How much written output has not left the line yet, without waiting:
    // the bytes in the kernel's output queue, and one more while the
    // transmitter still shifts a byte out (where the driver tells).
    virtual int OutputLeft(int fd, int& bytes);
    // Throws away what the kernel still holds to send.
    virtual int DiscardOutput(int fd);
    // Starts (on) or ends a break: the line held at space until it ends.
    virtual int SetBreak(int fd, bool on);
    // The driver's error counters, counted since it loaded.
    virtual int ErrorCounts(int fd, LineErrorCounts& counts);

    // The driver of real devices.
    static PortDriver& System();
};

}  // namespace zarnel
