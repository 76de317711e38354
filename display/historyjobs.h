#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/historyfile.h"
#include "core/jobthread.h"
#include "core/monitorsettings.h"
#include "core/receivehistory.h"
#include "display/replayhandoff.h"
#include "display/unitformatter.h"

namespace zarnel {

// Open Capture and Show Again as jobs on a thread of their own (JobThread),
// done in slices, so the window keeps answering, the lines keep streaming
// and the port worker never waits for them: the history's lock is held for
// one slice's copy at a time and busLock only for the install.
//
// One job at a time: a start while one runs is refused. A job makes its
// result privately (a HistoryRendering; for Open Capture also a history of
// its own filled from the file), says so through Notify from its thread,
// and the window thread installs it in Finish, between two blocks
// (ReplayHandOff). Until then nothing shared has changed, so Cancel leaves
// the history and the lines as they were. Memory of Open Capture: the
// history as it is plus the file's kept part (at most the bound) until the
// install, since a cancel must find the old history whole; the old storage
// is then freed on the job's thread.
//
// Everything here is called on the window thread; the job's thread hands
// its job back under doneLock.
class HistoryJobs {
  public:
    // Called on the job's thread when a job waits for Finish: the window
    // posts itself a call to Finish.
    using Notify = std::function<void()>;

    enum class Kind { ShowAgain, OpenCapture };
    struct Outcome {
        Kind kind = Kind::ShowAgain;
        bool installed = false;  // else load says why not
        HistoryFileLoad load;    // Open Capture's
    };

    // history, handOff and what notify uses must outlive this object.
    HistoryJobs(ReceiveHistory& history, ReplayHandOff& handOff, Notify notify,
                std::size_t sliceBytes = ReceiveHistory::kCopySlice);
    HistoryJobs(const HistoryJobs&) = delete;
    HistoryJobs& operator=(const HistoryJobs&) = delete;
    // Cancels a job and waits for its thread, which stops at its next slice.
    ~HistoryJobs();

    // Starts rendering the history with a copy of settings and framing;
    // false (refused) while a job runs. openedUs: when the port was last
    // opened, which lines' times since the open count from.
    bool StartShowAgain(const MonitorSettings& settings, const LineFraming& framing,
                        std::optional<std::int64_t> openedUs = std::nullopt);
    // Starts loading file (OpenHistoryFile) as if received at timeUs and
    // rendering it; false (refused) while a job runs.
    bool StartOpenCapture(ReadableFile file, std::int64_t timeUs, const MonitorSettings& settings,
                          const LineFraming& framing);
    // The same for a log capture written in HEX (ReadHexLog): the history
    // gets the bytes it shows; name stands for the file in a message.
    bool StartOpenLog(ReadableFile file, std::string name, std::int64_t timeUs,
                      const MonitorSettings& settings, const LineFraming& framing);
    // The job stops at its next slice; nothing it made is installed.
    void Cancel();
    // Whether a job was started and neither finished nor cancelled.
    [[nodiscard]] bool Busy() const { return current_ != nullptr; }
    [[nodiscard]] std::optional<Kind> Running() const;
    // The running job's progress in thousandths.
    [[nodiscard]] std::uint32_t Progress() const;
    // Whether the job's thread has nothing to do (for tests: a cancelled
    // job has really stopped).
    [[nodiscard]] bool Idle() const { return thread_.Idle(); }

    // After Notify: installs a job's result, or sends it back to be fed
    // the blocks recorded meanwhile (nothing then). The outcome of the
    // running job when it ended.
    std::optional<Outcome> Finish();

  private:
    struct Job;
    bool Start(std::shared_ptr<Job> job);
    // The job's thread: takes job as far as it goes, then hands it back.
    void Advance(const std::shared_ptr<Job>& job);
    void HandBack(std::shared_ptr<Job> job);
    // The window thread: tries to install; true when done with job.
    bool TryInstall(Job& job, Outcome& outcome);
    // Frees what job holds on the job's thread.
    void Dispose(std::shared_ptr<Job> job);

    ReceiveHistory& history_;
    ReplayHandOff& handOff_;
    const Notify notify_;
    const std::size_t sliceBytes_;
    std::shared_ptr<Job> current_;  // the window thread's
    std::mutex doneLock;            // guards done_
    std::vector<std::shared_ptr<Job>> done_;
    JobThread thread_;  // last: it goes first, while what its tasks use is whole
};

}  // namespace zarnel
