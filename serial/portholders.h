#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zarnel {

// A process that has a descriptor open on a device.
struct PortHolder {
    int pid = 0;
    std::string name;  // the process's command name, as the kernel keeps it
};

// The processes other than self that hold the character device whose
// device number (st_rdev) is device, found through the descriptor links in
// procRoot/<pid>/fd. Processes whose descriptors may not be read are
// passed over. A program that opened the port without taking its lock
// (ModemManager probing a new ttyACM) takes bytes meant for this one; this
// is how it is found. The process that made the pseudo-terminal the port
// leads to (its descriptor is the pair's master: a link to /dev/ptmx whose
// fdinfo names the slave's index) is the device's side of the line, not
// another user, and is not counted even when it holds the slave too. Costs
// a directory read per process and a readlink per descriptor; only links
// into /dev are followed further.
[[nodiscard]] std::vector<PortHolder> FindPortHolders(std::uint64_t device,
                                                      const std::string& procRoot, int self);

// "COM1 is also open in PID 1234 (ModemManager)", several holders joined
// by commas; empty without holders.
[[nodiscard]] std::string PortHoldersText(const std::string& comName,
                                          const std::vector<PortHolder>& holders);

// Tells a periodic check whether the process table is worth scanning
// again. A scan costs about a millisecond per 25 processes (see
// bench/port_holders_bench); the kernel reports every open and close of the
// device node through inotify for almost nothing, so between those the
// answer cannot have changed, except for descriptors passed on without an
// open (a fork), which a full scan every kFullScanEvery checks still finds.
// Any thread; one lock (mutex_) guards the state.
class HolderScanGate {
  public:
    HolderScanGate() = default;
    HolderScanGate(const HolderScanGate&) = delete;
    HolderScanGate& operator=(const HolderScanGate&) = delete;
    ~HolderScanGate();

    // Starts watching the device node at path (links followed), after this
    // process has opened it; any earlier watch ends.
    void Watch(const std::string& path);
    // Ends the watch (the port was closed).
    void Stop();
    // Whether a periodic check should scan: an open or close of the node
    // was seen, or the last full scan was kFullScanEvery checks ago.
    [[nodiscard]] bool ScanDue();

    static constexpr int kFullScanEvery = 6;

  private:
    void CloseLocked();

    std::mutex mutex_;
    int inotify_ = -1;
    int checksSinceScan_ = 0;
};

// The device number of the character device at path, or 0.
[[nodiscard]] std::uint64_t CharacterDeviceAt(const std::string& path);

}  // namespace zarnel
