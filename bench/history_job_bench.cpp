// Open Capture and Show Again of a large history in the whole program
// (offscreen platform, HEX, lines ended at LF by Break Line After Byte, so
// finding the kept lines walks every byte) while the simulated device
// streams at a steady rate. Prints the peak resident memory (getrusage
// ru_maxrss), the longest gap between ticks of a 5 ms timer on the window
// thread while the job runs, the longest gap between two blocks the port
// worker delivered meanwhile, and how long Exit takes while the job runs.
//
//   history_job_bench [open|show] [MiB] [bound MiB] [rate bytes/s]
//
// open (default): a capture file of MiB (default 1024) with the history's
// bound at bound MiB (default 4096); show: the history filled with MiB of
// the same lines, then shown again.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/offscreenprogram.h"
#include "core/bytetap.h"
#include "core/receivehistory.h"
#include "ui/recordmenu.h"
#include "ui/zarnelapplication.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Lines of 61 counting characters, each ended by an LF.
void FillLines(std::vector<char>& piece, std::size_t from) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const std::size_t at = from + i;
        piece[i] = at % 62 == 61 ? '\n' : static_cast<char>('0' + at % 62 % 43);
    }
}

// A member of the byte path that notes the longest gap between two blocks
// the worker delivers (worker thread), from when it is armed.
class BlockGaps final : public zarnel::ByteTap {
  public:
    void Record(zarnel::ByteDirection, const std::uint8_t*, std::size_t, std::int64_t) override {
        const std::int64_t now = Clock::now().time_since_epoch().count();
        const std::int64_t last = last_.exchange(now, std::memory_order_relaxed);
        if (last != 0 && now - last > longest_.load(std::memory_order_relaxed)) {
            longest_.store(now - last, std::memory_order_relaxed);
        }
        blocks_.fetch_add(1, std::memory_order_relaxed);
    }
    void Arm() {
        last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        longest_.store(0, std::memory_order_relaxed);
        blocks_.store(0, std::memory_order_relaxed);
    }
    [[nodiscard]] double LongestMs() const {
        return Ms(Clock::duration(longest_.load(std::memory_order_relaxed)));
    }
    [[nodiscard]] long Blocks() const { return blocks_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::int64_t> last_{0};  // each a word of its own, relaxed
    std::atomic<std::int64_t> longest_{0};
    std::atomic<long> blocks_{0};
};

// Runs the event loop while job() says a job runs, ticking every 5 ms.
struct Watch {
    double longestTickMs = 0;
    long ticks = 0;
    double wallMs = 0;
};

template <typename Running>
Watch WhileRunning(Running running) {
    Watch watch;
    const auto start = Clock::now();
    auto last = start;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        watch.longestTickMs = std::max(watch.longestTickMs, Ms(now - last));
        last = now;
        ++watch.ticks;
        if (!running()) {
            QApplication::quit();
        }
    });
    tick.start(5);
    QApplication::exec();
    watch.wallMs = Ms(Clock::now() - start);
    return watch;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "open";
    const long mib = argc > 2 ? std::atol(argv[2]) : 1024;
    const long boundMib = argc > 3 ? std::atol(argv[3]) : 4096;
    const long rate = argc > 4 ? std::atol(argv[4]) : 100000;
    zarnel::bench::OffscreenProgram program(argc, argv);
    zarnel::ZarnelApplication& zarnel = program.zarnel;
    {
        std::ofstream ini(program.start + "/Zarnel.ini");
        ini << "[Record]\nHistoryBytes=" << (static_cast<unsigned long long>(boundMib) << 20)
            << "\nBreakAfterByte=true\nBreakByte=10\n";
    }
    const std::size_t size = static_cast<std::size_t>(mib) << 20;
    const std::string path = program.start + "/capture.bin";
    std::vector<char> piece(1 << 20);
    if (mode == "open") {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t done = 0; done < size; done += piece.size()) {
            FillLines(piece, done);
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    const std::string rateText = std::to_string(rate);
    const pid_t simulator =
        zarnel::bench::StartSimulator("--rate", rateText.c_str(), "--mode", "pattern");
    if (simulator < 0) {
        std::fprintf(stderr, "history_job_bench: zarnel-sim did not start\n");
        return 1;
    }
    zarnel.app().settings.formatIndex = 1;  // HEX
    zarnel.app().settings.columns = 100;
    if (!zarnel.InitInstance()) {
        return 1;
    }
    BlockGaps gaps;
    zarnel.app().blocks.Join(gaps);
    zarnel::RecordMenu& menu = *zarnel.recordMenu();
    zarnel::ReceiveHistory& history = *zarnel.history();
    if (mode == "show") {
        for (std::size_t done = 0; done < size; done += piece.size()) {
            FillLines(piece, done);
            for (std::size_t at = 0; at < piece.size(); at += zarnel::ReceiveHistory::kLoadBlock) {
                history.Record(zarnel::ByteDirection::Received,
                               reinterpret_cast<const std::uint8_t*>(piece.data()) + at,
                               zarnel::ReceiveHistory::kLoadBlock, 0);
            }
        }
    }
    // The stream settles in before the measuring.
    QTimer::singleShot(500, [] { QApplication::quit(); });
    QApplication::exec();
    const long residentBefore = zarnel::bench::ResidentKiB();
    const long peakBefore = PeakKiB();

    gaps.Arm();
    const bool started =
        mode == "show" ? menu.OnShowAgain() : menu.OpenCaptureFile(QString::fromStdString(path));
    if (!started) {
        std::fprintf(stderr, "history_job_bench: the job did not start\n");
        return 1;
    }
    const Watch job = WhileRunning([&] { return menu.Busy(); });
    const double blockGap = gaps.LongestMs();
    const long blocks = gaps.Blocks();
    const long peakAfter = PeakKiB();
    const long residentAfter = zarnel::bench::ResidentKiB();
    const std::uint64_t kept = history.DataBytes();

    // Exit while the same job runs again, well under way.
    if (mode == "show") {
        menu.OnShowAgain();
    } else {
        menu.OpenCaptureFile(QString::fromStdString(path));
    }
    QTimer::singleShot(1000, [] { QApplication::quit(); });
    QApplication::exec();
    const bool stillRunning = menu.Busy();
    const auto exitStart = Clock::now();
    zarnel.app().blocks.Leave(gaps);
    zarnel.ExitInstance();
    const double exitMs = Ms(Clock::now() - exitStart);
    zarnel::bench::StopSimulator(simulator);

    std::printf(
        "%s of %ld MiB (history bound %ld MiB, HEX, break after LF) while the device "
        "sends %ld B/s\n",
        mode == "show" ? "Show Again" : "Open Capture", mib, boundMib, rate);
    std::printf("  job %.0f ms; window timer (5 ms): %ld ticks, longest gap %.1f ms\n", job.wallMs,
                job.ticks, job.longestTickMs);
    std::printf("  port worker: %ld blocks delivered meanwhile, longest gap between two %.1f ms\n",
                blocks, blockGap);
    std::printf(
        "  resident memory: %ld KiB before, %ld KiB after; peak %ld KiB before, %ld KiB "
        "after (history keeps %llu bytes)\n",
        residentBefore, residentAfter, peakBefore, peakAfter,
        static_cast<unsigned long long>(kept));
    std::printf("  Exit while it runs again (%s after 1 s): %.0f ms\n",
                stillRunning ? "still running" : "it had ended", exitMs);
    return 0;
}
