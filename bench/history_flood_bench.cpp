// The whole program under a long flood with the default history bound:
// the simulated device sends 256 MiB (by default) into the real window
// (offscreen platform, HEX, 1-byte units, 8 rows). Prints the resident
// memory before and after and what the history kept; the history must keep
// the memory under its bound plus a small constant.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string>

#include "bench/benchsupport.h"
#include "bench/offscreenprogram.h"
#include "core/receivehistory.h"
#include "ui/zarnelapplication.h"

int main(int argc, char** argv) {
    long rate = 0;  // as fast as the line takes it
    long mib = 256;
    if (argc > 1) {
        rate = std::atol(argv[1]);
    }
    if (argc > 2) {
        mib = std::atol(argv[2]);
    }
    zarnel::bench::OffscreenProgram program(argc, argv);
    zarnel::ZarnelApplication& zarnel = program.zarnel;
    const long total = mib << 20;
    const std::string rateText = std::to_string(rate);
    const std::string totalText = std::to_string(total);
    const pid_t simulator = zarnel::bench::StartSimulator("--rate", rateText.c_str(), "--mode",
                                                          "pattern", "--bytes", totalText.c_str());
    if (simulator < 0) {
        std::fprintf(stderr, "history_flood_bench: zarnel-sim did not start\n");
        return 1;
    }
    zarnel.app().settings.formatIndex = 1;  // HEX
    if (!zarnel.InitInstance()) {
        return 1;
    }
    const long memoryBefore = zarnel::bench::ResidentKiB();
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (static_cast<long>(zarnel.app().bytesRead.load()) >= total ||
            elapsed.elapsed() > 600 * 1000) {
            QApplication::quit();
        }
    });
    watch.start(50);
    QApplication::exec();
    const double wall = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const long memoryAfter = zarnel::bench::ResidentKiB();
    const auto received = static_cast<long>(zarnel.app().bytesRead.load());
    const std::uint64_t kept = zarnel.history()->DataBytes();
    zarnel.ExitInstance();
    zarnel::bench::StopSimulator(simulator);

    const long limitKiB = 64 * 1024 + 40 * 1000 * 1000 / 1024;
    std::printf("history flood: %ld bytes into HEX, 1-byte units, 8 rows, history bound %llu\n",
                total, static_cast<unsigned long long>(zarnel::ReceiveHistory::kDefaultBound));
    std::printf("  received %ld bytes in %.1f s (%.2f MB/s), history keeps %llu\n", received, wall,
                static_cast<double>(received) / wall / 1e6, static_cast<unsigned long long>(kept));
    std::printf("  resident memory %ld KiB before, %ld KiB after (target under %ld KiB)\n",
                memoryBefore, memoryAfter, limitKiB);
    return total == received && memoryAfter < limitKiB ? 0 : 1;
}
