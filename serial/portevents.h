#pragma once

#include <string_view>

namespace zarnel {

// An open attempt that failed: the status line's text, the reason alone
// (the system's text or the program's words), whether the worker tries
// again by itself every pause (the device is not there, the server is
// down or silent, or the port was lost) or waits for a reconnection
// request, and whether the port is on the network.
struct OpenFailure {
    std::string_view status;
    std::string_view why;
    bool retrying = false;
    bool remote = false;
};

// What becomes of the port, told by the port worker as it happens: the
// window's port pane and the logger without a window follow it. Every call
// is made on the worker's thread, in order with the blocks the worker
// hands to its taps: a listener copies what it needs and returns at once,
// never waiting on a disk, a pipe or another thread.
class PortEvents {
  public:
    virtual ~PortEvents() = default;
    // A network port's connection is being made (each try); an open,
    // a failed open or a move follows.
    virtual void Connecting() = 0;
    // The port is open with the settings applied.
    virtual void Opened() = 0;
    virtual void OpenFailed(const OpenFailure& failure) = 0;
    // The open port went away; status is the status line's text, why the
    // reason alone. The worker tries it again every pause.
    virtual void Lost(std::string_view status, std::string_view why) = 0;
    // The port's name leads to another device than the one chosen (text
    // says which, e.g. "COM1 now leads to /dev/ttyS0: choose Port Settings
    // to use it"); nothing was opened. The name is looked at again every
    // pause: once it leads back to the chosen device, that is opened.
    virtual void Moved(std::string_view text) = 0;
};

}  // namespace zarnel
