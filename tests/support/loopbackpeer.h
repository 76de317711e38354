#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarnel::testing {

// A TCP server of the test's own on the loopback address (a port that was
// free), taking one connection at a time. Each chunk received is handed to
// the answer function on the peer's thread, and what it returns is sent
// back; the default answers nothing, as a server that ignores what it is
// told. The test may also send at any time.
class LoopbackPeer {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Answer = std::function<Bytes(const Bytes& chunk)>;

    explicit LoopbackPeer(Answer answer = {});
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Everything received over all connections, and how many were taken.
    [[nodiscard]] Bytes Received();
    [[nodiscard]] int Connections();
    // Sends to the connection open now; false when there is none.
    bool Send(const Bytes& bytes);

  private:
    void Run();

    Answer answer_;
    int listenFd_ = -1;
    int stopFds_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::mutex lock_;  // guards the fields below and writes to connFd_
    int connFd_ = -1;
    int connections_ = 0;
    Bytes received_;
    std::thread thread_;
};

}  // namespace zarnel::testing
