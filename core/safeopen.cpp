/*
 * Looks at the path with stat, opens it, then checks the open descriptor against that first look.
 * Each failed step returns early with its error in result, and the local descriptor owner closes
 * whatever was opened. The descriptor reaches the caller only after the last step succeeds.
 */
#include "core/safeopen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zarnel {

namespace {

// 0 for a regular file, else the error that opening it must fail with.
int RegularFileError(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return 0;
    }
    return S_ISDIR(status.st_mode) ? EISDIR : FileResult::kNotRegularFile;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int FileDescriptor::Close() {
    // Cleared before closing, so a second Close returns 0 and the destructor does nothing, even if
    // this close fails.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

ReadableFile OpenRegularFile(const std::string& path) {
    ReadableFile file;
    struct stat looked {};
    if (::stat(path.c_str(), &looked) != 0) {
        file.result = {errno};
        return file;
    }
    if (const int error = RegularFileError(looked); error != 0) {
        file.result = {error};
        return file;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        file.result = {errno};
        return file;
    }
    if (::fstat(fd.get(), &file.status) != 0) {
        // Copied before returning, since closing fd on the way out may overwrite errno.
        file.result = {errno};
        return file;
    }
    if (const int error = RegularFileError(file.status); error != 0) {
        file.result = {error};
        return file;
    }
    // Inode numbers are unique only within one device, so both must match.
    if (file.status.st_dev != looked.st_dev || file.status.st_ino != looked.st_ino) {
        file.result = {FileResult::kChangedWhileOpened};
        return file;
    }
    // Reads of a regular file never wait anyway; blocking mode is what the
    // readers expect of a descriptor they are handed.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.result = {errno};
        return file;
    }
    file.fd = std::move(fd);
    return file;
}

}  // namespace zarnel
