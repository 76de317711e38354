#pragma once

#include "serial/portlink.h"

namespace zarnel {

// The test seam of PortLink: its open step, the port its worker owns and
// the line parameters of the last open, for tests that drive a link by
// hand or check what an open set.
struct PortLinkTestAccess {
    static bool OpenPort(PortLink& link) { return link.OpenPort(); }
    static SerialPort& Port(PortLink& link) { return link.portHandle; }
    static const LineParams& Params(const PortLink& link) { return link.lineParams; }
};

}  // namespace zarnel
