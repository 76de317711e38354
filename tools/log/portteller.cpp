/*
 * Decides which port changes are worth a line, by comparing each with the one before and with the
 * time since the last open. Tell takes every change, while Tick has to be called between changes,
 * as a connection that simply lasts brings none. Both work on the same open time and dropping
 * flag, and the caller passes in the clock's time. DescribeState holds the plain wording and keeps
 * no state.
 */
#include "log/portteller.h"

#include <utility>

namespace zarnel::logtool {

std::vector<std::string> PortTeller::Tell(const PortState& state, Clock::time_point now) {
    using Kind = PortState::Kind;
    // Returns before last_ is replaced, so a Connecting between two equal failures doesn't make
    // the second look new.
    if (state.kind == Kind::Connecting) {
        // Each retry connects again; said once until it comes to something,
        // and not after a loss, which said that the port is waited for.
        if (connectingSaid_ || dropping_ || (last_ && last_->kind == Kind::Lost)) {
            return {};
        }
        connectingSaid_ = true;
        return {DescribeState(state, name_)};
    }
    // Empty before the first change, which therefore never equals state and is said.
    const std::optional<PortState> before = std::exchange(last_, state);
    const bool wasLost = before && before->kind == Kind::Lost;
    std::vector<std::string> lines;
    switch (state.kind) {
        case Kind::Connecting:
            break;
        case Kind::Opened:
            connectingSaid_ = false;
            open_ = true;
            openedAt_ = now;
            if (!dropping_) {
                lines.push_back(DescribeState(state, name_));
            }
            break;
        case Kind::Lost: {
            // Opened at 0 s and lost at 4 s is quick; lost at 10 s is not, nor is a loss with no
            // open before it.
            const bool quick = open_ && now - openedAt_ < kSteady;
            open_ = false;
            if (dropping_) {
                ++drops_;
                // With the count said at 0 s as 2 and a loss every 5 s, the next line comes at 30
                // s and says 8 times.
                if (now - countSaidAt_ >= kCountEvery) {
                    countSaidAt_ = now;
                    lines.push_back(name_ + " lost again (" + std::to_string(drops_) +
                                    " times); waiting for it to come back");
                }
            } else if (quick && lastLossQuick_) {
                // The second connection in a row dropped soon after it was
                // made: from here on only counted.
                dropping_ = true;
                // The first of the two losses was already told in full, so the count starts with
                // both.
                drops_ = 2;
                countSaidAt_ = now;
                lines.push_back(name_ + " lost again (2 times); waiting for it to come back");
            } else {
                lines.push_back(DescribeState(state, name_));
            }
            lastLossQuick_ = quick;
            break;
        }
        case Kind::Waiting:
            // "lost" already said that it is being waited for; a retry
            // that fails alike says nothing new.
            if (!wasLost && !(before == state)) {
                // The comparison takes in the reason, so a retry that fails for another reason is
                // said.
                lines.push_back(DescribeState(state, name_));
            }
            if (wasLost) {
                // Keeps the loss as the last change, however many retries follow. Otherwise the
                // next Connecting would be announced, although the loss already said that the port
                // is waited for.
                last_ = before;
            }
            break;
        case Kind::Moved:
        case Kind::Refused:
            connectingSaid_ = false;
            // Ends the counting too, so a later open is said at once.
            dropping_ = lastLossQuick_ = false;
            if (!(before == state)) {
                lines.push_back(DescribeState(state, name_));
            }
            break;
    }
    return lines;
}

std::optional<std::string> PortTeller::Tick(Clock::time_point now) {
    if (!dropping_ || !open_ || now - openedAt_ < kSteady) {
        return std::nullopt;
    }
    // Clearing both makes this line come once, and it takes two new quick losses to start counting
    // again.
    dropping_ = lastLossQuick_ = false;
    return name_ + " opened; it has stayed open after " + std::to_string(drops_) +
           (drops_ == 1 ? " loss" : " losses");
}

std::string DescribeState(const PortState& state, const std::string& portName) {
    switch (state.kind) {
        case PortState::Kind::Connecting:
            return "connecting to " + portName;
        case PortState::Kind::Opened:
            return portName + " opened";
        case PortState::Kind::Waiting:
            return "waiting for " + portName + ": " + state.reason;
        case PortState::Kind::Lost:
            return portName + " lost (" + state.reason + "); waiting for it to come back";
        case PortState::Kind::Moved:
            // The reason stands alone here as the whole line, without the port's name.
            return state.reason;
        case PortState::Kind::Refused:
            return portName + " can not be used: " + state.reason;
    }
    return {};
}

}  // namespace zarnel::logtool
