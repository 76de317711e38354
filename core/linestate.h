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
// bytes: the input lines and error counts the worker last read, the
// window's requests for the output lines, which only the worker carries
// out (it owns the port), and the requests the device refused. Every
// member is an atomic; the orderings are given where they matter.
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
        // Set while the open port carries the bytes only (a raw TCP port):
        // it has no line to report or set, so the line's controls are off.
        kNoLine = 1u << 9,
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

    // The output levels in effect, as a refusal reports them.
    enum Output : std::uint32_t {
        kDtrOn = 1u << 0,
        kRtsOn = 1u << 1,
    };

    // Requests the device refused: which, the errno value of the first
    // refusal, and the output levels in effect after them (what the line
    // really is, whatever the settings now say).
    struct Refusal {
        std::uint32_t requests = 0;
        int error = 0;
        std::uint32_t levels = 0;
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

    // Worker thread: reports requests the device refused and tells the
    // sink. Refusals not yet taken are merged: their requests together,
    // the first error, the newest levels. The release pairs with
    // TakeRefusal's acquire.
    void PublishRefusal(std::uint32_t requests, int error, std::uint32_t levels) {
        std::uint64_t old = refusal_.load(std::memory_order_relaxed);
        std::uint64_t next = 0;
        do {
            const std::uint64_t pending = old & kRefusedMask;
            const std::uint64_t firstError =
                pending != 0 ? old >> 32 : std::uint64_t{static_cast<std::uint32_t>(error)};
            next = firstError << 32 | pending | (requests & kRefusedMask) |
                   (std::uint64_t{levels & (kDtrOn | kRtsOn)} << kLevelShift);
        } while (!refusal_.compare_exchange_weak(old, next, std::memory_order_release,
                                                 std::memory_order_relaxed));
        Notify();
    }
    // Window thread: the refusals reported since the last call; false when
    // there were none.
    [[nodiscard]] bool TakeRefusal(Refusal& refusal) {
        if (refusal_.load(std::memory_order_relaxed) == 0) {
            return false;
        }
        const std::uint64_t word = refusal_.exchange(0, std::memory_order_acquire);
        if ((word & kRefusedMask) == 0) {
            return false;
        }
        refusal.requests = static_cast<std::uint32_t>(word & kRefusedMask);
        refusal.error = static_cast<int>(static_cast<std::uint32_t>(word >> 32));
        refusal.levels = static_cast<std::uint32_t>(word >> kLevelShift) & (kDtrOn | kRtsOn);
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

    // The refusal word: the refused requests in the low 16 bits, the
    // levels above them, the error in the high 32 bits.
    static constexpr std::uint64_t kRefusedMask = 0xFFFFu;
    static constexpr int kLevelShift = 16;

    std::atomic<std::uint32_t> requests_{0};
    std::atomic<std::uint64_t> refusal_{0};
    std::atomic<std::uint32_t> lines_{0};
    std::atomic<bool> errorsCounted_{false};
    std::atomic<std::uint32_t> frame_{0};
    std::atomic<std::uint32_t> parity_{0};
    std::atomic<std::uint32_t> overrun_{0};
    std::atomic<std::uint32_t> bufferOverrun_{0};
    std::atomic<std::uint32_t> breaks_{0};
};

}  // namespace zarnel
