#pragma once

#include <poll.h>

#include <string>
#include <utility>

#include "serial/portlink.h"

namespace zarnel {

// The test seam of PortLink: its open step, the port its worker owns, the
// line parameters of the last open, its wake-up and thread, and how long
// its pulses and breaks last, for tests that drive a link by hand, check
// what an open set or wait on the worker.
struct PortLinkTestAccess {
    // Opens with the settings as they stand now, as the window publishes
    // them before a start or a reconnection.
    static bool OpenPort(PortLink& link) {
        link.app_.PublishPortSettings();
        return link.OpenPort();
    }
    static SerialPort& Port(PortLink& link) { return link.portHandle; }
    static const LineParams& Params(const PortLink& link) { return link.lineParams; }
    // Whether a Wake has not been taken by a wait of the worker yet.
    static bool WakePending(const PortLink& link) {
        pollfd p{link.wake_.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // Whether a worker thread is there (started and not yet joined).
    static bool HasWorker(const PortLink& link) { return link.thread_.joinable(); }
    // Where names without a port map entry lead (in place of /dev/ttyS);
    // before Start.
    static void SetDefaultDevices(PortLink& link, std::string prefix) {
        link.defaultDevices_ = std::move(prefix);
    }
    // How long pulses and breaks last; before Start.
    static void SetLineTimes(PortLink& link, int pulseMs, int breakMs) {
        link.pulseMs_ = pulseMs;
        link.breakMs_ = breakMs;
    }
};

}  // namespace zarnel
