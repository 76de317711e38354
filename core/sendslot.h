#pragma once

#include <atomic>
#include <cstdint>

namespace zarnel {

// The send hand-off between the Send dialog (the window thread, which owns
// the bytes) and the port worker (which writes them one a turn).
//
// While the slot is lent the worker may read the bytes; they stay unchanged
// and alive until the worker releases the slot. Only the window thread
// prepares, lends and cuts off; only the worker advances and releases. The
// orderings are stated once, at each operation, and nowhere else.
class SendSlot {
  public:
    SendSlot();
    SendSlot(const SendSlot&) = delete;
    SendSlot& operator=(const SendSlot&) = delete;
    ~SendSlot();

    // --- Window thread ---

    // Sets the length of the next pass and starts it at its first byte;
    // only while the slot is not lent. Forgets the count of an earlier
    // lost pass, which is old news once a new one starts.
    void Prepare(std::int32_t length);
    // Lends bytes to the worker: the release publishes what Prepare stored
    // and the bytes themselves. The caller then wakes the worker.
    void Lend(const std::uint8_t* bytes);
    // Ends the current pass early: the worker sees the length as reached
    // at its next turn (so at most one more byte goes out) and releases.
    void CutOff();
    // Whether the worker still holds the bytes. The acquire pairs with the
    // worker's release, so after a false answer the bytes are the caller's
    // again and a lost pass's count is visible to TakeLostCount.
    [[nodiscard]] bool IsLent() const;
    // Whether the worker holds these very bytes: with two senders on the
    // window thread, tells whose pass is out.
    [[nodiscard]] bool Holds(const std::uint8_t* bytes) const;
    // How far the worker got, for a progress bar.
    [[nodiscard]] std::int32_t Position() const;
    // The bytes written of a pass that ended because the port was lost, or
    // -1; reading it clears it.
    [[nodiscard]] std::int32_t TakeLostCount();
    // An eventfd that becomes readable whenever the worker releases the
    // slot; Drain empties it before a wait.
    [[nodiscard]] int ReleasedFd() const { return releasedFd_; }
    void Drain();
    // Waits up to timeoutMs for the slot to come back, without spinning;
    // true when it is not lent any more.
    bool WaitReleased(int timeoutMs);

    // --- Worker thread ---

    // The lent bytes, or null; the acquire pairs with Lend's release.
    [[nodiscard]] const std::uint8_t* Peek() const;
    // The index of the next byte to write of a lent pass.
    [[nodiscard]] std::int32_t NextIndex() const;
    // Counts one byte as written.
    void Advance();
    // Whether the pass has reached its length, which CutOff may have
    // shortened; the worker then releases the slot.
    [[nodiscard]] bool Finished() const;
    // Gives the bytes back to the window thread.
    void Release();
    // Ends a pass the port loss cut short; written goes to TakeLostCount.
    void ReleaseLost(std::int32_t written);

  private:
    void Signal();

    std::atomic<const std::uint8_t*> buffer_{nullptr};
    std::atomic<std::int32_t> length_{0};
    std::atomic<std::int32_t> position_{0};
    std::atomic<std::int32_t> lostWritten_{-1};
    int releasedFd_ = -1;
};

}  // namespace zarnel
