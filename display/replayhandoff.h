#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/blockbus.h"
#include "core/bytetap.h"
#include "core/monitorsettings.h"
#include "core/receivehistory.h"
#include "core/repaintsink.h"
#include "display/historyreplay.h"
#include "display/unitformatter.h"

namespace zarnel {

// The view's lines as a member of the byte path, and Show Again while bytes
// stream: received blocks go to the live formatter, sent ones are echoed
// when the user asked for it, and a reopened port breaks the unit.
//
// Show Again renders the history into a formatter of its own, off the live
// lines and off the window thread (HistoryRendering, HistoryJobs), and the
// window installs the rendering here between two blocks of the bus
// (BlockBus::BetweenBlocks) when the history ends exactly where the
// rendering does: the history and the live formatter are members of the
// same bus, so they have then been given the same blocks, and no byte shows
// twice and none is lost, a half-assembled unit included. Lock order:
// busLock, then the history's ringLock, then the formatters' linesLock.
class ReplayHandOff final : public ByteTap {
  public:
    // live is the formatter the worker feeds; sink hears of a replacement;
    // echoSent tells whether sent blocks are shown. All must outlive this
    // object, which must have left bus before it goes.
    ReplayHandOff(UnitFormatter& live, RepaintSink& sink, BlockBus& bus,
                  const std::atomic<bool>& echoSent);
    ReplayHandOff(const ReplayHandOff&) = delete;
    ReplayHandOff& operator=(const ReplayHandOff&) = delete;

    // --- Worker thread, through the bus ---
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override;
    void PortReopened(std::int64_t openedUs) override { live_.PortOpened(openedUs); }
    void PortOpenedBefore(std::int64_t openedUs) override { live_.SetOpenedUs(openedUs); }

    // --- Window thread ---

    // Makes rendering's lines live's, provided that history ends exactly
    // where rendering does; false (nothing changed) when blocks were
    // recorded since, which the rendering must be fed first
    // (HistoryRendering::CatchUp). Holds busLock for the check and the
    // hand-over alone.
    bool Install(const ReceiveHistory& history, HistoryRendering& rendering);
    // Makes loaded (a history of history's bound that no one else uses)
    // the history and rendering, made from loaded, live's lines, at once
    // between two blocks: what comes next follows both, on a line of its
    // own. loaded keeps the history's former storage. False (nothing changed) when the bounds
    // differ.
    bool InstallLoaded(ReceiveHistory& history, ReceiveHistory& loaded,
                       HistoryRendering& rendering);
    // Whether live's lines were replaced since the last call.
    [[nodiscard]] bool TakeReplaced() {
        return replaced_.exchange(false, std::memory_order_acq_rel);
    }

  private:
    // Between two blocks: when historyReady (which may change the history)
    // holds, rendering's lines become live's; with endLines, its open line
    // ends there and a unit half built is dropped.
    bool InstallIf(const std::function<bool()>& historyReady, HistoryRendering& rendering,
                   bool endLines = false);

    UnitFormatter& live_;
    RepaintSink& sink_;
    BlockBus& bus_;
    const std::atomic<bool>& echoSent_;
    std::atomic<bool> replaced_{false};
};

}  // namespace zarnel
