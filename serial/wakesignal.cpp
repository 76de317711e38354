#include "serial/wakesignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace zarnel {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) {
        // Without it the worker could not be stopped promptly; the program
        // cannot run on such a system.
        std::abort();
    }
}

WakeSignal::~WakeSignal() {
    ::close(fd_);
}

void WakeSignal::Notify() {
    const std::uint64_t one = 1;
    // The counter only saturates after 2^64 - 1 notifications; EAGAIN then
    // still leaves it readable, which is all a notification needs.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeSignal::Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

bool WakeSignal::Wait(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n > 0 && (p.revents & POLLIN) != 0) {
        Clear();
        return true;
    }
    return false;
}

}  // namespace zarnel
