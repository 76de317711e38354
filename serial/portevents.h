#pragma once

#include <string_view>

namespace zarnel {

// What becomes of the port, told by the port worker as it happens, for a
// program without a window (which has no status line to look at). Every
// call is made on the worker's thread, in order with the blocks the worker
// hands to its taps: a listener copies what it needs and returns at once,
// never waiting on a disk, a pipe or another thread.
class PortEvents {
  public:
    virtual ~PortEvents() = default;
    // The port is open with the settings applied.
    virtual void Opened() = 0;
    // An open failed for reason (the status text). retrying: the worker
    // tries again by itself every pause (the device is not there, or it was
    // lost); otherwise it waits for a reconnection request.
    virtual void OpenFailed(std::string_view reason, bool retrying) = 0;
    // The open port went away for reason; the worker tries it again every
    // pause.
    virtual void Lost(std::string_view reason) = 0;
};

}  // namespace zarnel
