#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "serial/serialport.h"

namespace zarnel {

// The changes of the line that last a while: Pulse DTR and Pulse RTS (the
// line turned over now, put back when due) and Send Break (the output
// already accepted drains first, within the port's bound, then the line is
// held in break until due). Each is a deadline that the port worker serves
// between its reads, so it goes on reading and carrying out other requests
// meanwhile, and a stop never waits for the line. Worker thread only.
class LineTimers {
  public:
    using Clock = std::chrono::steady_clock;

    // The port must outlive the timers.
    explicit LineTimers(SerialPort& port);
    LineTimers(const LineTimers&) = delete;
    LineTimers& operator=(const LineTimers&) = delete;

    // The requests (LineState bits) whose line change the device refused
    // at a step, and the first error.
    struct Refusal {
        std::uint32_t requests = 0;
        int error = 0;
    };

    // Turns the output line bit (TIOCM_DTR, TIOCM_RTS) to the opposite of
    // level now and back to level ms later; a pulse of a line that is still
    // pulsing starts its time again. Gives the error of the first change,
    // after which no pulse runs.
    [[nodiscard]] int StartPulse(int bit, bool level, int ms, Clock::time_point now);
    // Forgets a pulse of the line: a level set by hand replaces it.
    void DropPulse(int bit);
    // A break of ms once the output already accepted has left the line; a
    // break asked for while one is under way is that break.
    void StartBreak(int ms);
    // Carries out what is due at now. The caller has let the port look at
    // its drain first (SerialPort::ContinueDrain).
    Refusal Serve(Clock::time_point now);
    // Whether a transmission waits: the break and its drain come between
    // two of its bytes.
    [[nodiscard]] bool HoldsOutput() const { return break_ != BreakStep::kNone; }
    // Whether no pulse or break is under way.
    [[nodiscard]] bool Idle() const {
        return break_ == BreakStep::kNone && !pulses_[0].active && !pulses_[1].active;
    }
    // Milliseconds until the next change is due, rounded up; -1 when none
    // waits on the clock (a drain caps the port's waits itself).
    [[nodiscard]] int MsUntilDue(Clock::time_point now) const;
    // Puts each pulsed line back and ends a break at once, before the port
    // closes or the worker ends.
    Refusal EndAll();

  private:
    struct Pulse {
        int bit;
        std::uint32_t request;
        bool active = false;
        bool level = false;
        Clock::time_point due{};
    };
    enum class BreakStep { kNone, kDraining, kHolding };
    Pulse* PulseOf(int bit);

    SerialPort& port_;
    std::array<Pulse, 2> pulses_;
    BreakStep break_ = BreakStep::kNone;
    int breakMs_ = 0;
    Clock::time_point breakDue_{};
};

}  // namespace zarnel
