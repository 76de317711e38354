#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zarnel {

// One transmission: a pass of a Send dialog transfer or a line of the send
// line. The job owns its bytes (shared, so the passes of one periodic
// transfer share one copy) and tells its sender how far the worker got and
// how it ended. The bytes never change once the job exists.
//
// The sender holds the job; the queue holds it while it waits or is out.
class SendJob {
  public:
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    enum class State : std::uint8_t {
        Waiting,  // in the queue, nothing written
        Out,      // the worker is writing it
        Done,     // every byte went
        CutOff,   // ended early on request (a cancelled waiting job: none went)
        Lost,     // the port went away while it was out
    };

    explicit SendJob(Bytes bytes) : bytes_(std::move(bytes)) {}
    SendJob(const SendJob&) = delete;
    SendJob& operator=(const SendJob&) = delete;

    // A job over a copy of size bytes; throws std::bad_alloc when memory
    // is short.
    [[nodiscard]] static std::shared_ptr<SendJob> Copy(const std::uint8_t* data, std::size_t size);

    [[nodiscard]] const Bytes& bytes() const { return bytes_; }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_->data(); }
    [[nodiscard]] std::int32_t length() const { return static_cast<std::int32_t>(bytes_->size()); }

    // Any thread. The acquire pairs with the worker's release when it took
    // or ended the job, so after an ended state Written is the final count.
    [[nodiscard]] State state() const { return state_.load(std::memory_order_acquire); }
    [[nodiscard]] bool Ended() const { return state() > State::Out; }
    // Bytes written so far (for a progress bar), or in the end: for a lost
    // job, those that reached the kernel.
    [[nodiscard]] std::int32_t Written() const { return written_.load(std::memory_order_acquire); }

    // --- Worker thread ---

    // Whether the job has nothing more to write: all went, or it was cut.
    [[nodiscard]] bool Finished() const;
    // Counts one byte as written.
    void Advance();

  private:
    friend class SendQueue;

    // Set through SendQueue::Cancel: the worker stops at its next byte.
    void CutOff() { cut_.store(true, std::memory_order_release); }
    void SetOut() { state_.store(State::Out, std::memory_order_release); }
    void End(State how, std::int32_t written);

    const Bytes bytes_;
    std::atomic<std::int32_t> written_{0};
    std::atomic<bool> cut_{false};
    std::atomic<State> state_{State::Waiting};
};

// The jobs of every sender in one first-in, first-out queue that the port
// worker serves: it takes the front job, writes it a turn at a time, ends
// it and takes the next. Senders submit, cut off or withdraw their own
// jobs from the window thread and then wake the worker; the worker never
// waits for them, and they never wait for the worker.
class SendQueue {
  public:
    SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;
    ~SendQueue();

    // --- Senders (any thread) ---

    // Puts the job behind those waiting.
    void Submit(std::shared_ptr<SendJob> job);
    // Cuts off the job that is out (at most a few more bytes of it go) and
    // puts this one ahead of those waiting.
    void SubmitFirst(std::shared_ptr<SendJob> job);
    // A waiting job leaves the queue at once, ended as cut off with nothing
    // written; the job that is out is cut off and ends at the worker's next
    // turn. An ended job is left alone.
    void Cancel(const std::shared_ptr<SendJob>& job);
    // Whether no job waits or is out.
    [[nodiscard]] bool Idle() const;
    // Whether the worker is writing a job.
    [[nodiscard]] bool AnyOut() const;
    // Waits up to timeoutMs until the queue is idle; true when it is.
    bool WaitIdle(int timeoutMs);
    // An eventfd that becomes readable whenever a job ends; Drain empties
    // it before the reader looks at its jobs.
    [[nodiscard]] int EndedFd() const { return endedFd_; }
    void Drain();

    // --- Worker thread ---

    // The job out, taking the front waiting one when none is; null when the
    // queue is empty (then without taking the lock).
    [[nodiscard]] SendJob* Front();
    // The job out, without taking a new one; null when none is out.
    [[nodiscard]] SendJob* Out() const { return taken_; }
    // Ends the job out: Done or CutOff with what it wrote, or Lost with the
    // bytes that reached the line.
    void EndFront(SendJob::State how, std::int32_t written);

  private:
    void Signal();

    mutable std::mutex lock_;  // the queue's lock: guards waiting_ and out_
    std::condition_variable idle_;
    std::deque<std::shared_ptr<SendJob>> waiting_;
    std::shared_ptr<SendJob> out_;
    // waiting_.size(), stored under the lock with release; the worker's
    // acquire load is its lock-free look at an empty queue.
    std::atomic<std::size_t> waitingCount_{0};
    // Worker thread only: out_.get(), so that a turn with a job out takes
    // no lock.
    SendJob* taken_ = nullptr;
    int endedFd_ = -1;
};

}  // namespace zarnel
