#include "display/capturefile.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/syserror.h"
#include "display/capturelog.h"

namespace zarnel {

namespace {

// A stream of small blocks is gathered for this long before it is written,
// so a slow line costs a few writes a second, not one per block.
constexpr auto kGatherTime = std::chrono::milliseconds(50);
// A queue this full is written at once.
constexpr std::size_t kWriteNowBytes = std::size_t{1} << 20;
// A log's text is made from at most this many bytes at a time and written
// once it holds a chunk.
constexpr std::size_t kLogPieceBytes = std::size_t{16} << 10;
constexpr std::size_t kLogChunkBytes = std::size_t{256} << 10;

std::string MiB(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

std::string WrittenBefore(std::uint64_t bytes) {
    return " The " + std::to_string(bytes) + " bytes written before stay in the file.";
}

}  // namespace

std::optional<CaptureKind> CaptureKindOfName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::nullopt;
    }
    std::string suffix(path.substr(dot + 1));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (suffix == "bin") {
        return CaptureKind::Raw;
    }
    if (suffix == "log") {
        return CaptureKind::Log;
    }
    return std::nullopt;
}

namespace {

std::string CannotWrite(const std::string& path, int error) {
    return "The capture can not be written to " + path + ": " + SystemErrorText(error);
}

// A name that keeps changing under the start gives up after this many looks.
constexpr int kOpenAttempts = 4;

}  // namespace

std::unique_ptr<CaptureFile> CaptureFile::Start(const std::string& path, const Options& options,
                                                const ByteCounter& bytesRead, std::string& error) {
    const std::string notRegular =
        path + " is not a regular file; a capture is only written into a file of its own.";
    // The name is looked at before anything is opened: a FIFO or a device is
    // refused unopened, and a symbolic link is never followed (one planted
    // in a shared folder could make the capture create or empty a file
    // anywhere the user may write). Every open refuses a link (O_NOFOLLOW)
    // and never waits (O_NONBLOCK), and what it opened is checked to be the
    // file looked at; a name changed in between is looked at again.
    FileDescriptor fd;
    struct stat opened {};
    for (int attempt = 0; attempt < kOpenAttempts && fd.get() < 0; ++attempt) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0) {
            if (errno != ENOENT) {
                error = CannotWrite(path, errno);
                return nullptr;
            }
            // O_EXCL: a name that appeared meanwhile (a link too) is not
            // opened but looked at again.
            fd = FileDescriptor(
                ::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
            if (fd.get() < 0 && errno != EEXIST) {
                error = CannotWrite(path, errno);
                return nullptr;
            }
            if (fd.get() >= 0 && ::fstat(fd.get(), &opened) != 0) {
                error = CannotWrite(path, errno);
                return nullptr;
            }
            continue;
        }
        if (S_ISLNK(named.st_mode)) {
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0 && errno == ENOENT) {
                error = path +
                        " is a symbolic link to a file that does not exist; a capture never "
                        "creates a file through a link.";
            } else {
                error = path +
                        " is a symbolic link; a capture is only written into a file of its own, "
                        "never through a link.";
            }
            return nullptr;
        }
        if (!S_ISREG(named.st_mode)) {
            error = notRegular;
            return nullptr;
        }
        fd = FileDescriptor(
            ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) {
            // Gone, a link, or a FIFO without a reader by now: look again.
            if (errno != ENOENT && errno != ELOOP && errno != ENXIO) {
                error = CannotWrite(path, errno);
                return nullptr;
            }
            continue;
        }
        if (::fstat(fd.get(), &opened) != 0) {
            error = CannotWrite(path, errno);
            return nullptr;
        }
        if (!S_ISREG(opened.st_mode)) {
            error = notRegular;
            return nullptr;
        }
        if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            fd = FileDescriptor();
        }
    }
    if (fd.get() < 0) {
        error = path + " kept changing while the capture was started; nothing was written to it.";
        return nullptr;
    }
    // Two captures into one file would write over each other. The lock is
    // taken before the file is emptied, so a capture that is refused has
    // changed nothing; where the file system has no locks, the capture
    // goes on without one.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = path +
                " is in use by another capture; a capture is only written into a file of "
                "its own.";
        return nullptr;
    }
    // Only a regular file gets here, and its replacement was confirmed.
    if (opened.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) {
        error = CannotWrite(path, errno);
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = CannotWrite(path, errno);
        return nullptr;
    }
    std::unique_ptr<CaptureFile> capture(
        new CaptureFile(path, options, bytesRead, std::move(fd), opened, false));
    capture->writer_ = std::thread([raw = capture.get()] { raw->WriterLoop(); });
    return capture;
}

