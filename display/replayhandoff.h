#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/monitorsettings.h"
#include "core/receivehistory.h"
#include "core/repaintsink.h"
#include "display/unitformatter.h"

namespace zarnel {

// Show Again while bytes stream: the window renders the history into a
// formatter of its own, and the rendering replaces the view's formatter
// state only where that state has been fed exactly the received blocks
// the rendering was made from, so that no byte shows twice and none is
// lost, a half-assembled unit included.
//
// The one lock, handOffLock, is held by the worker from just before it
// records a fresh received block in the history until just after (and for
// BreakUnit and EchoSent), and by the window to compare the history's end
// with the end of its rendering and to install or leave the rendering.
// So while the window holds it, every received block in the history has
// been handed to the worker's feed and no other is on its way in; unfed_
// tells whether the worker has also fed all their bytes. Lock order:
// handOffLock, then the history's ringLock, then the formatters' linesLock.
class ReplayHandOff {
  public:
    // live is the formatter the worker feeds; sink hears of a replacement
    // the worker made. Both must outlive this object.
    ReplayHandOff(UnitFormatter& live, RepaintSink& sink);
    ~ReplayHandOff();
    ReplayHandOff(const ReplayHandOff&) = delete;
    ReplayHandOff& operator=(const ReplayHandOff&) = delete;

    // --- Worker thread, for each fresh received block, in this order ---

    // The block is about to be recorded in the history; a rendering that
    // waits is installed now (every block before has been fed whole), then
    // the block's time noted. Takes handOffLock until BlockRecorded.
    void BeginBlock(std::int64_t timeUs, std::size_t length);
    void BlockRecorded();
    // One byte of the block, fed to live.
    void AddByte(std::uint8_t byte);

    // Worker thread, between bytes: as UnitFormatter's, under handOffLock.
    // BreakUnit also gives up the rest of a block that will not be fed (the
    // port was closed with it half read).
    void BreakUnit();
    void EchoSent(const std::uint8_t* data, std::size_t length);

    // --- Window thread ---

    // Renders history's received blocks with settings and framing and
    // makes them live's lines. Returns true when they are installed
    // already (the worker was between blocks, or the port is idle or
    // closed); otherwise the worker installs them before it records its
    // next block. Blocks recorded while rendering are fed to the rendering
    // first, so it ends where the history ends.
    bool ShowAgain(const ReceiveHistory& history, const MonitorSettings& settings,
                   const LineFraming& framing);
    // Forgets a rendering not installed yet (the lines were cleared).
    void Drop();
    // Whether live's lines were replaced since the last call.
    [[nodiscard]] bool TakeReplaced() {
        return replaced_.exchange(false, std::memory_order_acq_rel);
    }

  private:
    struct Rendering;
    void Install(Rendering& rendering);  // with handOffLock held

    UnitFormatter& live_;
    RepaintSink& sink_;
    std::mutex handOffLock;               // guards pending_, and see above
    std::unique_ptr<Rendering> pending_;  // waits for the worker's next block
    // Bytes of the recorded blocks the worker has not fed yet. Set under
    // handOffLock; counted down by the worker alone (release, so that the
    // window that reads 0 with acquire sees everything those bytes did).
    std::atomic<std::size_t> unfed_{0};
    std::atomic<bool> replaced_{false};
};

}  // namespace zarnel
