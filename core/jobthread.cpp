/*
 * Runs posted tasks in order on one thread, with the queue and its flags handed over under
 * queueLock.
 */
#include "core/jobthread.h"

#include <utility>

namespace zarnel {

JobThread::~JobThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard hold(queueLock);
        stopping_ = true;
        // Swapped out under the lock but destroyed after the join, so the dropped tasks' contents
        // are released without queueLock held.
        dropped.swap(queue_);
    }
    queued_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void JobThread::Post(std::function<void()> task) {
    {
        std::lock_guard hold(queueLock);
        queue_.push_back(std::move(task));
        // Tested under the lock, so two first posters cannot both start a thread.
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    queued_.notify_one();
}

bool JobThread::Idle() const {
    std::lock_guard hold(queueLock);
    return !running_ && queue_.empty();
}

void JobThread::Run() {
    std::unique_lock hold(queueLock);
    for (;;) {
        queued_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        // Checked before the queue, so stopping wins over waiting tasks.
        if (stopping_) {
            return;
        }
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        hold.unlock();
        task();
        task = nullptr;  // what it holds goes on this thread, before it counts as done
        hold.lock();
        running_ = false;
    }
}

}  // namespace zarnel
