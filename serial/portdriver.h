#pragma once

#include "core/linestate.h"
#include "serial/ttysettings.h"

namespace zarnel {

// The kernel calls behind the port that a pseudo-terminal cannot show:
// the driver's acceptance of line settings and the modem control lines.
// Tests replace it to hold CTS low, to refuse a setting or to count line
// errors; everything else (open, poll, read, write) the port does itself.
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
    // Waits until everything written has left the line.
    virtual int Drain(int fd);
    // Holds the line in break (a continuous space) for durationMs, then
    // releases it; the caller's thread waits meanwhile.
    virtual int SendBreak(int fd, int durationMs);
    // The driver's error counters, counted since it loaded.
    virtual int ErrorCounts(int fd, LineErrorCounts& counts);

    // The driver of real devices.
    static PortDriver& System();
};

}  // namespace zarnel
