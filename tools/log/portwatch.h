#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/portevents.h"

namespace zarnel::logtool {

class Outputs;

// How the port stands, as the user is told of it.
struct PortState {
    enum class Kind {
        Opened,   // open, bytes are logged
        Waiting,  // not there; looked for again every half second
        Lost,     // went away while open; looked for again every half second
        Refused,  // can not be used; the worker waits for nothing more
    };
    Kind kind = Kind::Waiting;
    // The port layer's text (the status line's), empty for Opened.
    std::string reason;

    bool operator==(const PortState&) const = default;
};

// Takes the worker's port events: breaks the outputs' lines where the port
// was lost or reopened (on the worker's thread, in order with its blocks),
// and hands each change of state to the program's thread, waking it
// through an eventfd. The worker only copies a few words under lock_ and
// writes the eventfd, which never blocks.
class PortWatch final : public PortEvents {
  public:
    explicit PortWatch(Outputs& outputs);
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;
    ~PortWatch() override;

    // Worker thread.
    void Opened() override;
    void OpenFailed(std::string_view reason, bool retrying) override;
    void Lost(std::string_view reason) override;

    // The descriptor that is readable while changes wait; Ready is false
    // when it could not be made, for the errno value error() gives.
    [[nodiscard]] bool Ready() const { return eventFd_ >= 0; }
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] int fd() const { return eventFd_; }
    // The changes since the last call, oldest first.
    [[nodiscard]] std::vector<PortState> Take();

  private:
    // Worker thread: queues state unless it is the one queued last. A
    // failed open repeats every half second while the device is away;
    // only a change is worth a word.
    void Publish(PortState state);

    Outputs& outputs_;
    const int eventFd_;
    const int error_;
    std::mutex lock_;  // guards last_ and changes_
    std::optional<PortState> last_;
    std::vector<PortState> changes_;
};

// What the user is told of a change, as one line without the program's
// name; portName is the port as given on the command line.
[[nodiscard]] std::string DescribeState(const PortState& state, const std::string& portName);

}  // namespace zarnel::logtool
