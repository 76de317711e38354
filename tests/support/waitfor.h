#pragma once

#include <chrono>
#include <thread>

namespace zarnel::testing {

// Polls condition every 2 ms until it holds or timeout has passed; whether
// it held. For tests that wait on another thread or process without an
// event loop (QTest::qWaitFor serves those with one).
template <typename Condition>
bool WaitFor(Condition condition,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zarnel::testing
