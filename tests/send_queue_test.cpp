// The send queue across two threads: a thread stands in for the port
// worker and writes the front job a byte a step. Runs under
// ThreadSanitizer too.
#include "core/sendqueue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zarnel {
namespace {

using State = SendJob::State;

std::shared_ptr<SendJob> Job(const std::string& text) {
    return SendJob::Copy(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Waits for a condition the other thread brings about, with a generous
// time-out.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The worker's part: takes the front job, writes it a byte a step, ends it.
class Worker {
  public:
    explicit Worker(SendQueue& queue) : queue_(queue), thread_([this] { Run(); }) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        stop_.store(true, std::memory_order_release);
        thread_.join();
    }

    // A job stops here while it has this many bytes written, as a line
    // held by flow control does; -1 holds nothing.
    std::atomic<int> holdAt{-1};
    // Ends the job out as the port's loss would.
    std::atomic<bool> lose{false};

    std::string Written() {
        std::lock_guard hold(writtenLock_);
        return written_;
    }

  private:
    void Run() {
        while (!stop_.load(std::memory_order_acquire)) {
            SendJob* job = queue_.Front();
            if (job == nullptr) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (lose.exchange(false, std::memory_order_acq_rel)) {
                queue_.EndFront(State::Lost, job->Written());
                continue;
            }
            if (job->Finished()) {
                const std::int32_t written = job->Written();
                queue_.EndFront(written >= job->length() ? State::Done : State::CutOff, written);
                continue;
            }
            if (job->Written() == holdAt.load(std::memory_order_acquire)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            {
                std::lock_guard hold(writtenLock_);
                written_ += static_cast<char>(job->data()[job->Written()]);
            }
            job->Advance();
        }
    }

    SendQueue& queue_;
    std::atomic<bool> stop_{false};
    std::mutex writtenLock_;  // guards written_
    std::string written_;
    std::thread thread_;
};

TEST(SendQueueTest, JobsGoInOrderReportingProgressAndTheirEnd) {
    SendQueue queue;
    EXPECT_TRUE(queue.Idle());
    Worker worker(queue);
    worker.holdAt = 3;
    const auto first = Job("first");
    const auto second = Job("second");
    const auto third = Job("third");
    queue.Submit(first);
    queue.Submit(second);
    queue.Submit(third);

    ASSERT_TRUE(WaitFor([&] { return first->Written() == 3; }));
    EXPECT_EQ(first->state(), State::Out);
    for (const auto& waiting : {second, third}) {
        EXPECT_EQ(waiting->state(), State::Waiting);
        EXPECT_EQ(waiting->Written(), 0);
    }
    EXPECT_FALSE(queue.Idle());

    queue.Drain();
    worker.holdAt = -1;
    ASSERT_TRUE(queue.WaitIdle(10000));
    for (const auto& job : {first, second, third}) {
        EXPECT_EQ(job->state(), State::Done);
        EXPECT_EQ(job->Written(), job->length());
    }
    EXPECT_EQ(worker.Written(), "firstsecondthird");
    // The reader of the eventfd hears of the ends.
    pollfd ended{queue.EndedFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 0), 1);
}

TEST(SendQueueTest, AJobSubmittedFirstCutsOffTheOneOutAndGoesAheadOfThoseWaiting) {
    SendQueue queue;
    Worker worker(queue);
    worker.holdAt = 2;
    const auto out = Job("AAAA");
    const auto waiting = Job("BBBB");
    queue.Submit(out);
    queue.Submit(waiting);
    ASSERT_TRUE(WaitFor([&] { return out->Written() == 2; }));

    const auto first = Job("CCCC");
    queue.SubmitFirst(first);
    ASSERT_TRUE(WaitFor([&] { return out->Ended(); }));
    EXPECT_EQ(out->state(), State::CutOff);
    EXPECT_EQ(out->Written(), 2);

    worker.holdAt = -1;
    ASSERT_TRUE(queue.WaitIdle(10000));
    EXPECT_EQ(first->state(), State::Done);
    EXPECT_EQ(waiting->state(), State::Done);
    EXPECT_EQ(worker.Written(), "AACCCCBBBB");
}

TEST(SendQueueTest, ACancelledWaitingJobIsNeverWrittenAndACancelledOneOutEndsShort) {
    SendQueue queue;
    Worker worker(queue);
    worker.holdAt = 1;
    const auto out = Job("held");
    const auto dropped = Job("dropped");
    const auto last = Job("last");
    queue.Submit(out);
    queue.Submit(dropped);
    queue.Submit(last);
    ASSERT_TRUE(WaitFor([&] { return out->Written() == 1; }));

    queue.Cancel(dropped);
    // A waiting job ends at once, without the worker.
    EXPECT_EQ(dropped->state(), State::CutOff);
    EXPECT_EQ(dropped->Written(), 0);
    queue.Cancel(out);
    ASSERT_TRUE(WaitFor([&] { return out->Ended(); }));
    EXPECT_EQ(out->state(), State::CutOff);
    EXPECT_EQ(out->Written(), 1);

    worker.holdAt = -1;
    ASSERT_TRUE(queue.WaitIdle(10000));
    queue.Cancel(last);  // ended already: left as it is
    EXPECT_EQ(last->state(), State::Done);
    EXPECT_EQ(worker.Written(), "hlast");
}

TEST(SendQueueTest, ALostJobEndsAloneWithItsCountAndTheWaitingOnesStay) {
    SendQueue queue;
    Worker worker(queue);
    worker.holdAt = 2;
    const auto out = Job("lost job");
    const auto waiting = Job("next");
    queue.Submit(out);
    queue.Submit(waiting);
    ASSERT_TRUE(WaitFor([&] { return out->Written() == 2; }));

    worker.lose = true;
    ASSERT_TRUE(WaitFor([&] { return out->Ended(); }));
    EXPECT_EQ(out->state(), State::Lost);
    EXPECT_EQ(out->Written(), 2);

    worker.holdAt = -1;
    ASSERT_TRUE(queue.WaitIdle(10000));
    EXPECT_EQ(waiting->state(), State::Done);
    EXPECT_EQ(worker.Written(), "lonext");
}

}  // namespace
}  // namespace zarnel
