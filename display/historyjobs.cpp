#include "display/historyjobs.h"

#include <utility>

#include "display/hexlogread.h"

namespace zarnel {

namespace {

// What the window thread feeds a finished Show Again itself when blocks
// came after its end: a few blocks' worth, a moment's work. More goes back
// to the job's thread.
constexpr std::uint64_t kWindowCatchUpBytes = 64 << 10;
constexpr int kWindowCatchUps = 4;

}  // namespace

struct HistoryJobs::Job {
    Job(Kind what, const MonitorSettings& shown, const LineFraming& lineFraming)
        : kind(what), settings(shown), framing(lineFraming) {}

    const Kind kind;
    JobControl control;
    const MonitorSettings settings;
    const LineFraming framing;
    // Open Capture: the file, and the history of its own it is read into.
    ReadableFile file;
    std::string logName;  // a HEX log's, else empty
    std::int64_t timeUs = 0;
    std::optional<std::int64_t> openedUs;  // Show Again: the port's last open
    std::unique_ptr<ReceiveHistory> loaded;
    HistoryFileLoad load;
    std::unique_ptr<HistoryRendering> rendering;
};

HistoryJobs::HistoryJobs(ReceiveHistory& history, ReplayHandOff& handOff, Notify notify,
                         std::size_t sliceBytes)
    : history_(history), handOff_(handOff), notify_(std::move(notify)), sliceBytes_(sliceBytes) {}

HistoryJobs::~HistoryJobs() {
    Cancel();
}

bool HistoryJobs::StartShowAgain(const MonitorSettings& settings, const LineFraming& framing,
                                 std::optional<std::int64_t> openedUs) {
    auto job = std::make_shared<Job>(Kind::ShowAgain, settings, framing);
    job->openedUs = openedUs;
    return Start(std::move(job));
}

bool HistoryJobs::StartOpenCapture(ReadableFile file, std::int64_t timeUs,
                                   const MonitorSettings& settings, const LineFraming& framing) {
    auto job = std::make_shared<Job>(Kind::OpenCapture, settings, framing);
    job->file = std::move(file);
    job->timeUs = timeUs;
    return Start(std::move(job));
}

bool HistoryJobs::StartOpenLog(ReadableFile file, std::string name, std::int64_t timeUs,
                               const MonitorSettings& settings, const LineFraming& framing) {
    auto job = std::make_shared<Job>(Kind::OpenCapture, settings, framing);
    job->file = std::move(file);
    job->logName = std::move(name);
    job->timeUs = timeUs;
    return Start(std::move(job));
}

bool HistoryJobs::Start(std::shared_ptr<Job> job) {
    if (current_ != nullptr) {
        return false;
    }
    current_ = job;
    thread_.Post([this, job = std::move(job)] { Advance(job); });
    return true;
}

void HistoryJobs::Cancel() {
    if (current_ != nullptr) {
        current_->control.Cancel();
        current_.reset();
    }
}

std::optional<HistoryJobs::Kind> HistoryJobs::Running() const {
    if (current_ == nullptr) {
        return std::nullopt;
    }
    return current_->kind;
}

std::uint32_t HistoryJobs::Progress() const {
    return current_ != nullptr ? current_->control.Progress() : 0;
}

void HistoryJobs::Advance(const std::shared_ptr<Job>& job) {
    JobControl& control = job->control;
    if (job->kind == Kind::OpenCapture) {
        // Read into a history of its own, so that a cancel or a failure
        // leaves the one in use as it is; then render that.
        job->loaded = std::make_unique<ReceiveHistory>(history_.bound());
        control.SetStage(0, JobControl::kWhole / 2);
        job->load = job->logName.empty()
                        ? ReadHistoryFile(job->file, *job->loaded, job->timeUs, &control)
                        : ReadHexLog(job->file, job->logName, *job->loaded, job->timeUs,
                                     job->settings.reverseBytes != 0, &control);
        job->file = ReadableFile{};
        if (job->load.cancelled) {
            return;  // what it read goes here, on this thread
        }
        if (job->load.ok) {
            control.SetStage(JobControl::kWhole / 2, JobControl::kWhole);
            job->rendering =
                std::make_unique<HistoryRendering>(job->settings, job->framing, sliceBytes_);
            if (!job->rendering->Render(*job->loaded, &control)) {
                return;
            }
        } else {
            job->loaded.reset();
        }
        HandBack(job);
        return;
    }
    // Show Again: a rendering, or one that the window found behind the
    // history, brought up to the history's end.
    while (!control.Cancelled()) {
        if (job->rendering == nullptr) {
            job->rendering =
                std::make_unique<HistoryRendering>(job->settings, job->framing, sliceBytes_);
            if (job->openedUs) {
                job->rendering->SetOpenedUs(*job->openedUs);
            }
            if (!job->rendering->Render(history_, &control)) {
                return;
            }
        }
        // What came while it rendered, so that the window finds little.
        if (job->rendering->CatchUp(history_, &control)) {
            HandBack(job);
            return;
        }
        job->rendering.reset();  // the history gave up where it ended
    }
}

void HistoryJobs::HandBack(std::shared_ptr<Job> job) {
    {
        std::lock_guard hold(doneLock);
        done_.push_back(std::move(job));
    }
    notify_();
}

std::optional<HistoryJobs::Outcome> HistoryJobs::Finish() {
    std::vector<std::shared_ptr<Job>> done;
    {
        std::lock_guard hold(doneLock);
        done.swap(done_);
    }
    std::optional<Outcome> result;
    for (std::shared_ptr<Job>& job : done) {
        if (job != current_) {
            Dispose(std::move(job));  // cancelled meanwhile
            continue;
        }
        Outcome outcome;
        if (TryInstall(*job, outcome)) {
            current_.reset();
            Dispose(std::move(job));
            result = outcome;
        } else {
            thread_.Post([this, job = std::move(job)] { Advance(job); });
        }
    }
    return result;
}

bool HistoryJobs::TryInstall(Job& job, Outcome& outcome) {
    outcome.kind = job.kind;
    outcome.load = job.load;
    if (job.kind == Kind::OpenCapture) {
        // Made from a history of the same bound, so it is always taken.
        outcome.installed =
            job.load.ok && handOff_.InstallLoaded(history_, *job.loaded, *job.rendering);
        return true;
    }
    for (int i = 0; i < kWindowCatchUps; ++i) {
        if (handOff_.Install(history_, *job.rendering)) {
            outcome.installed = true;
            return true;
        }
        const std::uint64_t end = history_.EndPos();
        const std::uint64_t reached = job.rendering->End().pos;
        if (end > reached && end - reached > kWindowCatchUpBytes) {
            return false;
        }
        if (!job.rendering->CatchUp(history_)) {
            job.rendering.reset();
            return false;
        }
    }
    return false;
}

void HistoryJobs::Dispose(std::shared_ptr<Job> job) {
    // An opened file's old history storage may be gigabytes: freeing it
    // would hold the window up.
    thread_.Post([job = std::move(job)]() mutable { job.reset(); });
}

}  // namespace zarnel
