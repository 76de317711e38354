/*
 * Keeps the members packed at the front of a fixed array, so a delivery walks the first count_
 * slots under busLock_. That lock is not recursive: a member must not call the bus from its own
 * callbacks.
 */
#include "core/blockbus.h"

#include <algorithm>

namespace zarnel {

bool BlockBus::Join(ByteTap& member) {
    std::lock_guard hold(busLock_);
    const auto end = members_.begin() + static_cast<std::ptrdiff_t>(count_);
    if (count_ == kMaxMembers || std::find(members_.begin(), end, &member) != end) {
        return false;
    }
    members_[count_++] = &member;
    // Told in the same hold that adds it, so no block reaches the member before this time does.
    if (openedUs_) {
        member.PortOpenedBefore(*openedUs_);
    }
    return true;
}

void BlockBus::Leave(ByteTap& member) {
    std::lock_guard hold(busLock_);
    const auto end = members_.begin() + static_cast<std::ptrdiff_t>(count_);
    const auto found = std::find(members_.begin(), end, &member);
    if (found == end) {
        return;
    }
    // The others keep their order.
    std::copy(found + 1, end, found);
    members_[--count_] = nullptr;
}

void BlockBus::Publish(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                       std::int64_t timeUs) {
    if (length == 0) {
        return;
    }
    std::lock_guard hold(busLock_);
    for (std::size_t i = 0; i < count_; ++i) {
        members_[i]->Record(direction, data, length, timeUs);
    }
}

void BlockBus::PublishReopen(std::int64_t openedUs) {
    std::lock_guard hold(busLock_);
    // Stored in the same hold as the calls, so a concurrent join hears of this open through one
    // callback, not both.
    openedUs_ = openedUs;
    for (std::size_t i = 0; i < count_; ++i) {
        members_[i]->PortReopened(openedUs);
    }
}

std::optional<std::int64_t> BlockBus::OpenedUs() {
    std::lock_guard hold(busLock_);
    return openedUs_;
}

}  // namespace zarnel
