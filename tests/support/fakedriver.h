#pragma once

#include <sys/ioctl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "serial/portdriver.h"

namespace zarnel::testing {

// The real driver calls, except for what a pseudo-terminal cannot show:
// modem lines the test sets, a driver that refuses settings or rounds the
// rate, RS-485 mode, error counters, breaks, output that never leaves.
// Every modem-line change, break change and discarded output is recorded
// in order.
class FakeDriver final : public PortDriver {
  public:
    int ApplyTty(int fd, const TtySettings& tty, std::uint32_t& reachedRate) override {
        if (refuseSettings) {
            return EINVAL;
        }
        const int error = PortDriver::ApplyTty(fd, tty, reachedRate);
        if (error != 0 || roundedRate == 0) {
            return error;
        }
        reachedRate = roundedRate;
        return CheckReachedRate(tty.baudRate, reachedRate);
    }
    int ModemLines(int, int& lines) override {
        ++modemLineCalls;
        if (refuseModemLines) {
            return ENOTTY;
        }
        lines = modemLines.load();
        ++modemLineReads;
        return 0;
    }
    int SetModemLines(int, int bits, bool on) override {
        Record((bits == TIOCM_DTR   ? "DTR"
                : bits == TIOCM_RTS ? "RTS"
                                    : "?") +
               std::string(on ? "+" : "-"));
        return refuseOutputLines.load();
    }
    int SetRs485(int, bool rtsOnSend) override {
        if (!hasRs485) {
            return ENOTTY;
        }
        Record(rtsOnSend ? "RS485+" : "RS485-");
        return 0;
    }
    int Rs485(int, Rs485Settings& settings) override {
        if (!hasRs485) {
            return ENOTTY;
        }
        settings = foundRs485;
        return 0;
    }
    int PutRs485(int, const Rs485Settings& settings) override {
        Record(settings.raw == foundRs485.raw ? "RS485 as found" : "RS485 other");
        return hasRs485 ? 0 : ENOTTY;
    }
    int OutputLeft(int fd, int& bytes) override {
        ++outputLooks;
        const int error = PortDriver::OutputLeft(fd, bytes);
        bytes += stuckOutput.load();
        return error;
    }
    int DiscardOutput(int fd) override {
        Record("flush");
        return PortDriver::DiscardOutput(fd);
    }
    int SetBreak(int, bool on) override {
        if (onBreak) {
            onBreak(on);
        }
        Record(on ? "break+" : "break-");
        return 0;
    }
    int ErrorCounts(int, LineErrorCounts& counts) override {
        if (!countsErrors) {
            return EINVAL;
        }
        std::lock_guard lock(mutex_);
        counts = errorCounts_;
        return 0;
    }
    void SetErrorCounts(const LineErrorCounts& counts) {
        std::lock_guard lock(mutex_);
        errorCounts_ = counts;
    }

    std::vector<std::string> TakeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    std::atomic<int> modemLines{TIOCM_CTS | TIOCM_DSR | TIOCM_CD};
    std::atomic<bool> refuseSettings{false};
    std::atomic<bool> hasRs485{false};
    // What the driver's RS-485 settings read at open; set before the
    // worker runs.
    Rs485Settings foundRs485;
    // Like a pseudo-terminal: no modem lines, no counters.
    std::atomic<bool> refuseModemLines{false};
    std::atomic<bool> countsErrors{false};
    // The errno value a change of an output line fails with (0: taken);
    // the change is recorded either way.
    std::atomic<int> refuseOutputLines{0};
    // The rate an adapter that rounds reaches (0: the one asked for).
    std::atomic<std::uint32_t> roundedRate{0};
    std::atomic<int> modemLineCalls{0};  // refused ones too
    std::atomic<int> modemLineReads{0};
    // Bytes the output queue always holds on top of the real ones: a line
    // that flow control holds for good, or that nothing listens on.
    std::atomic<int> stuckOutput{0};
    std::atomic<int> outputLooks{0};
    // Runs on the worker's thread as a break starts (true) and ends, before
    // it is recorded; set before the worker runs.
    std::function<void(bool on)> onBreak;

  private:
    void Record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    LineErrorCounts errorCounts_;
};

}  // namespace zarnel::testing
