#include "log/portwatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "log/outputs.h"

namespace zarnel::logtool {

PortWatch::PortWatch(Outputs& outputs)
    : outputs_(outputs),
      eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      error_(eventFd_ < 0 ? errno : 0) {}

PortWatch::~PortWatch() {
    if (eventFd_ >= 0) {
        ::close(eventFd_);
    }
}

void PortWatch::Connecting() {
    Publish({PortState::Kind::Connecting, {}});
}

void PortWatch::Opened() {
    // Bytes of the device before and of the one now open never share a
    // unit or a line; the view breaks its line at each open too.
    outputs_.RecordBreak();
    Publish({PortState::Kind::Opened, {}});
}

void PortWatch::OpenFailed(const OpenFailure& failure) {
    Publish({failure.retrying ? PortState::Kind::Waiting : PortState::Kind::Refused,
             std::string(failure.status)});
}

void PortWatch::Moved(std::string_view text) {
    Publish({PortState::Kind::Moved, std::string(text)});
}

void PortWatch::Lost(std::string_view status, std::string_view /*why*/) {
    // The line open when the device went is complete: out with it now
    // rather than when the device is back.
    outputs_.RecordBreak();
    Publish({PortState::Kind::Lost, std::string(status)});
}

void PortWatch::Publish(PortState state) {
    {
        std::lock_guard hold(lock_);
        if (last_ == state) {
            return;
        }
        last_ = state;
        changes_.push_back(std::move(state));
    }
    // A counter that only saturates after 2^64 - 2 writes: this never
    // blocks, and a failure leaves the change to the next poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
}

std::vector<PortState> PortWatch::Take() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(eventFd_, &count, sizeof count);
    std::lock_guard hold(lock_);
    return std::exchange(changes_, {});
}

}  // namespace zarnel::logtool
