#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/portteller.h"
#include "serial/portevents.h"

namespace zarnel::logtool {

class Outputs;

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
    void Connecting() override;
    void Opened() override;
    void OpenFailed(const OpenFailure& failure) override;
    void Lost(std::string_view status, std::string_view why) override;
    void Moved(std::string_view text) override;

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

}  // namespace zarnel::logtool
