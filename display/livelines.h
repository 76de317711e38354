#pragma once

#include <atomic>

#include "core/zarnelapp.h"
#include "display/replayhandoff.h"
#include "display/unitformatter.h"

namespace zarnel {

// The lines the monitor view shows, as a member of the byte path: the
// formatter the worker's received blocks are rendered into (and sent ones
// echoed into), and Show Again's hand-off. They belong to the byte path's
// owner, not to the view: the view only paints them, and hears of changes
// through the repaint sink it attaches.
class LiveLines final : public RepaintSink {
  public:
    // app must outlive the lines.
    explicit LiveLines(CZarnelApp& app);

    [[nodiscard]] UnitFormatter& formatter() { return formatter_; }
    [[nodiscard]] ReplayHandOff& handOff() { return handOff_; }
    // The bus member that feeds the formatter.
    [[nodiscard]] ByteTap& member() { return handOff_; }

    // Window thread: where repaint requests go from now on (null: nowhere).
    // A view attaches before the worker starts and detaches after it ends.
    void Attach(RepaintSink* view) { view_.store(view, std::memory_order_release); }

    // Any thread.
    void RequestRepaint() override;
    void RequestRepaint(const Rect& rect) override;

  private:
    std::atomic<RepaintSink*> view_{nullptr};
    UnitFormatter formatter_;
    ReplayHandOff handOff_;
};

}  // namespace zarnel
