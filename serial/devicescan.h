#pragma once

#include <string>
#include <vector>

namespace zarnel {

// A serial device present on this machine, as the device chooser lists it.
struct SerialDevice {
    std::string path;         // what the port map entry will lead to
    std::string description;  // e.g. the adapter's vendor and model, or the kernel name
};

// Where the scan looks; tests point these at a fake tree.
struct DeviceRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// The serial devices present, most stable names first: the /dev/serial/by-id
// links (named by the system after the adapter's vendor, model and serial
// number), then ttyUSB*, ttyACM*, and the ttyS* ports that have a real UART
// behind them (most of those the kernel creates are placeholders).
[[nodiscard]] std::vector<SerialDevice> ScanSerialDevices(const DeviceRoots& roots = {});

// Points the port map entry of comName ("COM1".."COM8") at target, a
// character device (a serial port, a pseudo-terminal, a socat link to
// one) or a network port ("rfc2217://HOST:PORT", "tcp://HOST:PORT"),
// replacing any entry at once. Returns 0 or an errno value: ENOTTY when
// target is not a character device, EINVAL for a name that is not a COM
// name or a network port not written as one, ENOENT when there is no home
// folder for the port map.
[[nodiscard]] int WritePortMapEntry(const std::string& comName, const std::string& target);

// Where the entry of comName leads now, and whether that is there.
struct PortMapping {
    std::string device;   // the device the name opens
    bool mapped = false;  // from the port map folder (else the default device)
    bool present = false;
    bool remote = false;  // device is a network port's name
};
[[nodiscard]] PortMapping DescribePortMapping(const std::string& comName);

}  // namespace zarnel
