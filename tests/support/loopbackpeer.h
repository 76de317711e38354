#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
    // A server busy with another client: it sends a greeting to each
    // connection it takes and closes it at once.
    struct HangUp {
        Bytes greeting;
    };

    explicit LoopbackPeer(Answer answer = {});
    explicit LoopbackPeer(HangUp hangUp);
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Everything received over all connections, and how many were taken.
    [[nodiscard]] Bytes Received();
    [[nodiscard]] int Connections();
    // Sends to the connection open now; false when there is none.
    bool Send(const Bytes& bytes);
    // Closes the connection open now (an answer function may call it).
    void CloseConnection();

  private:
    void Run();

    Answer answer_;
    std::optional<HangUp> hangUp_;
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
