#include "serial/devicescan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "serial/portmap.h"
#include "serial/remoteaddress.h"

namespace zarnel {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SortedEntries(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    // ttyUSB2 before ttyUSB10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" reads better as
// "FTDI FT232R USB UART A1B2C3".
std::string DescribeById(const std::string& name) {
    std::string text = name;
    if (text.rfind("usb-", 0) == 0 || text.rfind("pci-", 0) == 0) {
        text = text.substr(4);
    }
    if (const auto suffix = text.rfind("-if"); suffix != std::string::npos) {
        text = text.substr(0, suffix);
    }
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// A ttyS port has a UART behind it when the kernel knows its type (0 is
// "unknown": a placeholder).
bool HasUart(const DeviceRoots& roots, const std::string& name) {
    const std::string type = ReadFirstLine(roots.sys + "/class/tty/" + name + "/type");
    return !type.empty() && std::atoi(type.c_str()) != 0;
}

}  // namespace

std::vector<SerialDevice> ScanSerialDevices(const DeviceRoots& roots) {
    std::vector<SerialDevice> devices;
    std::vector<std::string> covered;  // kernel names already listed by id
    const std::string byId = roots.dev + "/serial/by-id";
    for (const std::string& name : SortedEntries(byId, "")) {
        const std::string path = byId + "/" + name;
        std::error_code error;
        const fs::path target = fs::canonical(path, error);
        std::string description = DescribeById(name);
        if (!error) {
            covered.push_back(target.filename().string());
            description += " (" + target.filename().string() + ")";
        }
        devices.push_back({path, description});
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& name : SortedEntries(roots.dev, prefix)) {
            if (std::find(covered.begin(), covered.end(), name) == covered.end()) {
                devices.push_back({roots.dev + "/" + name, name});
            }
        }
    }
    for (const std::string& name : SortedEntries(roots.dev, "ttyS")) {
        if (HasUart(roots, name)) {
            devices.push_back({roots.dev + "/" + name, name + " (built-in serial port)"});
        }
    }
    return devices;
}

int WritePortMapEntry(const std::string& comName, const std::string& target) {
    if (ComNumber(comName) == 0) {
        return EINVAL;
    }
    std::string linkTarget = target;
    if (LooksRemote(target)) {
        // A network port is stored as its tidy form, so that what the
        // link holds reads back the way it is shown.
        const RemoteAddressResult parsed = ParseRemoteAddress(target);
        if (!parsed.ok()) {
            return EINVAL;
        }
        linkTarget = parsed.address.Text();
    } else {
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) {
            return errno;
        }
        if (!S_ISCHR(st.st_mode)) {
            return ENOTTY;
        }
    }
    const std::string folder = PortMapFolder();
    if (folder.empty()) {
        return ENOENT;  // no home folder to keep a port map in
    }
    if (const PortMapStatus made = MakePortMapFolder(folder); !made.ok()) {
        return made.error;
    }
    return PlacePortMapLink(folder, comName, linkTarget).error;
}

PortMapping DescribePortMapping(const std::string& comName) {
    PortMapping mapping;
    const std::string path = ResolvePortPath(comName);
    if (path.empty()) {
        return mapping;
    }
    mapping.device = path;
    if (LooksRemote(path)) {
        // Only a port map entry leads to a network port; whether the
        // server is there shows when the port opens.
        mapping.mapped = mapping.remote = true;
        return mapping;
    }
    mapping.mapped = path.rfind(PortMapFolder() + "/", 0) == 0;
    if (mapping.mapped) {
        std::string target;
        if (ReadLinkTarget(path, target).ok() && !target.empty()) {
            mapping.device = std::move(target);
        }
    }
    struct stat st {};
    mapping.present = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    return mapping;
}

}  // namespace zarnel
