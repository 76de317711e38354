/*
 * Runs timed line changes by polling: StartPulse turns its line at once, StartBreak begins the
 * drain, and what follows happens only when Serve is called with a later time. MsUntilDue tells
 * the caller how long it may wait before that call. The two pulses and the break share the port
 * but keep separate state, so they can overlap. The break moves from draining to holding to none,
 * at most one step per Serve.
 */
#include "serial/linetimers.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "core/linestate.h"

namespace zarnel {

namespace {

void Note(LineTimers::Refusal& refusal, std::uint32_t request, int error) {
    if (error != 0) {
        refusal.requests |= request;
        // The first error stays while later refusals still add their request bits.
        refusal.error = refusal.error != 0 ? refusal.error : error;
    }
}

}  // namespace

LineTimers::LineTimers(SerialPort& port)
    : port_(port),
      pulses_{{{TIOCM_DTR, LineState::kPulseDtr}, {TIOCM_RTS, LineState::kPulseRts}}} {}

LineTimers::Pulse* LineTimers::PulseOf(int bit) {
    for (Pulse& pulse : pulses_) {
        if (pulse.bit == bit) {
            return &pulse;
        }
    }
    return nullptr;
}

int LineTimers::StartPulse(int bit, bool level, int ms, Clock::time_point now) {
    Pulse* pulse = PulseOf(bit);
    if (pulse == nullptr) {
        return EINVAL;
    }
    if (const int error = port_.SetOutputLine(bit, !level); error != 0) {
        // This also cancels an earlier pulse of the line that was still running, so its put-back
        // no longer comes.
        pulse->active = false;
        return error;
    }
    pulse->active = true;
    pulse->level = level;
    pulse->due = now + std::chrono::milliseconds(ms);
    return 0;
}

void LineTimers::DropPulse(int bit) {
    if (Pulse* pulse = PulseOf(bit)) {
        pulse->active = false;
    }
}

void LineTimers::StartBreak(int ms) {
    if (break_ != BreakStep::kNone) {
        return;
    }
    breakMs_ = ms;
    break_ = BreakStep::kDraining;
    port_.BeginDrain();
}

LineTimers::Refusal LineTimers::Serve(Clock::time_point now) {
    Refusal refusal;
    for (Pulse& pulse : pulses_) {
        if (pulse.active && now >= pulse.due) {
            // Cleared before the put-back, so a refused change is reported once and not tried
            // again on the next turn.
            pulse.active = false;
            Note(refusal, pulse.request, port_.SetOutputLine(pulse.bit, pulse.level));
        }
    }
    if (break_ == BreakStep::kDraining && !port_.Draining()) {
        if (const int error = port_.SetBreak(true); error != 0) {
            Note(refusal, LineState::kSendBreak, error);
            break_ = BreakStep::kNone;
        } else {
            break_ = BreakStep::kHolding;
            // The time counts from the start of the break, not from the request, so a slow drain
            // does not shorten it.
            breakDue_ = now + std::chrono::milliseconds(breakMs_);
        }
    } else if (break_ == BreakStep::kHolding && now >= breakDue_) {
        break_ = BreakStep::kNone;
        Note(refusal, LineState::kSendBreak, port_.SetBreak(false));
    }
    return refusal;
}

int LineTimers::MsUntilDue(Clock::time_point now) const {
    Clock::duration next = Clock::duration::max();
    for (const Pulse& pulse : pulses_) {
        if (pulse.active) {
            next = std::min(next, pulse.due - now);
        }
    }
    if (break_ == BreakStep::kHolding) {
        next = std::min(next, breakDue_ - now);
    }
    if (next == Clock::duration::max()) {
        return -1;
    }
    // Rounding down would turn 0.4 ms left into 0 and make the caller spin; this gives 1. An
    // overdue change gives 0, not a negative that could pass for -1.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next).count();
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms, 0));
}

LineTimers::Refusal LineTimers::EndAll() {
    Refusal refusal;
    for (Pulse& pulse : pulses_) {
        if (pulse.active) {
            pulse.active = false;
            Note(refusal, pulse.request, port_.SetOutputLine(pulse.bit, pulse.level));
        }
    }
    // A break still draining has not touched the line, so it is only forgotten.
    if (break_ == BreakStep::kHolding) {
        Note(refusal, LineState::kSendBreak, port_.SetBreak(false));
    }
    break_ = BreakStep::kNone;
    return refusal;
}

}  // namespace zarnel
