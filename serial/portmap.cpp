/*
 * Turns COM names into device paths through a folder of symbolic links named after the ports, and
 * puts links into that folder for a limited time. A lookup finds the folder from the environment
 * or the password database, then takes the link's entry if there is one and a default device path
 * otherwise. A lease reads the old link before it places its own, and on Restore or destruction
 * puts the old one back or removes its own. Links are written by one routine that swaps them in by
 * rename, so a lookup running meanwhile finds either the old link or the new one. Failures travel
 * as a PortMapStatus holding the errno value and a text.
 */
#include "serial/portmap.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/syserror.h"
#include "serial/remoteaddress.h"

namespace zarnel {

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The password database's home of the user running the program, or empty.
std::string PasswordHome() {
    // sysconf answers -1 when the system names no size, hence the fixed starting size.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling ends once the buffer has reached 1 MiB, and
        // the home then counts as unknown.
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
    }
}

PortMapStatus Failure(const std::string& what, int error) {
    return PortMapStatus{error, what + ": " + SystemErrorText(error)};
}

PortMapStatus MakeOneFolder(const std::string& path) {
    // An existing path of any kind passes here, even a plain file; MakePortMapFolder checks the
    // final one with stat.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        return {};
    }
    return Failure("cannot create " + path, errno);
}

// Names the temporary link: unique per process and per call, so that two
// threads placing links at once do not trip over each other.
std::string TemporaryName(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return folder + "/." + name + ".new-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

// Returns 0 for anything but COM and one digit from 1 to kComNameCount: "COM1" gives 1, while
// "COM0", "com1" and "COM10" give 0. The single-digit test needs kComNameCount to stay at 9 or
// below.
int ComNumber(std::string_view name) {
    if (name.size() != 4 || name.substr(0, 3) != "COM" || name[3] < '1' ||
        name[3] >= '1' + kComNameCount) {
        return 0;
    }
    return name[3] - '0';
}

PortMapFolderResult PortMapFolderFor(const char* configHome, const char* home,
                                     const std::string& passwordHome) {
    // A relative or empty value is passed over like an unset one, since it would make the folder
    // depend on the working directory.
    if (IsAbsolute(configHome)) {
        return {std::string(configHome) + "/zarnel/ports", {}};
    }
    const std::string base = IsAbsolute(home)                   ? std::string(home)
                             : IsAbsolute(passwordHome.c_str()) ? passwordHome
                                                                : std::string();
    if (base.empty()) {
        // Guessing a folder here (the root's /.config) could read or plant
        // links where nobody looks.
        return {{}, "No port map: HOME is not set and the password database gives no home folder"};
    }
    return {base + "/.config/zarnel/ports", {}};
}

PortMapFolderResult LocatePortMapFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The password database is asked only when the environment does not say.
    if (IsAbsolute(configHome) || IsAbsolute(home)) {
        return PortMapFolderFor(configHome, home, {});
    }
    return PortMapFolderFor(configHome, home, PasswordHome());
}

std::string PortMapFolder() {
    return LocatePortMapFolder().folder;
}

PortPath LocatePort(const std::string& comName, const std::string& defaultDevices) {
    const int number = ComNumber(comName);
    if (number == 0) {
        return {};
    }
    PortMapFolderResult map = LocatePortMapFolder();
    if (map.folder.empty()) {
        return {{}, std::move(map.refusal), {}};
    }
    const std::string entry = map.folder + "/" + comName;
    struct stat st {};
    // lstat looks at the link itself, so an entry whose device is unplugged still counts and does
    // not fall through to the default.
    if (::lstat(entry.c_str(), &st) == 0) {
        std::string target;
        // An entry that is no link, or cannot be read as one, stands as its own device.
        if (!S_ISLNK(st.st_mode) || !ReadLinkTarget(entry, target).ok()) {
            return {entry, {}, entry};
        }
        // A link may name a port on another machine; that name is opened.
        if (LooksRemote(target)) {
            return {target, {}, target};
        }
        // The link is what gets opened, its target is reported as the device. A relative target
        // counts from the map folder, as the kernel resolves it; only this one link is followed.
        return {entry, {}, target.starts_with('/') ? target : map.folder + "/" + target};
    }
    // COM numbers start at 1 and device numbers at 0: with "/dev/ttyS" as the default, COM1 leads
    // to /dev/ttyS0.
    const std::string fallback = defaultDevices + std::to_string(number - 1);
    return {fallback, {}, fallback};
}

