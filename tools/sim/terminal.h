#pragma once

#include <unistd.h>

#include <string>
#include <utility>

#include "sim/simresult.h"

namespace zarnel::sim {

// Closes the descriptor it owns, whatever way the program leaves a scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }

    int get() const { return fd_; }

  private:
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

    int fd_ = -1;
};

struct Pty {
    Fd master;
    Fd slave;
    std::string slavePath;
};

// A raw, non-blocking pseudo-terminal whose slave this process keeps open.
Result<Pty> OpenPty();

// SIGINT, SIGTERM and SIGHUP as a readable descriptor, blocked as normal
// signals; SIGPIPE ignored.
Result<Fd> OpenSignalFd();

// The signal that arrived, or 0.
int ReadSignal(int signalFd);

const char* SignalName(int number);

}  // namespace zarnel::sim
