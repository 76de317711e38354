#include "core/sendslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zarnel {
namespace {

// A stand-in for the port worker: takes lent bytes one a turn, as the
// worker does, until told to stop.
class Consumer {
  public:
    explicit Consumer(SendSlot& slot) : slot_(slot), thread_([this] { Run(); }) {}
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;
    ~Consumer() {
        stop_.store(true, std::memory_order_release);
        thread_.join();
    }

    // What it wrote; read only after the slot came back.
    std::vector<std::uint8_t> written;
    // Set to hold a pass after its first byte, as flow control would.
    std::atomic<bool> holdAfterFirst{false};

  private:
    void Run() {
        while (!stop_.load(std::memory_order_acquire)) {
            const std::uint8_t* bytes = slot_.Peek();
            if (bytes == nullptr) {
                std::this_thread::yield();
                continue;
            }
            const bool held =
                holdAfterFirst.load(std::memory_order_relaxed) && slot_.NextIndex() > 0;
            if (!held) {
                written.push_back(bytes[slot_.NextIndex()]);
                slot_.Advance();
            } else {
                std::this_thread::yield();
            }
            if (slot_.Finished()) {
                slot_.Release();
            }
        }
    }

    SendSlot& slot_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The window thread rewrites the same block between passes: each pass
// must arrive whole and unmixed, and the rewrite must never overlap the
// worker's reads (ThreadSanitizer checks that part).
TEST(SendSlotTest, PassesArriveWholeAndTheBlockIsFreeAfterRelease) {
    SendSlot slot;
    Consumer consumer(slot);
    std::vector<std::uint8_t> block(257);
    std::vector<std::uint8_t> expected;
    for (int pass = 0; pass < 50; ++pass) {
        ASSERT_FALSE(slot.IsLent());
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(pass * 7 + static_cast<int>(i));
        }
        expected.insert(expected.end(), block.begin(), block.end());
        slot.Prepare(static_cast<std::int32_t>(block.size()));
        slot.Lend(block.data());
        ASSERT_TRUE(slot.WaitReleased(5000)) << "pass " << pass;
        EXPECT_EQ(slot.Position(), 0);
    }
    EXPECT_EQ(consumer.written, expected);
    EXPECT_EQ(slot.TakeLostCount(), -1);
}

TEST(SendSlotTest, CutOffEndsAHeldPassAtTheWorkersNextTurn) {
    SendSlot slot;
    Consumer consumer(slot);
    consumer.holdAfterFirst.store(true);
    const std::vector<std::uint8_t> block(1000, 0x55);
    slot.Prepare(static_cast<std::int32_t>(block.size()));
    slot.Lend(block.data());
    slot.CutOff();
    ASSERT_TRUE(slot.WaitReleased(5000));
    EXPECT_LE(consumer.written.size(), 1u);
}

TEST(SendSlotTest, LostPassCountComesWithTheReleaseAndIsTakenOnce) {
    SendSlot slot;
    const std::vector<std::uint8_t> block(10, 1);
    slot.Prepare(10);
    slot.Lend(block.data());
    std::thread worker([&] {
        while (slot.Peek() == nullptr) {
            std::this_thread::yield();
        }
        slot.Advance();
        slot.Advance();
        slot.ReleaseLost(2);
    });
    ASSERT_TRUE(slot.WaitReleased(5000));
    worker.join();
    EXPECT_EQ(slot.TakeLostCount(), 2);
    EXPECT_EQ(slot.TakeLostCount(), -1);

    // A new pass forgets a loss nobody took.
    slot.Prepare(10);
    slot.Lend(block.data());
    slot.ReleaseLost(4);
    slot.Prepare(10);
    EXPECT_EQ(slot.TakeLostCount(), -1);
}

TEST(SendSlotTest, WaitGivesUpWhileTheWorkerKeepsTheBytes) {
    SendSlot slot;
    const std::uint8_t byte = 0;
    slot.Prepare(1);
    slot.Lend(&byte);
    EXPECT_FALSE(slot.WaitReleased(10));
    EXPECT_TRUE(slot.IsLent());
    slot.Release();
    EXPECT_TRUE(slot.WaitReleased(0));
}

}  // namespace
}  // namespace zarnel