std::unique_ptr<CaptureFile> CaptureFile::StartOnDescriptor(int fd, std::string name,
                                                            const Options& options,
                                                            const ByteCounter& bytesRead,
                                                            std::string& error) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        error = "The output can not be written to " + name + ": " +
                SystemErrorText(flags < 0 ? errno : EBADF);
        return nullptr;
    }
    // A pipe is opened again, as a file description of the writer's own
    // that never blocks (the caller's may be shared with the shell, whose
    // flags are not ours to change): a full queue can then end a write its
    // reader never takes. Anything else is written through a copy, which
    // may block.
    FileDescriptor own;
    FileDescriptor wake;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISFIFO(opened.st_mode)) {
        own = FileDescriptor(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                    O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (own.get() >= 0) {
            wake = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
            if (wake.get() < 0) {
                own = FileDescriptor();
            }
        }
    }
    if (own.get() < 0) {
        own = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }
    if (own.get() < 0) {
        error = "The output can not be written to " + name + ": " + SystemErrorText(errno);
        return nullptr;
    }
    const struct stat none {};
    std::unique_ptr<CaptureFile> capture(
        new CaptureFile(std::move(name), options, bytesRead, std::move(own), none, true));
    capture->wake_ = std::move(wake);
    capture->writer_ = std::thread([raw = capture.get()] { raw->WriterLoop(); });
    return capture;
}

CaptureFile::CaptureFile(std::string path, const Options& options, const ByteCounter& bytesRead,
                         FileDescriptor fd, const struct stat& opened, bool stream)
    : path_(std::move(path)),
      kind_(options.kind),
      stream_(stream),
      queueLimit_(options.queueLimit),
      bytesRead_(bytesRead),
      log_(options.kind == CaptureKind::Log
               ? std::make_unique<CaptureLog>(options.display, options.encoding, options.framing,
                                              options.stampAlways)
               : nullptr),
      fd_(std::move(fd)),
      device_(opened.st_dev),
      inode_(opened.st_ino) {}

CaptureFile::~CaptureFile() {
    Stop();
}

void CaptureFile::Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                         std::int64_t timeUs) {
    if (length == 0 || (direction == ByteDirection::Sent && kind_ == CaptureKind::Raw)) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(queueLock_);
        if (closing_ || full_ || !failure_.empty()) {
            return;
        }
        if (pendingBytes_.size() + length > queueLimit_) {
            full_ = true;
            wake = true;
            // A writer waiting for room gives up its write.
            if (wake_.get() >= 0) {
                const std::uint64_t one = 1;
                static_cast<void>(::write(wake_.get(), &one, sizeof one));
            }
        } else {
            if (direction == ByteDirection::Received) {
                // The worker counts a block's bytes before it publishes it,
                // so here the count includes this block: it must have grown
                // by exactly this block's length since the last one.
                const std::uint64_t count = bytesRead_.load(std::memory_order_relaxed);
                if (counted_) {
                    const std::uint64_t expected = lastCount_ + length;
                    if (count < lastCount_) {
                        countersCleared_ = true;
                    } else if (count > expected) {
                        missed_ += count - expected;
                    } else {
                        uncounted_ += expected - count;
                    }
                }
                counted_ = true;
                lastCount_ = count;
                receivedHanded_ += length;
            }
            const std::size_t queued = pendingBytes_.size();
            wake = queued == 0 || (queued < kWriteNowBytes && queued + length >= kWriteNowBytes);
            pendingBytes_.insert(pendingBytes_.end(), data, data + length);
            pendingBlocks_.push_back(Block{direction, length, timeUs});
        }
    }
    if (wake) {
        wakeWriter_.notify_one();
    }
}

void CaptureFile::RecordBreak() {
    QueueBreak(Block{ByteDirection::Received, 0, 0, true});
}

void CaptureFile::RecordReopen(std::int64_t openedUs) {
    QueueBreak(Block{ByteDirection::Received, 0, openedUs, true, true});
}

