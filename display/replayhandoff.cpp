#include "display/replayhandoff.h"

#include <optional>
#include <utility>

#include "display/historyreplay.h"

namespace zarnel {

// A formatter with everything it refers to, so that it can wait for the
// worker after the window's call has returned.
struct ReplayHandOff::Rendering {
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

ReplayHandOff::ReplayHandOff(UnitFormatter& live, RepaintSink& sink) : live_(live), sink_(sink) {}

ReplayHandOff::~ReplayHandOff() = default;

void ReplayHandOff::Install(Rendering& rendering) {
    live_.TakeStateOf(rendering.formatter);
    replaced_.store(true, std::memory_order_release);
}

void ReplayHandOff::BeginBlock(std::int64_t timeUs, std::size_t length) {
    handOffLock.lock();
    std::unique_ptr<Rendering> taken = std::move(pending_);
    if (taken) {
        Install(*taken);
    }
    live_.NoteBlockTime(timeUs);
    unfed_.store(length, std::memory_order_relaxed);
    if (taken) {
        sink_.RequestRepaint();
    }
}

void ReplayHandOff::BlockRecorded() {
    handOffLock.unlock();
}

void ReplayHandOff::AddByte(std::uint8_t byte) {
    live_.AddByte(byte);
    // Only the worker writes after BeginBlock, so no read-modify-write.
    if (const std::size_t unfed = unfed_.load(std::memory_order_relaxed); unfed > 0) {
        unfed_.store(unfed - 1, std::memory_order_release);
    }
}

void ReplayHandOff::BreakUnit() {
    std::lock_guard lock(handOffLock);
    live_.BreakUnit();
    unfed_.store(0, std::memory_order_relaxed);
}

void ReplayHandOff::EchoSent(const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(handOffLock);
    live_.EchoSent(data, length);
}

void ReplayHandOff::Drop() {
    std::lock_guard lock(handOffLock);
    pending_.reset();
}

bool ReplayHandOff::ShowAgain(const ReceiveHistory& history, const MonitorSettings& settings,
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
        {
            std::lock_guard lock(handOffLock);
            if (history.EndPos() == upTo.EndPos()) {
                if (unfed_.load(std::memory_order_acquire) == 0) {
                    pending_.reset();
                    Install(*rendering);
                    return true;
                }
                pending_ = std::move(rendering);
                return false;
            }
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
