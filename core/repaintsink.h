#pragma once

#include "core/rect.h"

namespace zarnel {

// Where repaint requests go. Both calls may come from any thread and must
// return at once: an implementation merges requests and delivers them to
// the window's thread later. The background is always erased.
class RepaintSink {
  public:
    RepaintSink() = default;
    RepaintSink(const RepaintSink&) = delete;
    RepaintSink& operator=(const RepaintSink&) = delete;
    virtual ~RepaintSink() = default;

    // The whole client area.
    virtual void RequestRepaint() = 0;
    // One rectangle, in client-area coordinates, no scroll offset applied.
    virtual void RequestRepaint(const Rect& rect) = 0;
};

}  // namespace zarnel
