/*
 * Has inotify queue an event for each open of the path, and answers by looking whether the queue
 * holds any.
 */
#include "support/openwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace zarnel::testing {

OpenWatch::OpenWatch(const std::string& path)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, path.c_str(), IN_OPEN) < 0) {
        if (inotify_ >= 0) {
            ::close(inotify_);
        }
        throw std::runtime_error("cannot watch " + path + " for opens");
    }
}

OpenWatch::~OpenWatch() {
    ::close(inotify_);
}

bool OpenWatch::Opened() {
    std::array<char, 4096> events{};
    // Reading takes the events out of the queue; when it is empty the non-blocking read fails at
    // once, giving false.
    return ::read(inotify_, events.data(), events.size()) > 0;
}

}  // namespace zarnel::testing
