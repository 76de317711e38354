#pragma once

namespace zarnel {

// Cuts a wait of the port worker short: a stop, a reconnection request or
// a transmission handed over must not wait out a read time-out or a pause.
// Notify may be called from any thread; waiting is the worker's.
class WakeSignal {
  public:
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();

    void Notify();
    // Waits up to timeoutMs; true when notified (the notification is used up).
    bool Wait(int timeoutMs);
    // Uses up a pending notification.
    void Clear();
    // For poll() beside other descriptors; readable while notified.
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace zarnel
