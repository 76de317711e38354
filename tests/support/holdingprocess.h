#pragma once

#include <sys/types.h>

#include <string>

namespace zarnel::testing {

// Another program holding a device: "sleep" with the device as its
// standard input, as ModemManager holds a port it probes. Killed when the
// object goes.
class HoldingProcess {
  public:
    explicit HoldingProcess(const std::string& devicePath);
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    ~HoldingProcess();

    // 0 when it could not be started.
    pid_t pid() const { return pid_; }
    // Waits until the process runs "sleep" with the device open; false if
    // that does not happen within a few seconds.
    bool Ready() const;

  private:
    pid_t pid_ = 0;
    std::string devicePath_;
};

}  // namespace zarnel::testing