void CaptureFile::QueueBreak(const Block& mark) {
    if (kind_ == CaptureKind::Raw) {
        return;
    }
    {
        std::lock_guard lock(queueLock_);
        if (closing_ || full_ || !failure_.empty()) {
            return;
        }
        pendingBlocks_.push_back(mark);
    }
    // The open line can be written now.
    wakeWriter_.notify_one();
}

std::string CaptureFile::Failure() const {
    std::lock_guard lock(queueLock_);
    // A stream's writer may be held in a write its reader never takes and
    // never get to say it stopped, so the full queue is told from here. A
    // file's writer always gets there, and tells what the file kept.
    if (failure_.empty() && full_ && stream_) {
        return Stopped(QueueFull(), {});
    }
    return failure_;
}

void CaptureFile::NoteCountersCleared() {
    std::lock_guard lock(queueLock_);
    countersCleared_ = true;
}

void CaptureFile::RequestStop() {
    {
        std::lock_guard lock(queueLock_);
        closing_ = true;
    }
    wakeWriter_.notify_one();
}

void CaptureFile::Stop() {
    RequestStop();
    if (writer_.joinable()) {
        writer_.join();
    }
}

std::string CaptureFile::CountReport(std::uint64_t counterNow) const {
    std::lock_guard lock(queueLock_);
    // A count below the last block's end was zeroed since.
    const bool cleared = countersCleared_ || (counted_ && counterNow < lastCount_);
    if (!failure_.empty()) {
        return {};
    }
    if (receivedWritten_ != receivedHanded_) {
        return "The capture " + path_ + " holds " + std::to_string(receivedWritten_) + " of the " +
               std::to_string(receivedHanded_) + " bytes received while it ran.";
    }
    if (cleared) {
        return "The counters were cleared while capturing to " + path_ + ", so its " +
               std::to_string(receivedWritten_) +
               " received bytes could not be checked against the count of bytes read.";
    }
    if (missed_ != 0) {
        return "The capture " + path_ + " lacks " + std::to_string(missed_) +
               " bytes that the port counted while it ran.";
    }
    if (uncounted_ != 0) {
        return "The capture " + path_ + " holds " + std::to_string(uncounted_) +
               " bytes more than the port counted: a reconnection dropped them unshown.";
    }
    return {};
}

void CaptureFile::WriterLoop() {
    // Named so that top and the benchmark can tell its share of the CPU.
    ::pthread_setname_np(::pthread_self(), "zarnel-capture");
    std::vector<std::uint8_t> bytes;
    std::vector<Block> blocks;
    std::unique_lock lock(queueLock_);
    for (;;) {
        wakeWriter_.wait(lock, [this] { return closing_ || full_ || !pendingBlocks_.empty(); });
        wakeWriter_.wait_for(lock, kGatherTime, [this] {
            return closing_ || full_ || pendingBytes_.size() >= kWriteNowBytes;
        });
        bytes.swap(pendingBytes_);
        blocks.swap(pendingBlocks_);
        // Nothing is queued after these are seen, so this batch is the last.
        const bool last = closing_ || full_;
        lock.unlock();
        const bool written = WriteBatch(bytes, blocks, last);
        bytes.clear();
        blocks.clear();
        lock.lock();
        if (!written || last) {
            break;
        }
    }
    const bool full = full_;
    lock.unlock();
    // The file's fate is looked at while it is still open.
    const std::string fate = stream_ ? std::string() : FileFate();
    const std::string kept = fate.empty() ? WrittenBefore(FileSize()) : " " + fate;
    if (full) {
        Fail(Stopped(QueueFull(), kept));
    } else if (!fate.empty()) {
        Fail(fate);
    }
    if (const int error = fd_.Close(); error != 0) {
        Fail(Stopped(SystemErrorText(error), kept));
    }
    finished_.store(true, std::memory_order_release);
}

std::string CaptureFile::QueueFull() const {
    return "more than " + MiB(queueLimit_) + " waited to be written, " +
           (stream_ ? "its reader" : "the disk") + " did not keep up";
}

std::string CaptureFile::Stopped(const std::string& reason, const std::string& kept) const {
    if (stream_) {
        return "The output to " + path_ + " stopped: " + reason + ".";
    }
    return "The capture to " + path_ + " stopped: " + reason + "." + kept;
}

