#include "log/runloop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/syserror.h"
#include "core/zarnelapp.h"
#include "log/outputs.h"
#include "log/portwatch.h"
#include "log/stderrmessagebox.h"
#include "serial/portlink.h"

namespace zarnel::logtool {

namespace {

// How often the outputs are looked at for a failure while the port runs.
constexpr int kFailureCheckMs = 250;
// How long the last bytes may take to be written at the end before the
// user is told that a second signal ends the run without them.
constexpr auto kSlowFlush = std::chrono::seconds(2);

void Say(const std::string& text) {
    std::fputs(("zarnel-log: " + text + "\n").c_str(), stderr);
}

const char* SignalName(int signal) {
    switch (signal) {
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

// SIGINT, SIGTERM and SIGHUP, blocked in every thread and read from a
// signalfd by the program's thread. Threads take the mask of the thread
// that starts them, so it is made before any other thread exists.
class TerminationSignals {
  public:
    TerminationSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        if (::pthread_sigmask(SIG_BLOCK, &set_, nullptr) == 0) {
            fd_ = ::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
        }
        error_ = fd_ < 0 ? errno : 0;
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    ~TerminationSignals() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] int error() const { return error_; }
    // The signal that came, or 0.
    int Take() {
        signalfd_siginfo info{};
        if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            return 0;
        }
        return static_cast<int>(info.ssi_signo);
    }
    // Waits up to timeoutMs for a signal; the signal or 0.
    int Wait(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 ? Take() : 0;
    }

  private:
    sigset_t set_{};
    int fd_ = -1;
    int error_ = 0;
};

// Whether nobody reads fd any more (a pipe whose reader closed it).
bool ReaderGone(int fd) {
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// The run of one port: its worker, its outputs, and what the program's
// thread tells the user.
class Run {
  public:
    Run(const LogOptions& options, TerminationSignals& signals)
        : options_(options), signals_(signals), app_(messages_) {
        app_.settings = options.settings;
        app_.extra.otherBaudRate = options.otherBaudRate;
    }

    int Go() {
        std::string error;
        if (!outputs_.Open(options_, app_.bytesRead, error)) {
            Say(error);
            return kExitFailure;
        }
        if (!watch_.Ready()) {
            Say("can not follow the port: " + SystemErrorText(watch_.error()));
            outputs_.Stop();
            return kExitFailure;
        }
        app_.blocks.Join(outputs_);
        if (options_.comIndex < 0) {
            link_.SetPortPath(options_.port);
        }
        link_.SetEvents(&watch_);
        // There is no Port Settings here: a new choice is a new run.
        link_.SetMovedAdvice("start zarnel-log again to use it");
        link_.Start();
        Watch();
        return End();
    }

  private:
    // Until a signal, a refused port or a failed output.
    void Watch() {
        for (;;) {
            pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, kFailureCheckMs) < 0 && errno != EINTR) {
                Say("can not wait for the port: " + SystemErrorText(errno));
                status_ = kExitFailure;
                return;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                signal_ = signals_.Take();
                if (signal_ != 0) {
                    return;
                }
            }
            if (const auto line = teller_.Tick(std::chrono::steady_clock::now())) {
                Say(*line);
            }
            if (TellChanges()) {
                status_ = kExitFailure;
                return;
            }
            if (OutputFailed()) {
                return;
            }
        }
    }

    // Tells the user of each change of the port; true once it was refused.
    bool TellChanges() {
        bool refused = false;
        for (const PortState& state : watch_.Take()) {
            const std::vector<std::string> lines =
                teller_.Tell(state, std::chrono::steady_clock::now());
            for (const std::string& line : lines) {
                Say(line);
            }
            // Another program reading the same device (ModemManager
            // probing a new port) takes bytes away: said once an open.
            if (state.kind == PortState::Kind::Opened && !lines.empty()) {
                if (const std::string notice = app_.PortNotice(); !notice.empty()) {
                    Say(notice);
                }
            }
            refused = refused || state.kind == PortState::Kind::Refused;
        }
        return refused;
    }

    // Whether an output ended by itself; its reason is told, unless it was
    // standard output's reader that went away (as `head` does), which ends
    // the run as quietly as a signal.
    bool OutputFailed() {
        const Outputs::Failure failure = outputs_.FirstFailure();
        if (failure.text.empty()) {
            return false;
        }
        failureTold_ = true;
        if (!(failure.onStdout && ReaderGone(STDOUT_FILENO))) {
            Say(failure.text);
            status_ = kExitFailure;
        }
        return true;
    }

    int End() {
        link_.Stop();
        // The device is free again while the last lines are written.
        link_.ClosePort();
        app_.blocks.Leave(outputs_);
        outputs_.RequestStop();
        if (!WaitForOutputs()) {
            Say("ended before " + outputs_.Unfinished() + " took everything received");
            // Their writers may be held by a reader that takes nothing:
            // the process ends without waiting for them.
            std::fflush(stderr);
            ::_exit(kExitFailure);
        }
        if (!outputs_.Finished()) {
            // Standard output failed and its writer is still held in a write
            // its reader takes nothing of (a terminal or a socket; a pipe's
            // writer gives up by itself): joining it could wait forever.
            // The files are complete; the process ends without it.
            if (!failureTold_) {
                OutputFailed();
            }
            std::fflush(stderr);
            ::_exit(kExitFailure);
        }
        outputs_.Stop();
        if (!failureTold_ && OutputFailed()) {
            status_ = kExitFailure;
        }
        for (const std::string& report : outputs_.CountReports(app_.bytesRead.load())) {
            Say(report);
        }
        if (signal_ != 0) {
            // The worker's own count stops at the byte it last handed on;
            // the outputs were given whole blocks.
            Say(std::string("stopped by ") + SignalName(signal_) + "; " +
                std::to_string(outputs_.ReceivedBytes()) + " bytes received");
        }
        return status_;
    }

    // Waits until every output has written what it holds; false when a
    // second signal came first.
    bool WaitForOutputs() {
        const auto start = std::chrono::steady_clock::now();
        bool told = false;
        while (!outputs_.Settled()) {
            if (signals_.Wait(50) != 0) {
                return false;
            }
            if (!told && std::chrono::steady_clock::now() - start > kSlowFlush) {
                Say("still writing to " + outputs_.Unfinished() +
                    "; a second signal ends the run without waiting");
                told = true;
            }
        }
        return true;
    }

    const LogOptions& options_;
    TerminationSignals& signals_;
    StderrMessageBox messages_;
    CZarnelApp app_;
    // The outputs outlive the worker, which is stopped before they go.
    Outputs outputs_;
    PortWatch watch_{outputs_};
    PortLink link_{app_};
    int status_ = kExitOk;
    int signal_ = 0;
    bool failureTold_ = false;
    PortTeller teller_{options_.port};
};

}  // namespace

int RunLogger(const LogOptions& options) {
    // A reader that went away shows as a failed write, not a killed process.
    ::signal(SIGPIPE, SIG_IGN);
    TerminationSignals signals;
    if (signals.fd() < 0) {
        Say("can not watch for signals: " + SystemErrorText(signals.error()));
        return kExitFailure;
    }
    Run run(options, signals);
    return run.Go();
}

}  // namespace zarnel::logtool
