#include "sim/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace zarnel::sim {

namespace {

Status SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return SystemError("cannot make the pseudo-terminal non-blocking");
    }
    return kOk;
}

Status MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return SystemError("cannot read the pseudo-terminal settings");
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return SystemError("cannot set the pseudo-terminal to raw mode");
    }
    return kOk;
}

Result<std::string> SlaveName(int slave) {
    std::array<char, 256> name{};
    if (const int err = ::ttyname_r(slave, name.data(), name.size()); err != 0) {
        return SystemError("cannot name the pseudo-terminal", err);
    }
    return std::string(name.data());
}

}  // namespace

// The slave stays open in this process for its whole life: otherwise the
// line hangs up each time the monitor closes the port, whatever was sent
// meanwhile is thrown away, and the master only reads EIO until it reopens.
Result<Pty> OpenPty() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return SystemError("cannot open a pseudo-terminal");
    }
    Pty pty{Fd(master), Fd(slave), {}};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (Status raw = MakeRaw(slave); !raw.ok()) {
        return raw.error();
    }
    if (Status nonBlocking = SetNonBlocking(master); !nonBlocking.ok()) {
        return nonBlocking.error();
    }
    auto name = SlaveName(slave);
    if (!name.ok()) {
        return name.error();
    }
    pty.slavePath = std::move(name.value());
    return pty;
}

// Blocked before anything is set up, so that a Ctrl-C at any moment still
// lets the program put the port map back.
Result<Fd> OpenSignalFd() {
    // A closed stdout or stderr must show up as a failed write, not kill us
    // with the port map still pointing at a pty that is about to vanish.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return SystemError("cannot block signals");
    }
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        return SystemError("cannot open a signalfd");
    }
    return Fd(fd);
}

int ReadSignal(int signalFd) {
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

const char* SignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace zarnel::sim
