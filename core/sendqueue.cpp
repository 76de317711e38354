#include "core/sendqueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace zarnel {

std::shared_ptr<SendJob> SendJob::Copy(const std::uint8_t* data, std::size_t size) {
    return std::make_shared<SendJob>(
        std::make_shared<const std::vector<std::uint8_t>>(data, data + size));
}

bool SendJob::Finished() const {
    // Only the worker writes the count; the acquire pairs with CutOff.
    return written_.load(std::memory_order_relaxed) >= length() ||
           cut_.load(std::memory_order_acquire);
}

void SendJob::Advance() {
    // Release, so a progress bar's acquire sees a count of bytes written.
    written_.store(written_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SendJob::End(State how, std::int32_t written) {
    // Relaxed: the state's release publishes the final count with it.
    written_.store(written, std::memory_order_relaxed);
    state_.store(how, std::memory_order_release);
}

SendQueue::SendQueue() : endedFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SendQueue::~SendQueue() {
    if (endedFd_ >= 0) {
        ::close(endedFd_);
    }
}

void SendQueue::Submit(std::shared_ptr<SendJob> job) {
    std::lock_guard hold(lock_);
    waiting_.push_back(std::move(job));
    waitingCount_.store(waiting_.size(), std::memory_order_release);
}

void SendQueue::SubmitFirst(std::shared_ptr<SendJob> job) {
    std::lock_guard hold(lock_);
    if (out_ != nullptr) {
        out_->CutOff();
    }
    waiting_.push_front(std::move(job));
    waitingCount_.store(waiting_.size(), std::memory_order_release);
}

void SendQueue::Cancel(const std::shared_ptr<SendJob>& job) {
    if (job == nullptr) {
        return;
    }
    {
        std::lock_guard hold(lock_);
        if (job == out_) {
            job->CutOff();
            return;
        }
        const auto at = std::find(waiting_.begin(), waiting_.end(), job);
        if (at == waiting_.end()) {
            return;  // ended already
        }
        waiting_.erase(at);
        waitingCount_.store(waiting_.size(), std::memory_order_release);
        job->End(SendJob::State::CutOff, 0);
        idle_.notify_all();
    }
    Signal();
}

bool SendQueue::Idle() const {
    std::lock_guard hold(lock_);
    return out_ == nullptr && waiting_.empty();
}

bool SendQueue::AnyOut() const {
    std::lock_guard hold(lock_);
    return out_ != nullptr;
}

bool SendQueue::WaitIdle(int timeoutMs) {
    std::unique_lock hold(lock_);
    return idle_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [this] { return out_ == nullptr && waiting_.empty(); });
}

void SendQueue::Drain() {
    std::uint64_t count = 0;
    while (::read(endedFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

SendJob* SendQueue::Front() {
    if (taken_ != nullptr) {
        return taken_;
    }
    // The acquire pairs with the release under the lock of a submit; a job
    // submitted after this look comes with the wake that follows it.
    if (waitingCount_.load(std::memory_order_acquire) == 0) {
        return nullptr;
    }
    std::lock_guard hold(lock_);
    if (waiting_.empty()) {
        return nullptr;  // cancelled meanwhile
    }
    out_ = std::move(waiting_.front());
    waiting_.pop_front();
    waitingCount_.store(waiting_.size(), std::memory_order_release);
    out_->SetOut();
    taken_ = out_.get();
    return taken_;
}

void SendQueue::EndFront(SendJob::State how, std::int32_t written) {
    if (taken_ == nullptr) {
        return;
    }
    {
        std::lock_guard hold(lock_);
        // Ended before it leaves, so that an idle queue has every job's end
        // in place.
        out_->End(how, written);
        out_.reset();
        taken_ = nullptr;
        idle_.notify_all();
    }
    Signal();
}

void SendQueue::Signal() {
    const std::uint64_t one = 1;
    while (::write(endedFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace zarnel
