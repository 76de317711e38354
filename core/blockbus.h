#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/bytetap.h"

namespace zarnel {

// Where the port worker's blocks go: every block it reads, and every pass
// it writes, is published once to each member, in the order they joined.
// The receive history, the view's lines, a capture and the headless
// logger's outputs are members; they join and leave here while bytes
// stream.
//
// The one lock, busLock, is held by the worker for one block's delivery to
// all members, and by a join, a leave or BetweenBlocks. So a member that
// has left is never called again once Leave returns, and work done in
// BetweenBlocks falls between two blocks: every member has seen exactly
// the same blocks. A member's calls copy or render the block and return;
// they never wait on a disk, the window or another long hold, so no one
// waits on busLock for longer than one block's delivery. Lock order:
// busLock before any member's own lock.
class BlockBus {
  public:
    // More than the program's consumers ever are at once.
    static constexpr std::size_t kMaxMembers = 8;

    BlockBus() = default;
    BlockBus(const BlockBus&) = delete;
    BlockBus& operator=(const BlockBus&) = delete;

    // Any thread but the worker's. False when the bus is full or member is
    // in already. The member gets the blocks published after the join,
    // and first the time of the last open, if any (PortOpenedBefore).
    bool Join(ByteTap& member);
    // Any thread but the worker's; returns once no call into member is
    // under way, so member may then be destroyed. Harmless for a stranger.
    void Leave(ByteTap& member);

    // Worker thread: one block to every member. timeUs: wall-clock
    // microseconds since the epoch when it was read or written.
    void Publish(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                 std::int64_t timeUs);
    // Worker thread: the port was (re)opened at openedUs; what comes next
    // is another device's, or the same one's under other settings.
    void PublishReopen(std::int64_t openedUs);
    // When the port was last opened, if it was; any thread.
    [[nodiscard]] std::optional<std::int64_t> OpenedUs();

    // Runs work with no block being delivered; any thread but the worker's.
    template <typename Work>
    decltype(auto) BetweenBlocks(Work&& work) {
        std::lock_guard hold(busLock_);
        return work();
    }

  private:
    std::mutex busLock_;  // guards members_ and count_; see above
    std::array<ByteTap*, kMaxMembers> members_{};
    std::size_t count_ = 0;
    // The last open: a member that joins later hears of it at its join.
    std::optional<std::int64_t> openedUs_;
};

}  // namespace zarnel
