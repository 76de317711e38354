#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace zarnel {

// What a long job on a thread of its own (JobThread) and the window thread
// share while it runs: a request to stop, which the job looks at between
// its pieces, and how far it has got, which the window shows. Each is one
// word on its own with relaxed orderings: neither guards other data (what
// the job makes is handed back through a lock of its owner's).
class JobControl {
  public:
    static constexpr std::uint32_t kWhole = 1000;

    // Any thread.
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // In thousandths; it never goes back.
    [[nodiscard]] std::uint32_t Progress() const {
        return progress_.load(std::memory_order_relaxed);
    }

    // --- The job's thread ---

    // The part of the whole that the next SetProgress calls cover, in
    // thousandths: a job of several steps gives each its share.
    void SetStage(std::uint32_t from, std::uint32_t to) {
        stageFrom_ = std::min(from, kWhole);
        stageTo_ = std::clamp(to, stageFrom_, kWhole);
    }
    // done of total within the current stage.
    void SetProgress(std::uint64_t done, std::uint64_t total) {
        const std::uint64_t span = stageTo_ - stageFrom_;
        const std::uint64_t part = total == 0 ? span : std::min(done, total) * span / total;
        const auto value = static_cast<std::uint32_t>(stageFrom_ + part);
        if (value > progress_.load(std::memory_order_relaxed)) {
            progress_.store(value, std::memory_order_relaxed);
        }
    }

  private:
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint32_t> progress_{0};
    std::uint32_t stageFrom_ = 0;  // the job's thread only
    std::uint32_t stageTo_ = kWhole;
};

}  // namespace zarnel
