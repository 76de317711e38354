#pragma once

#include <sys/ioctl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "serial/portdriver.h"

namespace zarnel::testing {

// The real driver calls, except for what a pseudo-terminal cannot show:
// modem lines the test sets, a driver that refuses settings, RS-485 mode.
// Every modem-line change and drain is recorded in order.
class FakeDriver final : public PortDriver {
  public:
    int ApplyTty(int fd, const TtySettings& tty) override {
        if (refuseSettings) {
            return EINVAL;
        }
        return PortDriver::ApplyTty(fd, tty);
    }
    int ModemLines(int, int& lines) override {
        lines = modemLines.load();
        return 0;
    }
    int SetModemLines(int, int bits, bool on) override {
        Record((bits == TIOCM_DTR   ? "DTR"
                : bits == TIOCM_RTS ? "RTS"
                                    : "?") +
               std::string(on ? "+" : "-"));
        return 0;
    }
    int SetRs485(int, bool rtsOnSend) override {
        if (!hasRs485) {
            return ENOTTY;
        }
        Record(rtsOnSend ? "RS485+" : "RS485-");
        return 0;
    }
    int Drain(int) override {
        Record("drain");
        return 0;
    }

    std::vector<std::string> TakeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    std::atomic<int> modemLines{TIOCM_CTS | TIOCM_DSR | TIOCM_CD};
    std::atomic<bool> refuseSettings{false};
    std::atomic<bool> hasRs485{false};

  private:
    void Record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace zarnel::testing
