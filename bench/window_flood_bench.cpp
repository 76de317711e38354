// The whole program under a flood: the simulated device sends at a fixed
// rate into the real window (offscreen platform), HEX with 1-byte units and
// the default 8 rows, while a timer on the window's thread measures how
// late it fires. Prints bytes lost (must be 0), the lateness at the 99th
// percentile, CPU seconds per MiB and the resident memory before and after.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/offscreenprogram.h"
#include "ui/mainframe.h"
#include "ui/zarnelapplication.h"

int main(int argc, char** argv) {
    long rate = 1000000;  // bytes per second
    double seconds = 10;
    if (argc > 1) {
        rate = std::atol(argv[1]);
    }
    if (argc > 2) {
        seconds = std::atof(argv[2]);
    }
    zarnel::bench::OffscreenProgram program(argc, argv);
    zarnel::ZarnelApplication& zarnel = program.zarnel;
    const long total = static_cast<long>(static_cast<double>(rate) * seconds);
    const std::string rateText = std::to_string(rate);
    const std::string totalText = std::to_string(total);
    const pid_t simulator = zarnel::bench::StartSimulator("--rate", rateText.c_str(), "--mode",
                                                          "pattern", "--bytes", totalText.c_str());
    if (simulator < 0) {
        std::fprintf(stderr, "window_flood_bench: zarnel-sim did not start\n");
        return 1;
    }
    zarnel.app().settings.formatIndex = 1;  // HEX
    if (!zarnel.InitInstance()) {
        return 1;
    }
    const long memoryBefore = zarnel::bench::ResidentKiB();
    const double cpuBefore = zarnel::bench::ProcessCpuSeconds();

    // A 10 ms timer on the window's thread: how late does it fire?
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;  // microseconds
        lateness.push_back(std::max<double>(0, static_cast<double>(now - expected * 1000)) / 1000);
        expected = now / 1000 + 10;
    });
    probe.start(10);

    QElapsedTimer elapsed;
    elapsed.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (static_cast<long>(zarnel.app().bytesRead.load()) >= total ||
            elapsed.elapsed() > (seconds + 20) * 1000) {
            QApplication::quit();
        }
    });
    watch.start(20);
    QApplication::exec();
    const double wall = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const double cpu = zarnel::bench::ProcessCpuSeconds() - cpuBefore;
    const long memoryAfter = zarnel::bench::ResidentKiB();
    const auto received = static_cast<long>(zarnel.app().bytesRead.load());
    zarnel.ExitInstance();
    zarnel::bench::StopSimulator(simulator);

    std::sort(lateness.begin(), lateness.end());
    const double p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
    const double mib = static_cast<double>(received) / (1024.0 * 1024.0);
    std::printf("window flood: %ld bytes at %ld B/s into HEX, 1-byte units, 8 rows\n", total, rate);
    std::printf("  received %.2f MB/s, bytes lost %ld\n",
                static_cast<double>(received) / wall / 1e6, total - received);
    std::printf("  window timer lateness p99 %.1f ms (%zu samples)\n", p99, lateness.size());
    std::printf("  CPU %.3f s per MiB (whole process)\n", mib > 0 ? cpu / mib : 0.0);
    std::printf("  resident memory %ld KiB before, %ld KiB after\n", memoryBefore, memoryAfter);
    return total == received ? 0 : 1;
}
