#include "display/capturefile.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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

std::unique_ptr<CaptureFile> CaptureFile::Start(const std::string& path, const Options& options,
                                                const ByteCounter& bytesRead, std::string& error) {
    const std::string notRegular =
        path + " is not a regular file; a capture is only written into a file of its own.";
    // A FIFO or a device is refused before it is opened at all; the check
    // after opening catches one put there in between, and O_NONBLOCK keeps
    // that open from waiting for a reader or a carrier.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = notRegular;
        return nullptr;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "The capture can not be written to " + path + ": " + SystemErrorText(errno);
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        error = "The capture can not be written to " + path + ": " + SystemErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        error = notRegular;
        return nullptr;
    }
    // Only a regular file gets here, and its replacement was confirmed.
    if (opened.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        error = "The capture can not be written to " + path + ": " + SystemErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<CaptureFile> capture(new CaptureFile(path, options, bytesRead, fd));
    capture->writer_ = std::thread([raw = capture.get()] { raw->WriterLoop(); });
    return capture;
}

CaptureFile::CaptureFile(std::string path, const Options& options, const ByteCounter& bytesRead,
                         int fd)
    : path_(std::move(path)),
      kind_(options.kind),
      queueLimit_(options.queueLimit),
      bytesRead_(bytesRead),
      log_(options.kind == CaptureKind::Log
               ? std::make_unique<CaptureLog>(options.display, options.encoding, options.framing)
               : nullptr),
      fd_(fd) {}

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
        } else {
            if (direction == ByteDirection::Received) {
                // The worker counts a block's bytes after handing it over,
                // so here the count stands just before this block: it must
                // have grown by exactly the last block's length.
                const std::uint64_t count = bytesRead_.load(std::memory_order_relaxed);
                if (counted_) {
                    const std::uint64_t expected = lastCount_ + lastLength_;
                    if (count < lastCount_) {
                        countersCleared_ = true;
                    } else if (count > expected) {
                        missed_ += count - expected;
                    } else {
                        // A reconnection drops the rest of a block unread.
                        uncounted_ += expected - count;
                    }
                }
                counted_ = true;
                lastCount_ = count;
                lastLength_ = length;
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

std::string CaptureFile::Failure() const {
    std::lock_guard lock(queueLock_);
    return failure_;
}

void CaptureFile::NoteCountersCleared() {
    std::lock_guard lock(queueLock_);
    countersCleared_ = true;
}

void CaptureFile::Stop() {
    {
        std::lock_guard lock(queueLock_);
        closing_ = true;
    }
    wakeWriter_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
}

std::string CaptureFile::CountReport(std::uint64_t counterNow) const {
    std::lock_guard lock(queueLock_);
    // A count below the last block's start was zeroed since.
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
        wakeWriter_.wait(lock, [this] { return closing_ || full_ || !pendingBytes_.empty(); });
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
    if (full) {
        Fail("The capture to " + path_ + " stopped: more than " + MiB(queueLimit_) +
             " waited to be written, the disk did not keep up." + WrittenBefore(FileSize()));
    }
    if (::close(fd_) != 0) {
        Fail("The capture to " + path_ + " stopped: " + SystemErrorText(errno) +
             WrittenBefore(FileSize()));
    }
    fd_ = -1;
}

bool CaptureFile::WriteBatch(const std::vector<std::uint8_t>& bytes,
                             const std::vector<Block>& blocks, bool last) {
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
            if (block.direction == ByteDirection::Received) {
                log_->AddReceived(bytes.data() + at, block.length, block.timeUs, text_);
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
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing without an error cannot go on.
            const int error = n < 0 ? errno : EIO;
            Fail("The capture to " + path_ + " stopped: " + SystemErrorText(error) +
                 WrittenBefore(FileSize()));
            return false;
        }
        fileSize_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void CaptureFile::Fail(std::string reason) {
    std::lock_guard lock(queueLock_);
    if (failure_.empty()) {
        failure_ = std::move(reason);
    }
}

}  // namespace zarnel
