#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bytecounter.h"
#include "core/bytetap.h"
#include "core/extrasettings.h"
#include "core/monitorsettings.h"
#include "core/safeopen.h"
#include "display/unitformatter.h"

namespace zarnel {

class CaptureLog;

// What a capture file holds.
enum class CaptureKind : std::uint8_t {
    Raw,  // exactly the received bytes, nothing added
    Log,  // the lines of the display settings, timed, and the sent data
};

// The kind a file name asks for by its suffix (".bin", ".log", any case);
// nothing for another suffix.
[[nodiscard]] std::optional<CaptureKind> CaptureKindOfName(std::string_view path);

// A running capture: a tap that takes the port's blocks on the worker's
// thread and a writer thread of its own that puts them into the file.
//
// Record only copies a block into the queue under queueLock_ (held for that
// copy, or by the writer to swap the queue out) and returns; the writer
// does every formatting and disk call. A queue that grows past its limit
// (the disk does not keep up) ends the capture with a message instead of
// dropping bytes unseen. A write that fails (disk full, file too large, an
// I/O error) ends it too, with the system's text; the file keeps what was
// written before and is closed. So does a file deleted or truncated under
// the capture; one renamed or replaced is told of when it stops.
//
// Record may be called from one thread at a time (the worker); everything
// else belongs to the thread that started the capture.
class CaptureFile final : public ByteTap {
  public:
    static constexpr std::size_t kDefaultQueueLimit = std::size_t{64} << 20;

    struct Options {
        CaptureKind kind = CaptureKind::Raw;
        // The display settings and encoding a log's lines are made in,
        // copied at the start.
        MonitorSettings display;
        TextEncoding encoding = TextEncoding::Latin1;
        // The view's line breaks (silence, break byte), copied at the start.
        LineFraming framing;
        // A log's lines always start with their time; false: only with the
        // framing's timestamps, as the view's lines.
        bool stampAlways = true;
        std::size_t queueLimit = kDefaultQueueLimit;
    };

    // Opens path and starts the writer. A new file is created; an existing
    // regular file is emptied (the caller has asked the user), but only
    // once the capture holds its lock: a file another capture writes
    // (in this program or another) is refused and left as it is. Anything
    // else (a FIFO, a device, a folder, a symbolic link) is refused
    // without being opened. bytesRead is the port's count of received bytes,
    // which the capture's own count is checked against; it must outlive
    // the capture. Null and the reason in error on failure.
    [[nodiscard]] static std::unique_ptr<CaptureFile> Start(const std::string& path,
                                                            const Options& options,
                                                            const ByteCounter& bytesRead,
                                                            std::string& error);
    // The same writer on a descriptor the caller opened (standard output),
    // duplicated so the caller keeps its own; name stands for it in the
    // messages. Nothing is opened, locked, emptied or looked at by name:
    // the descriptor may be a pipe or a terminal, and whatever is behind it
    // belongs to whoever opened it. A reader that does not keep up holds
    // the writer, never the worker: the queue's limit ends the output, and
    // Failure says so at once. On a pipe the writer then gives up a write
    // its reader does not take and ends; on anything else (a terminal, a
    // socket) it may stay held in that write, which Stop would wait for.
    [[nodiscard]] static std::unique_ptr<CaptureFile> StartOnDescriptor(
        int fd, std::string name, const Options& options, const ByteCounter& bytesRead,
        std::string& error);
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    // Stops the capture if it still runs.
    ~CaptureFile() override;

    // Worker thread. A raw capture ignores sent blocks.
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override;
    // Worker thread, in order with Record: the port was lost or reopened.
    // A log ends its open received line there and drops a unit half built,
    // as the view does; a raw capture has nothing to do.
    void RecordBreak();
    // The same at a port opened at openedUs, which a log's times since the
    // open count from; as a member of a bus of blocks too.
    void RecordReopen(std::int64_t openedUs);
    void PortReopened(std::int64_t openedUs) override { RecordReopen(openedUs); }
    // A capture started while the port was open: no line ends.
    void PortOpenedBefore(std::int64_t openedUs) override { RecordReopen(openedUs); }

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] CaptureKind kind() const { return kind_; }
    // The bytes in the file so far.
    [[nodiscard]] std::uint64_t FileSize() const {
        return fileSize_.load(std::memory_order_relaxed);
    }
    // Why the capture ended by itself; empty while it runs well.
    [[nodiscard]] std::string Failure() const;

