#pragma once

#include "core/repaintsink.h"

namespace zarnel {

// What the port worker may do with the monitor view: ask for repaints (the
// status line's counters and notices, the whole view after a change of
// port state). The bytes reach the view's lines through the BlockBus. Every
// call is made on the worker's thread and never touches a widget.
class MonitorView : public RepaintSink {};

}  // namespace zarnel
