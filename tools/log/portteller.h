#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zarnel::logtool {

// How the port stands, as the user is told of it.
struct PortState {
    enum class Kind {
        Connecting,  // a network port's connection is being made
        Opened,      // open, bytes are logged
        Waiting,     // not there; looked for again by itself
        Lost,        // went away while open; looked for again by itself
        Moved,       // the name leads to another device now; that is not opened
        Refused,     // can not be used; the worker waits for nothing more
    };
    Kind kind = Kind::Waiting;
    // The port layer's text (the status line's), empty for Opened and
    // Connecting.
    std::string reason;

    bool operator==(const PortState&) const = default;
};

// Turns the port's changes into the lines the user reads, keeping them
// few: a failure that repeats every retry is said once, "connecting" once
// until the port opens or is refused, and a server that drops each
// connection soon after making it (twice in a row within kSteady of the
// open) is counted ("lost again (N times)") at most every kCountEvery; its
// opens are said again only once a connection has lasted kSteady. Program's thread only; time comes in.
class PortTeller {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kSteady = std::chrono::seconds(10);
    static constexpr auto kCountEvery = std::chrono::seconds(30);

    explicit PortTeller(std::string portName) : name_(std::move(portName)) {}

    // The lines to say for a change that came at now.
    [[nodiscard]] std::vector<std::string> Tell(const PortState& state, Clock::time_point now);
    // A line due without a change: a connection that has lasted after
    // dropping; empty otherwise.
    [[nodiscard]] std::optional<std::string> Tick(Clock::time_point now);

  private:
    std::string name_;
    // The last change said or passed over, without Connecting.
    std::optional<PortState> last_;
    bool connectingSaid_ = false;
    // The last loss came soon after its open; two such in a row, and
    // connections are being dropped: only counted from then on.
    bool lastLossQuick_ = false;
    bool dropping_ = false;
    int drops_ = 0;
    Clock::time_point countSaidAt_{};
    Clock::time_point openedAt_{};
    bool open_ = false;
};

// What the user is told of a change, as one line without the program's
// name; portName is the port as given on the command line.
[[nodiscard]] std::string DescribeState(const PortState& state, const std::string& portName);

}  // namespace zarnel::logtool
