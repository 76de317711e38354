#include "core/historyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/historytexts.h"
#include "core/syserror.h"

namespace zarnel {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

HistoryFileLoad Failed(int error) {
    HistoryFileLoad load;
    load.error = std::string(texts::kCaptureNotRead) + "\n" + SystemErrorText(error);
    return load;
}

}  // namespace

HistoryFileLoad LoadHistoryFile(const std::string& path, ReceiveHistory& history,
                                std::int64_t timeUs) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        return Failed(errno);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return Failed(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        HistoryFileLoad load;
        load.error = std::string(texts::kCaptureNotRegular) + "\n" + path;
        return load;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t wanted = std::min(size, history.bound());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    std::size_t got = 0;
    auto offset = static_cast<off_t>(size - wanted);
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file.get(), bytes.data() + got, bytes.size() - got, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed(errno);
        }
        if (n == 0) {
            break;  // the file shrank while it was read
        }
        got += static_cast<std::size_t>(n);
        offset += n;
    }
    bytes.resize(got);
    HistoryFileLoad load;
    load.ok = true;
    load.fileBytes = size;
    load.keptBytes = history.Replace(bytes, timeUs);
    return load;
}

}  // namespace zarnel