std::string ResolvePortPath(const std::string& comName) {
    return LocatePort(comName).path;
}

PortMapStatus MakePortMapFolder(const std::string& folder) {
    // The search starts past the leading slash, so "/a/b" makes "/a" here and "/a/b" after the
    // loop.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (PortMapStatus made = MakeOneFolder(folder.substr(0, slash)); !made.ok()) {
            return made;
        }
    }
    if (PortMapStatus made = MakeOneFolder(folder); !made.ok()) {
        return made;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return Failure("cannot use " + folder, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return PortMapStatus{ENOTDIR, folder + " is not a folder"};
    }
    return {};
}

PortMapStatus PlacePortMapLink(const std::string& folder, const std::string& name,
                               const std::string& target) {
    const std::string entry = folder + "/" + name;
    const std::string temporary = TemporaryName(folder, name);
    // A leftover of a killed run that had our pid is surely stale.
    ::unlink(temporary.c_str());
    // symlink refuses an existing name, so the link is made under a temporary one and renamed over
    // the entry, which leaves no moment without an entry.
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        return Failure("cannot create the link " + temporary, errno);
    }
    if (::rename(temporary.c_str(), entry.c_str()) != 0) {
        // The message is built before the unlink, which may overwrite errno.
        const PortMapStatus failed = Failure("cannot put the link in place as " + entry, errno);
        ::unlink(temporary.c_str());
        return failed;
    }
    return {};
}

PortMapStatus ReadLinkTarget(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return Failure("cannot read the link " + path, errno);
        }
        // readlink cuts a long target without an error, so a full buffer may hold only part of it:
        // 256 bytes read into 256 means another try with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Returns no lease, with the reason in status, if the entry is not a link or a step fails. A
// missing entry is fine and leaves previous empty, which later tells Restore to remove the link
// instead of replacing it.
std::optional<PortMapLease> PortMapLease::Take(std::string folder, std::string name,
                                               std::string target, PortMapStatus& status) {
    const std::string entry = folder + "/" + name;
    std::optional<std::string> previous;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            status = PortMapStatus{
                EEXIST, entry + " exists and is not a symbolic link; refusing to replace it"};
            return std::nullopt;
        }
        std::string old;
        if (status = ReadLinkTarget(entry, old); !status.ok()) {
            return std::nullopt;
        }
        previous = std::move(old);
    } else if (errno != ENOENT) {
        status = Failure("cannot look at " + entry, errno);
        return std::nullopt;
    }
    if (status = PlacePortMapLink(folder, name, target); !status.ok()) {
        return std::nullopt;
    }
    return PortMapLease(std::move(folder), std::move(name), std::move(target), std::move(previous));
}

PortMapLease::PortMapLease(std::string folder, std::string name, std::string target,
                           std::optional<std::string> previous)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      target_(std::move(target)),
      previous_(std::move(previous)),
      active_(true) {}

// The source becomes inactive, so its destructor does not undo the link the new lease now answers
// for.
PortMapLease::PortMapLease(PortMapLease&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      previous_(std::move(other.previous_)),
      active_(std::exchange(other.active_, false)) {}

// A failure is dropped here; a caller who needs the result calls Restore first, after which this
// does nothing.
PortMapLease::~PortMapLease() {
    Outcome ignored{};
    (void)Restore(ignored);
}

// Acts once: active_ is cleared before any work, so later calls return success with kLeftAlone,
// even after a failed first one.
PortMapStatus PortMapLease::Restore(Outcome& outcome) {
    outcome = Outcome::kLeftAlone;
    if (!std::exchange(active_, false)) {
        return {};
    }
    const std::string path = entry();
    std::string current;
    // A link that is gone or now points elsewhere was changed by someone else, and their choice
    // stays.
    if (!ReadLinkTarget(path, current).ok() || current != target_) {
        return {};
    }
    if (previous_) {
        if (PortMapStatus placed = PlacePortMapLink(folder_, name_, *previous_); !placed.ok()) {
            return placed;
        }
        outcome = Outcome::kRestored;
        return {};
    }
    // An entry that vanished since the check counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Failure("cannot remove " + path, errno);
    }
    outcome = Outcome::kRemoved;
    return {};
}

}  // namespace zarnel
