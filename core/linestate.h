#pragma once

#include <atomic>
#include <cstdint>

namespace zarnel {

// The line's error counters since the port was opened or the view cleared,
// as the driver counts them.
struct LineErrorCounts {
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t overrun = 0;        // the UART's own receive register
    std::uint32_t bufferOverrun = 0;  // the driver's buffer
    std::uint32_t breaks = 0;         // breaks received

    [[nodiscard]] std::uint64_t Total() const {
        return std::uint64_t{frame} + parity + overrun + bufferOverrun + breaks;
    }
    bool operator==(const LineErrorCounts&) const = default;
};

// Told by the port worker that the modem lines or the error counts it
// publishes changed. Called on the worker's thread; must return at once and
// touch no widget (an implementation posts one update to its own thread).
class LineStateSink {
  public:
    LineStateSink() = default;
    LineStateSink(const LineStateSink&) = delete;
    LineStateSink& operator=(const LineStateSink&) = delete;
    virtual ~LineStateSink() = default;

    virtual void LineStateChanged() = 0;
};

// What the window and the port worker share about the line beyond the
// bytes: the input lines and error counts the worker last read, and the
// window's requests for the output lines, which only the worker carries
// out (it owns the port). Every member is an atomic; the orderings are
// given where they matter.
class LineState {
  public:
    // The input lines, in the word Lines() gives.
    enum Line : std::uint32_t {
        kCts = 1u << 0,
        kDsr = 1u << 1,
        kDcd = 1u << 2,
        kRi = 1u << 3,
        // Set while an open device reports its lines; without it the other
        // bits mean nothing (no port, or a device without modem lines).
        kReported = 1u << 8,
    };

    // What the window asks the worker to do on its next turn.
    enum Request : std::uint32_t {
        kApplyDtr = 1u << 0,  // set DTR to the level the settings now give
        kApplyRts = 1u << 1,  // likewise RTS
        kPulseDtr = 1u << 2,
        kPulseRts = 1u << 3,
        kSendBreak = 1u << 4,
        kResetErrors = 1u << 5,
    };

    // Window thread: asks for work, after the settings it depends on were
    // written (the release pairs with TakeRequests' acquire). The caller
    // then wakes the worker.
    void Ask(std::uint32_t requests) { requests_.fetch_or(requests, std::memory_order_release); }
    // Worker thread: everything asked since the last call. Asked once a
    // turn, so the common answer (nothing) costs a plain load.
    [[nodiscard]] std::uint32_t TakeRequests() {
        if (requests_.load(std::memory_order_relaxed) == 0) {
            return 0;
        }
        return requests_.exchange(0, std::memory_order_acq_rel);
    }

    // Worker thread: publishes the lines and tells the sink when they
    // changed; true when they did.
    bool PublishLines(std::uint32_t lines) {
        if (lines_.exchange(lines, std::memory_order_relaxed) == lines) {
            return false;
        }
        Notify();
        return true;
    }
    // Worker thread: publishes the counts (none: the device does not count).
    bool PublishErrors(const LineErrorCounts& counts, bool counted) {
        const bool changed =
            counted != errorsCounted_.load(std::memory_order_relaxed) || !(counts == Errors());
        if (!changed) {
            return false;
        }
        frame_.store(counts.frame, std::memory_order_relaxed);
        parity_.store(counts.parity, std::memory_order_relaxed);
        overrun_.store(counts.overrun, std::memory_order_relaxed);
        bufferOverrun_.store(counts.bufferOverrun, std::memory_order_relaxed);
        breaks_.store(counts.breaks, std::memory_order_relaxed);
        errorsCounted_.store(counted, std::memory_order_relaxed);
        Notify();
        return true;
    }

    // Any thread. The counts are read one by one: a reader racing a change
    // may see a mix of two readings, which the next notification mends.
    [[nodiscard]] std::uint32_t Lines() const { return lines_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool ErrorsCounted() const {
        return errorsCounted_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] LineErrorCounts Errors() const {
        return {frame_.load(std::memory_order_relaxed), parity_.load(std::memory_order_relaxed),
                overrun_.load(std::memory_order_relaxed),
                bufferOverrun_.load(std::memory_order_relaxed),
                breaks_.load(std::memory_order_relaxed)};
    }

    // Set by the window before the worker starts and cleared after it
    // ended, or while it runs by a sink that outlives it.
    std::atomic<LineStateSink*> sink{nullptr};

  private:
    void Notify() {
        if (LineStateSink* s = sink.load(std::memory_order_acquire)) {
            s->LineStateChanged();
        }
    }

    std::atomic<std::uint32_t> requests_{0};
    std::atomic<std::uint32_t> lines_{0};
    std::atomic<bool> errorsCounted_{false};
    std::atomic<std::uint32_t> frame_{0};
    std::atomic<std::uint32_t> parity_{0};
    std::atomic<std::uint32_t> overrun_{0};
    std::atomic<std::uint32_t> bufferOverrun_{0};
    std::atomic<std::uint32_t> breaks_{0};
};

}  // namespace zarnel
