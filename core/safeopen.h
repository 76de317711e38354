#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "core/fileresult.h"

namespace zarnel {

// Owns a file descriptor and closes it when it goes.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    [[nodiscard]] int get() const { return fd_; }
    // Closes now and gives the close's own errno (a delayed write error
    // shows only there on some file systems), or 0.
    int Close();

  private:
    int fd_ = -1;
};

// A regular file open for reading, or why it could not be opened.
struct ReadableFile {
    FileDescriptor fd;      // -1 on failure
    struct stat status {};  // fstat of the open file
    FileResult result;
};

// Opens path (a symbolic link is followed) for reading, and only if it is a
// regular file. The name is looked at first, so that nothing else is ever
// opened: opening a serial device raises its modem lines (which resets many
// boards), opening a FIFO waits for a writer. A directory gives EISDIR,
// anything else that is not a regular file kNotRegularFile. The open itself
// is non-blocking and takes no controlling terminal, so that a FIFO or a
// device put in the file's place after the look cannot hold it up; the
// descriptor is then checked to be the very file looked at, and made
// blocking again.
[[nodiscard]] ReadableFile OpenRegularFile(const std::string& path);

}  // namespace zarnel
