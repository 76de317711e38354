// What watching the line costs while nothing arrives: the port worker idle
// on a silent pseudo-terminal, once with the system's driver (a
// pseudo-terminal refuses the modem-line and counter calls, so nothing is
// watched) and once with a driver that answers them (as a USB adapter
// does, read every 50 ms). Each repetition idles for two seconds and
// reports the process's CPU time in percent of one core and the line
// readings per second.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bench/benchsupport.h"
#include "serial/portlink.h"

namespace zarnel {
namespace {

using bench::ConfigHome;
using bench::SilentMessageBox;

// Answers the line calls of the worker as a device with modem lines would,
// counting the readings; everything else is the system's.
class AnsweringDriver final : public PortDriver {
  public:
    int ModemLines(int, int& lines) override {
        ++readings;
        lines = TIOCM_CTS | TIOCM_DSR;
        return 0;
    }
    int ErrorCounts(int, LineErrorCounts& counts) override {
        counts = {};
        return 0;
    }
    std::atomic<long> readings{0};
};

void IdleWorker(benchmark::State& state, bool answering) {
    ConfigHome home;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::filesystem::create_symlink(name, home.PortEntry("COM1"));
    SilentMessageBox messages;
    CZarnelApp app(messages);
    AnsweringDriver answeringDriver;
    PortDriver& driver =
        answering ? static_cast<PortDriver&>(answeringDriver) : PortDriver::System();
    PortLink link(app, driver);
    link.Start();
    for (int i = 0; i < 500 && !app.portOpen.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!app.portOpen.load()) {
        link.Stop();
        state.SkipWithError("the port did not open");
        return;
    }
    double cpu = 0;
    double seconds = 0;
    long readings = 0;
    for (auto _ : state) {
        const long readingsBefore = answeringDriver.readings.load();
        const double before = zarnel::bench::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += zarnel::bench::ProcessCpuSeconds() - before;
        readings += answeringDriver.readings.load() - readingsBefore;
    }
    link.Stop();
    link.ClosePort();
    ::close(slave);
    ::close(master);
    state.counters["cpu_percent"] = 100.0 * cpu / seconds;
    state.counters["line_readings_per_s"] = static_cast<double>(readings) / seconds;
}

BENCHMARK_CAPTURE(IdleWorker, PseudoTerminal, false)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK_CAPTURE(IdleWorker, AnsweringDevice, true)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
