/*
 * Serves one TCP client at a time from a thread of its own. Run waits on the stop pipe together
 * with the open connection or, when there is none, the listening socket; what it receives goes
 * through answer_, is recorded, and the reply is sent back. The connection, the count and the
 * record are shared with the test's calls under lock_.
 */
#include "support/loopbackpeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zarnel::testing {

namespace {

// One send may take only part of the data, so this goes on from where the last one stopped.
// MSG_NOSIGNAL makes a connection the client has closed a false return instead of a SIGPIPE that
// would end the test program.
bool SendAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LoopbackPeer::LoopbackPeer(Answer answer) : answer_(std::move(answer)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one; getsockname then writes it back into address for
    // port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stopFds_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because Run uses the descriptors set up above without taking the lock.
    thread_ = std::thread(&LoopbackPeer::Run, this);
}

LoopbackPeer::LoopbackPeer(HangUp hangUp) : LoopbackPeer() {
    // No client can connect before the port is known, but the thread
    // reads this under the lock all the same.
    std::lock_guard hold(lock_);
    hangUp_ = std::move(hangUp);
}

LoopbackPeer::~LoopbackPeer() {
    // The byte wakes Run out of a poll that has no time-out. The descriptors are closed only after
    // the join, as Run polls them until it ends.
    const char stop = 0;
    static_cast<void>(::write(stopFds_[1], &stop, 1));
    thread_.join();
    for (const int fd : {listenFd_, stopFds_[0], stopFds_[1]}) {
        ::close(fd);
    }
}

LoopbackPeer::Bytes LoopbackPeer::Received() {
    std::lock_guard hold(lock_);
    return received_;
}

int LoopbackPeer::Connections() {
    std::lock_guard hold(lock_);
    return connections_;
}

bool LoopbackPeer::Send(const Bytes& bytes) {
    std::lock_guard hold(lock_);
    return connFd_ >= 0 && SendAll(connFd_, bytes.data(), bytes.size());
}

void LoopbackPeer::CloseConnection() {
    std::lock_guard hold(lock_);
    if (connFd_ >= 0) {
        ::close(connFd_);
        connFd_ = -1;
    }
}

void LoopbackPeer::Run() {
    for (;;) {
        int conn = -1;
        {
            std::lock_guard hold(lock_);
            conn = connFd_;
        }
        // While a connection is open the listening socket is not polled, so a further client waits
        // in the backlog until this one ends.
        pollfd fds[2] = {{stopFds_[0], POLLIN, 0}, {conn >= 0 ? conn : listenFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents == 0) {
            continue;
        }
        if (conn < 0) {
            const int taken = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard hold(lock_);
            connections_ += taken >= 0 ? 1 : 0;
            // Such a connection is counted but never becomes connFd_, so Send keeps returning
            // false.
            if (taken >= 0 && hangUp_) {
                SendAll(taken, hangUp_->greeting.data(), hangUp_->greeting.size());
                ::close(taken);
                continue;
            }
            connFd_ = taken;
            continue;
        }
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0) {
            std::lock_guard hold(lock_);
            ::close(connFd_);
            connFd_ = -1;
            continue;
        }
        const Bytes chunk(buffer, buffer + n);
        // Called without lock_, since the function may call CloseConnection, which takes the same
        // non-recursive mutex.
        const Bytes reply = answer_ ? answer_(chunk) : Bytes{};
        std::lock_guard hold(lock_);
        // Recorded before the reply goes out, so a client that has seen the reply finds its chunk
        // in Received.
        received_.insert(received_.end(), chunk.begin(), chunk.end());
        // The answer function may have closed the connection meanwhile.
        if (connFd_ >= 0) {
            SendAll(connFd_, reply.data(), reply.size());
        }
    }
    std::lock_guard hold(lock_);
    if (connFd_ >= 0) {
        ::close(connFd_);
        connFd_ = -1;
    }
}

}  // namespace zarnel::testing
