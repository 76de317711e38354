#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "support/loopbackpeer.h"

namespace zarnel::testing {

// A Telnet COM Port Control server of the test's own: it takes the
// option (and binary, suppress-go-ahead), confirms every setting as asked,
// and records the COM Port Control commands the client sent.
class ComPortResponder {
  public:
    using Bytes = LoopbackPeer::Bytes;

    static constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253,
                                  kWont = 252, kDont = 254, kComPort = 44;
    static constexpr std::uint8_t kSetControl = 5, kNotifyModemState = 7, kSetModemStateMask = 11;

    struct Command {
        std::uint8_t code;
        Bytes value;
    };

    LoopbackPeer::Bytes Answer(const LoopbackPeer::Bytes& chunk) {
        Bytes reply;
        std::lock_guard hold(lock_);
        pending_.insert(pending_.end(), chunk.begin(), chunk.end());
        std::size_t i = 0;
        while (i < pending_.size()) {
            if (pending_[i] != kIac) {
                ++i;
                continue;
            }
            if (i + 2 >= pending_.size()) {
                break;
            }
            const std::uint8_t verb = pending_[i + 1];
            const std::uint8_t option = pending_[i + 2];
            if (verb == kWill || verb == kDo) {
                const bool taken = option == kComPort || option == 0 || option == 3;
                const std::uint8_t answer =
                    verb == kWill ? (taken ? kDo : kDont) : (taken ? kWill : kWont);
                reply.insert(reply.end(), {kIac, answer, option});
                i += 3;
                continue;
            }
            if (verb != kSb) {
                i += verb == kWont || verb == kDont ? 3 : 2;
                continue;
            }
            std::size_t end = i + 2;
            while (end + 1 < pending_.size() &&
                   !(pending_[end] == kIac && pending_[end + 1] == kSe)) {
                ++end;
            }
            if (end + 1 >= pending_.size()) {
                break;
            }
            // Every command is answered as RFC 2217 says, the modem-state
            // mask among them (ser2net leaves that one unanswered).
            if (option == kComPort && end > i + 3) {
                const Command command{pending_[i + 3],
                                      Bytes(pending_.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                            pending_.begin() + static_cast<std::ptrdiff_t>(end))};
                commands_.push_back(command);
                // The server's answer is the client's command plus 100, confirming the value.
                reply.insert(reply.end(),
                             {kIac, kSb, kComPort, static_cast<std::uint8_t>(command.code + 100)});
                reply.insert(reply.end(), command.value.begin(), command.value.end());
                reply.insert(reply.end(), {kIac, kSe});
            }
            i = end + 2;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
        return reply;
    }

    // Whether a command with this code has been received.
    bool Received(std::uint8_t code) {
        std::lock_guard hold(lock_);
        return std::any_of(commands_.begin(), commands_.end(),
                           [code](const Command& command) { return command.code == code; });
    }

    // The values of the SET-CONTROL commands received so far.
    Bytes Controls() {
        std::lock_guard hold(lock_);
        Bytes values;
        for (const Command& command : commands_) {
            if (command.code == kSetControl && command.value.size() == 1) {
                values.push_back(command.value[0]);
            }
        }
        return values;
    }

  private:
    std::mutex lock_;  // guards the fields below
    Bytes pending_;
    std::vector<Command> commands_;
};

}  // namespace zarnel::testing
