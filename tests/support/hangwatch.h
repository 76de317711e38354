#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace zarnel::testing {

// Tells a call that ends from one that hangs: armed around the call, it
// ends the test program with a message when the call has not returned
// within the time given (generous: a loaded machine only makes the call
// slower). A hung call cannot be cancelled, so there is nothing to go on
// with.
class HangWatch {
  public:
    HangWatch(std::string what, std::chrono::seconds timeout)
        : what_(std::move(what)), watcher_([this, timeout] { Watch(timeout); }) {}
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;
    ~HangWatch() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        endedSignal_.notify_one();
        watcher_.join();
    }

  private:
    void Watch(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        if (!endedSignal_.wait_for(lock, timeout, [this] { return ended_; })) {
            std::fprintf(stderr, "HANG: %s did not end within %llds\n", what_.c_str(),
                         static_cast<long long>(timeout.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    std::string what_;
    std::mutex mutex_;  // guards ended_
    std::condition_variable endedSignal_;
    bool ended_ = false;
    std::thread watcher_;
};

}  // namespace zarnel::testing
