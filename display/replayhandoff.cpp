/*
 * Passes blocks from the bus to the live formatter, and swaps a finished rendering into it in a
 * gap between blocks. Both install methods go through InstallIf and differ in the readiness test
 * they hand it and in whether the open line is ended. A successful swap leaves a mark for
 * TakeReplaced.
 */
#include "display/replayhandoff.h"

#include <functional>

namespace zarnel {

ReplayHandOff::ReplayHandOff(UnitFormatter& live, RepaintSink& sink, BlockBus& bus,
                             const std::atomic<bool>& echoSent)
    : live_(live), sink_(sink), bus_(bus), echoSent_(echoSent) {}

void ReplayHandOff::Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                           std::int64_t timeUs) {
    if (direction == ByteDirection::Received) {
        live_.AddBlock(data, length, timeUs);
    } else if (echoSent_.load(std::memory_order_relaxed)) {
        live_.EchoSent(data, length);
    }
}

bool ReplayHandOff::Install(const ReceiveHistory& history, HistoryRendering& rendering) {
    return InstallIf([&] { return history.EndsAt(rendering.End()); }, rendering);
}

bool ReplayHandOff::InstallLoaded(ReceiveHistory& history, ReceiveHistory& loaded,
                                  HistoryRendering& rendering) {
    // Adopt is both test and change, so the history is exchanged in the same gap between blocks as
    // the live lines.
    return InstallIf([&] { return history.Adopt(loaded); }, rendering, true);
}

bool ReplayHandOff::InstallIf(const std::function<bool()>& historyReady,
                              HistoryRendering& rendering, bool endLines) {
    const bool installed = bus_.BetweenBlocks([&] {
        if (!historyReady()) {
            return false;
        }
        live_.TakeStateOf(rendering.formatter());
        if (endLines) {
            // Loaded bytes came from another time, perhaps another device:
            // the live ones start a line of their own.
            live_.EndLoadedLine();
        }
        return true;
    });
    // The mark is stored before the repaint is asked for, so a window woken by that request
    // already finds it set.
    if (installed) {
        replaced_.store(true, std::memory_order_release);
        sink_.RequestRepaint();
    }
    return installed;
}

}  // namespace zarnel
