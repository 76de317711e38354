// How long the end takes when the line does not take the output: the port
// worker is stopped and the port closed (what Exit and a termination
// signal do) while a 64 KiB transfer is held up, with a driver whose output
// queue never empties (a UART that flow control holds). The target is at
// most one second. Cases: the transfer held by CTS (flow control by the
// port), held by a far end that does not read (the kernel's queue full),
// and the same with a Send Break waiting for that output to leave. Each
// repetition runs once and reports stop_ms and close_ms besides the time.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "serial/portlink.h"

namespace zarnel {
namespace {

using Clock = std::chrono::steady_clock;
using bench::ConfigHome;
using bench::SilentMessageBox;

// A line that holds its output for good: the queue always has 4 KiB in
// it, and CTS is low when the case asks for it.
class HeldLineDriver final : public PortDriver {
  public:
    explicit HeldLineDriver(bool ctsLow) : ctsLow_(ctsLow) {}
    int ModemLines(int, int& lines) override {
        ++lineReads;
        lines = TIOCM_DSR | (ctsLow_ ? 0 : TIOCM_CTS);
        return 0;
    }
    int OutputLeft(int, int& bytes) override {
        ++outputLooks;
        bytes = 4096;
        return 0;
    }
    int DiscardOutput(int) override { return 0; }
    int SetBreak(int, bool) override { return 0; }
    std::atomic<long> lineReads{0};
    std::atomic<long> outputLooks{0};

  private:
    bool ctsLow_;
};

enum class Held { kByCts, kByTheFarEnd, kBreakWaiting };

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void StopAndCloseWhileHeld(benchmark::State& state, Held held) {
    ConfigHome home;
    double stopMs = 0;
    double closeMs = 0;
    for (auto _ : state) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        std::filesystem::remove(home.PortEntry("COM1"));
        std::filesystem::create_symlink(name, home.PortEntry("COM1"));
        SilentMessageBox messages;
        CZarnelApp app(messages);
        app.settings.useCts = held == Held::kByCts ? 1 : 0;
        HeldLineDriver driver(held == Held::kByCts);
        PortLink link(app, driver);
        link.Start();
        const std::vector<std::uint8_t> data(64 * 1024, 0x55);
        bool ready = WaitFor([&] { return app.portOpen.load(); });
        if (ready) {
            app.sendQueue.Submit(SendJob::Copy(data.data(), data.size()));
            link.Wake();
            // Held: by CTS the worker keeps looking at the lines; by the
            // far end the pair's buffer fills and the count stops.
            if (held == Held::kByCts) {
                const long before = driver.lineReads.load();
                ready = WaitFor([&] { return driver.lineReads.load() > before + 20; });
            } else {
                ready = WaitFor([&] { return app.bytesWritten.load() > 1000; });
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        if (ready && held == Held::kBreakWaiting) {
            const long before = driver.outputLooks.load();
            app.line.Ask(LineState::kSendBreak);
            link.Wake();
            ready = WaitFor([&] { return driver.outputLooks.load() > before + 2; });
        }
        const auto start = Clock::now();
        link.Stop();
        const double stopped = MsSince(start);
        link.ClosePort();
        const double total = MsSince(start);
        ::close(slave);
        ::close(master);
        if (!ready) {
            state.SkipWithError("the transfer did not start or stall");
            return;
        }
        state.SetIterationTime(total / 1000);
        stopMs += stopped;
        closeMs += total - stopped;
    }
    state.counters["stop_ms"] = benchmark::Counter(stopMs, benchmark::Counter::kAvgIterations);
    state.counters["close_ms"] = benchmark::Counter(closeMs, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(StopAndCloseWhileHeld, HeldByCts, Held::kByCts)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StopAndCloseWhileHeld, HeldByTheFarEnd, Held::kByTheFarEnd)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StopAndCloseWhileHeld, BreakWaitingForTheOutput, Held::kBreakWaiting)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
