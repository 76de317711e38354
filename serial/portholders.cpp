#include "serial/portholders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zarnel {

namespace {

bool IsPid(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

std::string CommandName(int procFd, const char* pid) {
    const std::string path = std::string(pid) + "/comm";
    const int fd = ::openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string name(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
        name.pop_back();
    }
    return name;
}

// The kernel's major number of the slave sides of pseudo-terminals; the
// minor number is the slave's index (the N of /dev/pts/N).
constexpr unsigned kPtySlaveMajor = 136;

// The pseudo-terminal index of a slave device, or -1 for any other device.
long PtyIndexOf(std::uint64_t device) {
    const auto rdev = static_cast<dev_t>(device);
    return major(rdev) == kPtySlaveMajor ? static_cast<long>(minor(rdev)) : -1;
}

// Whether the descriptor named entry in the process's fd folder is the
// master side of pseudo-terminal ptyIndex: its link names the multiplexer
// and its fdinfo says which pair it made.
bool IsMasterOf(int procFd, const char* pid, const char* entry, std::string_view link,
                long ptyIndex) {
    if (link != "/dev/ptmx" && link != "/dev/pts/ptmx") {
        return false;
    }
    const std::string path = std::string(pid) + "/fdinfo/" + entry;
    const int fd = ::openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) {
        return false;
    }
    buffer[n] = '\0';
    constexpr std::string_view kKey = "tty-index:";
    for (const char* line = buffer; line != nullptr && *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (std::strncmp(line, kKey.data(), kKey.size()) == 0) {
            char* stop = nullptr;
            const long index = std::strtol(line + kKey.size(), &stop, 10);
            return stop != line + kKey.size() && index == ptyIndex;
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// Whether one of the process's descriptors leads to the device. The
// process that made a pseudo-terminal (socat, the simulated device) holds
// its master side, and often the slave too so that the pair is not hung
// up; it is the other end of the line, not a second user of the port.
bool HoldsDevice(int procFd, const char* pid, std::uint64_t device) {
    const std::string fdPath = std::string(pid) + "/fd";
    const int fdDir = ::openat(procFd, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) {
        return false;  // gone, or not ours to look into
    }
    DIR* entries = ::fdopendir(fdDir);
    if (entries == nullptr) {
        ::close(fdDir);
        return false;
    }
    const long ptyIndex = PtyIndexOf(device);
    bool holds = false;
    bool master = false;
    char target[64];
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // Sockets, pipes and files are told apart by the link's text
        // alone; only device nodes are worth a stat.
        const ssize_t n = ::readlinkat(fdDir, entry->d_name, target, sizeof target);
        if (n < 5 || std::memcmp(target, "/dev/", 5) != 0) {
            continue;
        }
        const std::string_view link(target, static_cast<std::size_t>(n));
        if (ptyIndex >= 0 && IsMasterOf(procFd, pid, entry->d_name, link, ptyIndex)) {
            master = true;
            break;
        }
        struct stat st {};
        if (!holds && ::fstatat(fdDir, entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_rdev) == device) {
            holds = true;
            if (ptyIndex < 0) {
                break;  // no master side to look for
            }
        }
    }
    ::closedir(entries);
    return holds && !master;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(std::uint64_t device, const std::string& procRoot,
                                        int self) {
    std::vector<PortHolder> holders;
    if (device == 0) {
        return holders;
    }
    const int procFd = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return holders;
    }
    const int listFd = ::dup(procFd);
    DIR* processes = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (processes == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        ::close(procFd);
        return holders;
    }
    const std::string selfName = std::to_string(self);
    while (const dirent* entry = ::readdir(processes)) {
        if (!IsPid(entry->d_name) || selfName == entry->d_name) {
            continue;
        }
        if (HoldsDevice(procFd, entry->d_name, device)) {
            holders.push_back({std::atoi(entry->d_name), CommandName(procFd, entry->d_name)});
        }
    }
    ::closedir(processes);
    ::close(procFd);
    return holders;
}

std::string PortHoldersText(const std::string& comName, const std::vector<PortHolder>& holders) {
    if (holders.empty()) {
        return {};
    }
    std::string text = comName + " is also open in ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i != 0) {
            text += ", ";
        }
        text += "PID " + std::to_string(holders[i].pid);
        if (!holders[i].name.empty()) {
            text += " (" + holders[i].name + ")";
        }
    }
    return text;
}

HolderScanGate::~HolderScanGate() {
    Stop();
}

void HolderScanGate::CloseLocked() {
    if (inotify_ >= 0) {
        ::close(inotify_);
        inotify_ = -1;
    }
}

void HolderScanGate::Watch(const std::string& path) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    checksSinceScan_ = 0;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return;  // every check then scans
    }
    if (::inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(fd);
        return;
    }
    inotify_ = fd;
}

void HolderScanGate::Stop() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

bool HolderScanGate::ScanDue() {
    std::lock_guard lock(mutex_);
    bool seen = inotify_ < 0;
    if (inotify_ >= 0) {
        alignas(inotify_event) char events[1024];
        while (::read(inotify_, events, sizeof events) > 0) {
            seen = true;
        }
    }
    if (seen || ++checksSinceScan_ >= kFullScanEvery) {
        checksSinceScan_ = 0;
        return true;
    }
    return false;
}

std::uint64_t CharacterDeviceAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_rdev);
}

}  // namespace zarnel
