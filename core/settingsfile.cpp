#include "core/settingsfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/safeopen.h"

namespace zarnel {

namespace {

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

// What stat says of path (following links): 0 for a regular file, else the
// error that reading or replacing it must fail with.
int RegularFileCheck(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    return S_ISREG(st.st_mode) ? 0 : FileResult::kNotRegularFile;
}

// The temporary name a save in process pid gives its n-th attempt.
std::string TemporaryName(const std::string& target, pid_t pid, int attempt) {
    return target + ".new-" + std::to_string(pid) + "-" + std::to_string(attempt);
}

// Reads the decimal number at the front of text and moves past it.
bool TakeNumber(std::string_view& text, long& value) {
    std::size_t digits = 0;
    value = 0;
    while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    text.remove_prefix(digits);
    return digits > 0;
}

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMaxLinkHops = 40;

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string ResolveLinkTarget(const std::string& path) {
    // Followed link by link rather than with realpath, which fails on a
    // link whose target does not exist yet: the save must then create the
    // target, not put a regular file in the link's place.
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::array<char, PATH_MAX> buffer{};
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
            return current;
        }
        std::string next(buffer.data(), static_cast<std::size_t>(length));
        if (next.front() != '/') {
            next = DirectoryOf(current) + "/" + next;
        }
        current = std::move(next);
    }
    // A loop: the checks before any write refuse it with ELOOP.
    return current;
}

FileResult ReadSettingsFile(const std::string& path, MonitorSettings& settings) {
    const ReadableFile file = OpenRegularFile(path);
    if (!file.result.ok()) {
        return file.result;
    }
    std::array<std::uint8_t, MonitorSettings::kRecordSize> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(file.fd.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno};
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    settings.OverlayPrefix(std::span<const std::uint8_t>(buffer.data(), filled));
    return {};
}

FileResult WriteSettingsFile(const std::string& path, const MonitorSettings& settings) {
    const auto image = settings.Encode();
    return ReplaceFile(path, image);
}

FileResult ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string target = ResolveLinkTarget(path);

    // Renaming over a device or a FIFO would put a regular file in its
    // place: whatever is not a regular file stays as it is.
    if (const int error = RegularFileCheck(target); error != 0 && error != ENOENT) {
        return {error};
    }
    struct stat existing {};
    const bool hadFile = ::stat(target.c_str(), &existing) == 0;

    // A name of our own beside the target; O_EXCL refuses a name in use, so
    // another process's file is never overwritten.
    std::string temporary;
    int fdNumber = -1;
    for (int attempt = 0; attempt < 100 && fdNumber < 0; ++attempt) {
        temporary = TemporaryName(target, ::getpid(), attempt);
        fdNumber = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fdNumber < 0 && errno != EEXIST) {
            return {errno};
        }
    }
    if (fdNumber < 0) {
        return {EEXIST};
    }
    FileDescriptor fd(fdNumber);

    auto fail = [&temporary](int error) {
        ::unlink(temporary.c_str());
        return FileResult{error};
    };

    if (hadFile && S_ISREG(existing.st_mode) && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
        return fail(errno);
    }
    if (const int error = WriteAll(fd.get(), bytes); error != 0) {
        return fail(error);
    }
    if (::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    if (const int error = fd.Close(); error != 0) {
        return fail(error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    // Make the rename itself durable; a failure here cannot undo it, and the
    // file already holds the new settings, so it is not reported.
    FileDescriptor directory(
        ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return {};
}

void RemoveStaleSaveFiles(const std::string& path) {
    const std::string target = ResolveLinkTarget(path);
    const std::string directory = DirectoryOf(target);
    const auto slash = target.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? target : target.substr(slash + 1)) + ".new-";

    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return;  // nothing to tidy where nothing can be listed
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) {
            continue;
        }
        name.remove_prefix(prefix.size());
        long pid = 0;
        long attempt = 0;
        if (!TakeNumber(name, pid) || name.empty() || name.front() != '-') {
            continue;
        }
        name.remove_prefix(1);
        if (!TakeNumber(name, attempt) || !name.empty() || pid <= 0) {
            continue;
        }
        // EPERM means the process exists under another user: it stays.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string file = directory + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::unlink(file.c_str());
        }
    }
    ::closedir(dir);
}

}  // namespace zarnel
