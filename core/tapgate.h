#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/bytetap.h"

namespace zarnel {

// A tap that stays put while the taps behind it come and go. The worker
// keeps a plain pointer to a tap for as long as a Record call lasts, so a
// tap the window thread detaches may still be in use for a moment; the gate
// counts the calls inside it, and a detached tap may be destroyed once the
// gate has been seen idle after the detach.
//
// Why that is enough: Record raises inUse_ before it loads target_, and
// Detach clears target_ before Idle reads inUse_, all sequentially
// consistent. Either the worker's raise comes first in that single order,
// and Idle sees it until the call has left (the release of its drop makes
// everything the call did visible to the window thread), or the raise comes
// after the detach, and the worker's load of target_ then finds the new
// target or none.
//
// The gate itself must outlive the worker (or the worker's last use of it).
class TapGate final : public ByteTap {
  public:
    // Worker thread.
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override {
        inUse_.fetch_add(1, std::memory_order_seq_cst);
        if (ByteTap* target = target_.load(std::memory_order_seq_cst)) {
            target->Record(direction, data, length, timeUs);
        }
        inUse_.fetch_sub(1, std::memory_order_release);
    }

    // Window thread: where the next blocks go; null for nowhere.
    void Attach(ByteTap* target) { target_.store(target, std::memory_order_seq_cst); }
    void Detach() { Attach(nullptr); }

    // Window thread: true when no Record call is inside the gate now, so a
    // target detached before this call can no longer be reached.
    [[nodiscard]] bool Idle() const { return inUse_.load(std::memory_order_seq_cst) == 0; }

  private:
    std::atomic<ByteTap*> target_{nullptr};
    std::atomic<std::uint32_t> inUse_{0};
};

}  // namespace zarnel
