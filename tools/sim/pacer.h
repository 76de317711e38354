#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sim/simresult.h"

namespace zarnel::sim {

// A token bucket on the monotonic clock: credit grows at the rate and is
// spent by writes. The cap keeps a stalled reader from earning a huge burst.
class Pacer {
  public:
    static constexpr auto kTick = std::chrono::milliseconds(10);

    // chunk: the bytes of one write; 0 = a tick's worth at the rate.
    Pacer(std::uint64_t rate, Clock::time_point now, std::uint64_t chunk = 0)
        : rate_(static_cast<double>(rate)), chunk_(chunk), last_(now) {}

    bool unlimited() const { return rate_ == 0; }

    // Bytes per write: by default a tick's worth, which makes the output
    // look smooth; a device that sends in packets asks for their size.
    std::size_t tickBytes() const {
        const double perTick = chunk_ != 0 ? static_cast<double>(chunk_)
                                           : rate_ * std::chrono::duration<double>(kTick).count();
        return static_cast<std::size_t>(std::clamp(perTick, 1.0, 65536.0));
    }

    void Refill(Clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        const double cap = std::max(4.0 * static_cast<double>(tickBytes()), rate_ / 10);
        credit_ = std::min(credit_ + rate_ * seconds, cap);
    }

    std::uint64_t allowance() const {
        return unlimited() ? kNoLimit : static_cast<std::uint64_t>(credit_);
    }

    void Spend(std::size_t n) {
        if (!unlimited()) {
            credit_ -= static_cast<double>(n);
        }
    }

    // How long until a whole tick's worth of credit has built up.
    Clock::duration WaitForTick() const {
        const double missing = static_cast<double>(tickBytes()) - credit_;
        if (unlimited() || missing <= 0) {
            return Clock::duration::zero();
        }
        return std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(missing / rate_)) +
               std::chrono::microseconds(1);
    }

  private:
    double rate_;
    std::uint64_t chunk_;
    double credit_ = 0;
    Clock::time_point last_;
};

}  // namespace zarnel::sim
