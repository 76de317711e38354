/*
 * Collects repaint requests under one mutex, so requests may arrive on another thread than the
 * test's, which picks up the batch gathered so far with Take.
 */
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "core/repaintsink.h"

namespace zarnel::testing {

// Remembers every repaint request; a whole-view request is recorded as
// kWholeView.
class RecordingSink final : public RepaintSink {
  public:
    static constexpr Rect kWholeView{-1, -1, -1, -1};

    void RequestRepaint() override {
        std::lock_guard lock(mutex_);
        requests_.push_back(kWholeView);
    }
    void RequestRepaint(const Rect& rect) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(rect);
    }
    std::vector<Rect> Take() {
        std::lock_guard lock(mutex_);
        // Emptying the list under the same lock puts a request in exactly one batch.
        return std::exchange(requests_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<Rect> requests_;
};

}  // namespace zarnel::testing
