#include "display/replayhandoff.h"

#include <memory>
#include <optional>
#include <utility>

#include "display/historyreplay.h"

namespace zarnel {

namespace {

// A formatter with everything it refers to, private to the window thread
// until it is installed.
struct Rendering {
    Rendering(const MonitorSettings& shown, const LineFraming& framing)
        : settings(shown), formatter(settings, noRead, noWritten, nowhere) {
        formatter.SetFraming(framing);
    }
    struct : RepaintSink {
        void RequestRepaint() override {}
        void RequestRepaint(const Rect&) override {}
    } nowhere;
    MonitorSettings settings;
    ByteCounter noRead{0};
    ByteCounter noWritten{0};
    UnitFormatter formatter;
};

}  // namespace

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

void ReplayHandOff::ShowAgain(const ReceiveHistory& history, const MonitorSettings& settings,
                              const LineFraming& framing) {
    const std::uint64_t needed = ReceivedBytesNeeded(settings, framing);
    std::unique_ptr<Rendering> rendering;
    HistorySnapshot upTo;
    for (;;) {
        if (!rendering) {
            rendering = std::make_unique<Rendering>(settings, framing);
            upTo = needed > 0 ? history.TailSnapshot(needed) : history.Snapshot();
            RenderHistory(upTo, rendering->settings, rendering->formatter);
        }
        const bool installed = bus_.BetweenBlocks([&] {
            if (history.EndPos() != upTo.EndPos()) {
                return false;
            }
            live_.TakeStateOf(rendering->formatter);
            return true;
        });
        if (installed) {
            replaced_.store(true, std::memory_order_release);
            sink_.RequestRepaint();
            return;
        }
        // Blocks came while rendering: they continue the rendering, unless
        // the history gave up the place where it ends (then afresh).
        if (std::optional<HistorySnapshot> more = history.SnapshotSince(upTo)) {
            FeedReceived(*more, rendering->formatter);
            upTo = std::move(*more);
        } else {
            rendering.reset();
        }
    }
}

}  // namespace zarnel
