#include "serial/portmap.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zarnel {

std::string PortMapFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (configHome != nullptr && configHome[0] == '/') {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/zarnel/ports";
}

std::string ResolvePortPath(const std::string& comName) {
    if (comName.size() != 4 || comName.compare(0, 3, "COM") != 0 || comName[3] < '1' ||
        comName[3] > '9') {
        return {};
    }
    const std::string entry = PortMapFolder() + "/" + comName;
    struct stat st {};
    // A dangling link is still the user's choice: opening it then fails with
    // the system's own reason instead of silently opening another device.
    if (::lstat(entry.c_str(), &st) == 0) {
        return entry;
    }
    return "/dev/ttyS" + std::to_string(comName[3] - '1');
}

}  // namespace zarnel
