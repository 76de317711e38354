#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zarnel {

// A thread of its own for the window's long jobs (Open Capture, Show
// Again): it runs the tasks posted to it one after another, in order, and
// is started by the first. The poster never waits for a task, except when
// the object goes: tasks not started yet are dropped and the thread is
// joined, so the owner first asks a running task to stop (JobControl).
class JobThread {
  public:
    JobThread() = default;
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;
    ~JobThread();

    // Any thread but the job thread itself.
    void Post(std::function<void()> task);
    // Whether no task runs or waits.
    [[nodiscard]] bool Idle() const;

  private:
    void Run();

    mutable std::mutex queueLock;  // guards queue_, running_ and stopping_
    std::condition_variable queued_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zarnel
