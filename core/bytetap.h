#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnel {

// Which way a recorded block went over the line.
enum class ByteDirection : std::uint8_t { Received, Sent };

// Takes every block the port worker reads from the port (and the bytes it
// writes), in order, on the worker's thread; a member of the BlockBus. An implementation copies
// what it needs and returns at once: it never waits on the window thread, a disk or a lock that
// another thread holds for longer than a copy.
class ByteTap {
  public:
    virtual ~ByteTap() = default;
    // timeUs: wall-clock microseconds since the epoch when the block was
    // read (or written).
    virtual void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                        std::int64_t timeUs) = 0;
    // The port was (re)opened at openedUs (wall-clock microseconds since
    // the epoch): a unit or line half built from the bytes before belongs
    // to the device or the settings that went.
    virtual void PortReopened(std::int64_t /*openedUs*/) {}
    // At the join of a member that came after the port was opened: when it
    // was, for lines timed from the open. Nothing is to end.
    virtual void PortOpenedBefore(std::int64_t /*openedUs*/) {}
};

}  // namespace zarnel
