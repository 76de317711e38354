/*
 * Gives tests a raw pseudo-terminal to play the far end of a serial line, and a port map in a
 * temporary folder. The sending and receiving calls work on the non-blocking master and wait in
 * poll, so that a stop flag or a deadline can end them. PortMap points XDG_CONFIG_HOME at its
 * folder for as long as it lives, so it must exist before the code under test looks the variable
 * up.
 */
#include "support/pseudoterminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "serial/portmap.h"

namespace zarnel::testing {

PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slavePath_ = name;
    // Raw mode lets every byte value through unchanged: no echo, no newline translation, no
    // waiting for a whole line.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

// The descriptors go back to -1, so the destructor may call this again after a test has closed the
// pair.
void PseudoTerminal::Close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PseudoTerminal::Send(const std::vector<std::uint8_t>& bytes) {
    const std::atomic<bool> never{false};
    SendUntil(bytes, never);
}

// Returns how many bytes were written, fewer than asked only when stop was set. Any write error
// other than a full queue or an interruption throws.
std::size_t PseudoTerminal::SendUntil(const std::vector<std::uint8_t>& bytes,
                                      const std::atomic<bool>& stop) {
    std::size_t sent = 0;
    while (sent < bytes.size() && !stop.load()) {
        const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("write to the pseudo-terminal failed");
        }
        // At most 100 ms, so that stop is looked at again even when nobody reads the other side.
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return sent;
}

std::vector<std::uint8_t> PseudoTerminal::Receive(std::size_t count,
                                                  std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        // Held at 0 or above, because poll takes a negative time-out as waiting without end.
        const auto left = std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count());
        pollfd p{master_, POLLIN, 0};
        ssize_t n = 0;
        if (::poll(&p, 1, static_cast<int>(left)) > 0) {
            std::uint8_t buffer[4096];
            // Never reads past count: with 10 asked for and 7 already here, at most 3 are taken
            // and the rest stays for the next call.
            n = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n > 0) {
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
        // At the deadline (at once for a zero time-out) only what is
        // there already is taken.
        if (left == 0 && n <= 0) {
            break;
        }
    }
    return bytes;
}

PortMap::PortMap() {
    // A writable array, as mkdtemp puts the name it made in place of the X's.
    char pattern[] = "/tmp/zarnel-config-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    folder_ = root_ + "/zarnel/ports";
    std::filesystem::create_directories(folder_);
    // Copied before setenv, which may invalidate the pointer from getenv. The flag tells a
    // variable that was unset from one that was empty, so the destructor can restore either.
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
}

PortMap::~PortMap() {
    if (hadPrevious_) {
        ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void PortMap::Map(const std::string& comName, const std::string& target) {
    if (const PortMapStatus placed = PlacePortMapLink(folder_, comName, target); !placed.ok()) {
        throw std::runtime_error(placed.message);
    }
}

// Goes through two links: after Plug("COM3", "/dev/pts/5") the map's COM3 leads to devices/COM3,
// and that leads to /dev/pts/5. An empty device removes only the second link, so the map entry
// stays but leads nowhere, like an adapter that has been pulled out.
std::string PortMap::Plug(const std::string& comName, const std::string& device) {
    const std::string devices = root_ + "/devices";
    std::filesystem::create_directories(devices);
    const std::string link = devices + "/" + comName;
    if (device.empty()) {
        ::unlink(link.c_str());
    } else if (const PortMapStatus placed = PlacePortMapLink(devices, comName, device);
               !placed.ok()) {
        throw std::runtime_error(placed.message);
    }
    Map(comName, link);
    return link;
}

}  // namespace zarnel::testing