std::string CaptureFile::FileFate() const {
    struct stat opened {};
    if (::fstat(fd_.get(), &opened) != 0) {
        return {};  // nothing can be told
    }
    const std::string written = std::to_string(FileSize()) + " bytes";
    struct stat named {};
    bool missing = false;
    bool other = false;
    if (::stat(path_.c_str(), &named) == 0) {
        other = named.st_dev != device_ || named.st_ino != inode_;
    } else {
        // Another error (a folder made unreadable) tells nothing of the file.
        missing = errno == ENOENT || errno == ENOTDIR;
    }
    if (opened.st_nlink == 0) {
        if (other) {
            return "Another file was renamed over the capture " + path_ + " while it ran: the " +
                   written + " written to the capture are lost.";
        }
        return "The capture " + path_ + " was deleted while it ran: the " + written +
               " written to it are lost.";
    }
    if (missing) {
        return "The capture " + path_ + " was renamed or moved while it ran: its " + written +
               " are in the file under its new name.";
    }
    if (other) {
        return "Another file took the name of the capture " + path_ + " while it ran: the " +
               written + " written are in the capture under its new name.";
    }
    if (static_cast<std::uint64_t>(opened.st_size) < FileSize()) {
        return "The capture " + path_ + " was truncated while it ran: it holds " +
               std::to_string(opened.st_size) + " of the " + written + " written to it.";
    }
    return {};
}

bool CaptureFile::FileIntact() {
    // One fstat a batch: a deleted file would take every later byte into
    // nothing, and writing on after a truncation would leave a hole of
    // zeros where the cut bytes were.
    struct stat opened {};
    if (stream_ || ::fstat(fd_.get(), &opened) != 0 ||
        (opened.st_nlink != 0 && static_cast<std::uint64_t>(opened.st_size) >= FileSize())) {
        return true;
    }
    Fail(FileFate() + " The capture was stopped.");
    return false;
}

bool CaptureFile::WriteBatch(const std::vector<std::uint8_t>& bytes,
                             const std::vector<Block>& blocks, bool last) {
    if (!FileIntact()) {
        return false;
    }
    std::uint64_t received = 0;
    for (const Block& block : blocks) {
        if (block.direction == ByteDirection::Received) {
            received += block.length;
        }
    }
    bool written = true;
    if (log_ == nullptr) {
        written = WriteAll(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        text_.clear();
        std::size_t at = 0;
        for (const Block& block : blocks) {
            if (block.opens) {
                log_->Reopened(block.timeUs, text_);
            } else if (block.breaks) {
                log_->BreakReceived(text_);
            } else if (block.direction == ByteDirection::Received) {
                // In pieces, written as the text reaches a chunk: a batch
                // the writer fell behind on may hold many megabytes, and
                // text made and written a cache's worth at a time costs
                // far less than megabytes of it made and then written.
                for (std::size_t done = 0; done < block.length;) {
                    const std::size_t piece = std::min(block.length - done, kLogPieceBytes);
                    log_->AddReceived(bytes.data() + at + done, piece, block.timeUs, text_);
                    done += piece;
                    if (text_.size() >= kLogChunkBytes) {
                        if (!WriteAll(text_.data(), text_.size())) {
                            return false;
                        }
                        text_.clear();
                    }
                }
            } else {
                log_->AddSent(bytes.data() + at, block.length, block.timeUs, text_);
            }
            at += block.length;
        }
        if (last) {
            log_->Finish(text_);
        }
        written = WriteAll(text_.data(), text_.size());
    }
    if (written) {
        receivedWritten_ += received;
    }
    return written;
}

bool CaptureFile::WriteAll(const char* data, std::size_t length) {
    while (length != 0) {
        const ssize_t n = ::write(fd_.get(), data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && wake_.get() >= 0) {
            if (!AwaitRoom()) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing without an error cannot go on.
            const int error = n < 0 ? errno : EIO;
            const std::string fate = stream_ ? std::string() : FileFate();
            Fail(Stopped(SystemErrorText(error),
                         fate.empty() ? WrittenBefore(FileSize()) : " " + fate));
            return false;
        }
        fileSize_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CaptureFile::AwaitRoom() {
    pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) >= 0) {
            // A reader that went away shows as room: the write then fails.
            return (fds[1].revents & POLLIN) == 0;
        }
        if (errno != EINTR) {
            Fail(Stopped(SystemErrorText(errno), {}));
            return false;
        }
    }
}

void CaptureFile::Fail(std::string reason) {
    std::lock_guard lock(queueLock_);
    if (failure_.empty()) {
        failure_ = std::move(reason);
    }
}

}  // namespace zarnel