    // The counters were zeroed (Clear) while the capture ran, so its count
    // can no longer be checked against theirs.
    void NoteCountersCleared();

    // Takes no more blocks, writes what is queued (a log's open line too)
    // and closes the file; waits for the writer to finish.
    void Stop();
    // The same without waiting: Finished tells when the writer is done
    // (acquire: its size and failure are then final), and Stop then only
    // ends the thread.
    void RequestStop();
    [[nodiscard]] bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // After Stop: how the capture's received bytes differ from what the
    // port counted while it ran, in words; empty when they agree (or the
    // capture failed, which Failure tells). counterNow is the port's count
    // of received bytes read after the capture was detached.
    [[nodiscard]] std::string CountReport(std::uint64_t counterNow) const;
    // After Stop: the received bytes that reached the file.
    [[nodiscard]] std::uint64_t ReceivedBytesWritten() const { return receivedWritten_; }

  private:
    struct Block {
        ByteDirection direction;
        std::size_t length;
        std::int64_t timeUs;
        bool breaks = false;  // no bytes: RecordBreak's mark
        bool opens = false;   // with breaks: the port opened at timeUs
    };

    CaptureFile(std::string path, const Options& options, const ByteCounter& bytesRead,
                FileDescriptor fd, const struct stat& opened, bool stream);
    // A failed write's message: what stopped and why, and what the file
    // keeps.
    [[nodiscard]] std::string Stopped(const std::string& reason, const std::string& kept) const;
    // Why a queue past its limit ended the capture.
    [[nodiscard]] std::string QueueFull() const;
    void WriterLoop();
    // Puts one batch into the file; false after a failed write.
    bool WriteBatch(const std::vector<std::uint8_t>& bytes, const std::vector<Block>& blocks,
                    bool last);
    bool WriteAll(const char* data, std::size_t length);
    // A stream that never blocks: waits until it takes more; false once
    // the queue is full (the write is given up) or the wait failed.
    bool AwaitRoom();
    // Whether the path still names the file written and it holds at least
    // what was written; else what happened to it and to the bytes, in
    // words. Writer thread, while the file is open.
    [[nodiscard]] std::string FileFate() const;
    // Before a batch: false (and the capture failed) once the file was
    // deleted or truncated under the capture.
    bool FileIntact();
    void Fail(std::string reason);
    void QueueBreak(const Block& mark);

    const std::string path_;
    const CaptureKind kind_;
    // Written to a descriptor given by the caller, not a file of its own.
    const bool stream_;
    const std::size_t queueLimit_;
    const ByteCounter& bytesRead_;
    // The log's formatting, writer thread only; null for a raw capture.
    std::unique_ptr<CaptureLog> log_;
    std::string text_;  // writer thread only
    // Writer thread only once it runs; holds the file's lock (flock) until
    // it is closed.
    FileDescriptor fd_;
    // A stream's wake-up for a writer waiting for room (an eventfd, set
    // when the queue is full); -1 where the stream may block instead.
    FileDescriptor wake_;
    // The file written: what the path must still name.
    const dev_t device_;
    const ino_t inode_;
    std::atomic<std::uint64_t> fileSize_{0};
    std::uint64_t receivedWritten_ = 0;  // writer thread; read after Stop

    mutable std::mutex queueLock_;  // guards everything down to wakeWriter_
    std::vector<std::uint8_t> pendingBytes_;
    std::vector<Block> pendingBlocks_;
    bool closing_ = false;  // Stop was asked for
    bool full_ = false;     // the queue reached its limit
    std::string failure_;
    // The count check: the port's count with the last received block in
    // it, what that count says was missed or never counted, and whether it
    // could be checked at all.
    bool counted_ = false;
    std::uint64_t lastCount_ = 0;
    std::uint64_t receivedHanded_ = 0;
    std::uint64_t missed_ = 0;
    std::uint64_t uncounted_ = 0;
    bool countersCleared_ = false;
    std::condition_variable wakeWriter_;
    // Set (release) by the writer as its last step.
    std::atomic<bool> finished_{false};

    std::thread writer_;
};

}  // namespace zarnel
