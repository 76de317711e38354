#include "core/sendslot.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zarnel {

SendSlot::SendSlot() : releasedFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SendSlot::~SendSlot() {
    if (releasedFd_ >= 0) {
        ::close(releasedFd_);
    }
}

void SendSlot::Prepare(std::int32_t length) {
    // Relaxed: Lend's release publishes these to the worker.
    length_.store(length, std::memory_order_relaxed);
    position_.store(0, std::memory_order_relaxed);
    lostWritten_.store(-1, std::memory_order_relaxed);
}

void SendSlot::Lend(const std::uint8_t* bytes) {
    buffer_.store(bytes, std::memory_order_release);
}

void SendSlot::CutOff() {
    // Release, so the worker's acquire of the length sees the cut.
    length_.store(0, std::memory_order_release);
}

bool SendSlot::IsLent() const {
    return buffer_.load(std::memory_order_acquire) != nullptr;
}

bool SendSlot::Holds(const std::uint8_t* bytes) const {
    // Acquire, as IsLent: a false answer hands the bytes back.
    return bytes != nullptr && buffer_.load(std::memory_order_acquire) == bytes;
}

std::int32_t SendSlot::Position() const {
    return position_.load(std::memory_order_acquire);
}

std::int32_t SendSlot::TakeLostCount() {
    return lostWritten_.exchange(-1, std::memory_order_acq_rel);
}

void SendSlot::Drain() {
    std::uint64_t count = 0;
    while (::read(releasedFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool SendSlot::WaitReleased(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Drain();
    while (IsLent()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd released{releasedFd_, POLLIN, 0};
        if (::poll(&released, 1, static_cast<int>(left)) > 0) {
            Drain();
        }
    }
    return true;
}

const std::uint8_t* SendSlot::Peek() const {
    return buffer_.load(std::memory_order_acquire);
}

std::int32_t SendSlot::NextIndex() const {
    // Only the worker writes the position while the slot is lent.
    return position_.load(std::memory_order_relaxed);
}

void SendSlot::Advance() {
    // Release, so the progress bar's acquire sees a count of bytes written.
    position_.store(position_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool SendSlot::Finished() const {
    // Acquire pairs with CutOff's release.
    return position_.load(std::memory_order_relaxed) >= length_.load(std::memory_order_acquire);
}

void SendSlot::Release() {
    position_.store(0, std::memory_order_relaxed);
    // The release hands the bytes back: after it the worker never reads them.
    buffer_.store(nullptr, std::memory_order_release);
    Signal();
}

void SendSlot::ReleaseLost(std::int32_t written) {
    // Relaxed: Release's store publishes the count with the slot.
    lostWritten_.store(written, std::memory_order_relaxed);
    Release();
}

void SendSlot::Signal() {
    const std::uint64_t one = 1;
    while (::write(releasedFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace zarnel
