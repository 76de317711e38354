#pragma once

#include <cstdint>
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
// is how it is found. Costs a directory read per process and a readlink per
// descriptor; only links into /dev are followed further.
[[nodiscard]] std::vector<PortHolder> FindPortHolders(std::uint64_t device,
                                                      const std::string& procRoot, int self);

// "COM1 is also open in PID 1234 (ModemManager)", several holders joined
// by commas; empty without holders.
[[nodiscard]] std::string PortHoldersText(const std::string& comName,
                                          const std::vector<PortHolder>& holders);

// The device number of the character device at path, or 0.
[[nodiscard]] std::uint64_t CharacterDeviceAt(const std::string& path);

}  // namespace zarnel
