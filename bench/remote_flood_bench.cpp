// A port on another machine against a local one, in the real window
// (offscreen platform): a real ser2net on the loopback address serves a
// pseudo-terminal the benchmark holds, and the same stream comes either
// through it (rfc2217://) or straight from the pseudo-terminal. ser2net
// runs once as installed (it forwards 64 bytes at a time) and once with
// dev-to-net-bufsize 4096, as a site streaming fast would set it.
//
//   flood: 16 MiB written as fast as the device drains; bytes lost (must be
//          0), MB/s and the window process's CPU seconds per MiB
//   paced: 25.6 kB/s (256 bytes every 10 ms); the window process's CPU %
//
// Each measurement runs in a process of its own (the program starts itself
// again), the kinds taking turns, a few rounds; the medians are compared.
// The device is written from a child process and ser2net is a process of
// its own, so the CPU counted is the window process's alone.
//
//   remote_flood_bench [rounds=3] [flood MiB=16] [paced seconds=10]
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/offscreenprogram.h"
#include "support/pseudoterminal.h"
#include "support/ser2netserver.h"
#include "ui/zarnelapplication.h"

namespace {

using zarnel::testing::PseudoTerminal;
using zarnel::testing::Ser2netServer;

constexpr long kPacedChunk = 256;  // bytes every 10 ms: 25.6 kB/s

struct Result {
    double wall = 0;
    double cpu = 0;
    long written = 0;
    long received = 0;
};

void SleepUntil(const timespec& when) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

// The device: waits for the go byte on start, then writes total bytes into
// the pseudo-terminal's master side, as fast as it drains or paced. Every
// byte value comes up, the Telnet escape among them.
[[noreturn]] void WriteDevice(PseudoTerminal& pty, int start, long total, bool paced) {
    char go = 0;
    if (::read(start, &go, 1) != 1) {
        ::_exit(1);
    }
    std::vector<std::uint8_t> block(paced ? kPacedChunk : 64 * 1024);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (long sent = 0; sent < total;) {
        const long count = std::min<long>(static_cast<long>(block.size()), total - sent);
        if (count < static_cast<long>(block.size())) {
            block.resize(static_cast<std::size_t>(count));
        }
        pty.Send(block);
        sent += count;
        if (paced) {
            next.tv_nsec += 10'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            SleepUntil(next);
        }
    }
    ::_exit(0);
}

enum Kind { kLocal, kSer2net, kSer2netBuffered, kKinds };
constexpr const char* kKindNames[kKinds] = {"local pty", "ser2net as installed",
                                            "ser2net bufsize 4096"};

// One measurement in this process: prints "result WALL CPU WRITTEN RECEIVED".
int RunOne(int argc, char** argv, Kind kind, bool paced, long total) {
    PseudoTerminal pty;
    int start[2];
    if (::pipe(start) != 0) {
        return 1;
    }
    // The device is forked before Qt starts any thread.
    const pid_t device = ::fork();
    if (device == 0) {
        ::close(start[1]);
        WriteDevice(pty, start[0], total, paced);
    }
    ::close(start[0]);

    zarnel::bench::OffscreenProgram program(argc, argv);
    zarnel::ZarnelApplication& zarnel = program.zarnel;
    std::unique_ptr<Ser2netServer> server;
    std::string target = pty.slavePath();
    if (kind != kLocal) {
        server = std::make_unique<Ser2netServer>(
            pty.slavePath(), true, kind == kSer2netBuffered ? "dev-to-net-bufsize: 4096" : "");
        if (!server->Start()) {
            std::fprintf(stderr, "remote_flood_bench: ser2net did not start\n");
            ::kill(device, SIGTERM);
            return 1;
        }
        target = server->Address();
    }
    std::filesystem::create_symlink(target, program.home.PortEntry("COM1"));
    zarnel.app().settings.formatIndex = 1;  // HEX
    if (!zarnel.InitInstance()) {
        ::kill(device, SIGTERM);
        return 1;
    }

    Result result;
    result.written = total;
    double cpuBefore = 0;
    bool started = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!started) {
            // The device speaks once the port is open (and raw).
            if (zarnel.app().portOpen.load()) {
                started = true;
                cpuBefore = zarnel::bench::ProcessCpuSeconds();
                elapsed.restart();
                const char go = 1;
                if (::write(start[1], &go, 1) != 1) {
                    QApplication::quit();
                }
            } else if (elapsed.elapsed() > 20000) {
                QApplication::quit();
            }
            return;
        }
        if (static_cast<long>(zarnel.app().bytesRead.load()) >= total ||
            elapsed.elapsed() > 300000) {
            QApplication::quit();
        }
    });
    watch.start(5);
    QApplication::exec();
    result.wall = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    result.cpu = zarnel::bench::ProcessCpuSeconds() - cpuBefore;
    result.received = static_cast<long>(zarnel.app().bytesRead.load());
    zarnel.ExitInstance();
    ::close(start[1]);
    ::kill(device, SIGTERM);
    ::waitpid(device, nullptr, 0);
    if (!started) {
        std::fprintf(stderr, "remote_flood_bench: the port did not open (%s)\n",
                     zarnel.app().StatusText().c_str());
        return 1;
    }
    std::printf("result %.6f %.6f %ld %ld\n", result.wall, result.cpu, result.written,
                result.received);
    return 0;
}

// Runs one measurement in a process of its own and reads its result.
bool Measure(const char* self, Kind kind, bool paced, long total, Result& result) {
    const std::string command = std::string(self) + " --one " + std::to_string(kind) + " " +
                                (paced ? "paced" : "flood") + " " + std::to_string(total);
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        found = found || std::sscanf(line, "result %lf %lf %ld %ld", &result.wall, &result.cpu,
                                     &result.written, &result.received) == 4;
    }
    return ::pclose(out) == 0 && found;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// "median (min-max)" with the given number of decimals.
std::string Spread(const std::vector<double>& values, int decimals) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, Median(values), decimals, *low,
                  decimals, *high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0) {
        const int kind = std::atoi(argv[2]);
        return RunOne(argc, argv, static_cast<Kind>(std::clamp(kind, 0, kKinds - 1)),
                      std::strcmp(argv[3], "paced") == 0, std::atol(argv[4]));
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long floodBytes = (argc > 2 ? std::atol(argv[2]) : 16) * 1024 * 1024;
    const double pacedSeconds = argc > 3 ? std::atof(argv[3]) : 10;
    const long pacedBytes = static_cast<long>(pacedSeconds * 100) * kPacedChunk;
    if (!Ser2netServer::Installed()) {
        std::fprintf(stderr, "remote_flood_bench: ser2net is not installed\n");
        return 1;
    }

    struct Series {
        std::vector<double> mbPerSecond, cpuPerMiB, cpuPercent;
        long lost = 0;
    } series[kKinds];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < kKinds; ++k) {
            const Kind kind = static_cast<Kind>(k);
            Series& s = series[k];
            Result r;
            if (!Measure(argv[0], kind, false, floodBytes, r)) {
                std::fprintf(stderr, "remote_flood_bench: %s flood failed\n", kKindNames[k]);
                return 1;
            }
            const double mib = static_cast<double>(r.received) / (1024.0 * 1024.0);
            s.mbPerSecond.push_back(static_cast<double>(r.received) / r.wall / 1e6);
            s.cpuPerMiB.push_back(mib > 0 ? r.cpu / mib : 0);
            s.lost += r.written - r.received;
            std::printf("round %d %-22s flood %.2f MB/s, CPU %.4f s/MiB, lost %ld\n", round + 1,
                        kKindNames[k], s.mbPerSecond.back(), s.cpuPerMiB.back(),
                        r.written - r.received);
            if (!Measure(argv[0], kind, true, pacedBytes, r)) {
                std::fprintf(stderr, "remote_flood_bench: %s paced run failed\n", kKindNames[k]);
                return 1;
            }
            s.cpuPercent.push_back(100 * r.cpu / r.wall);
            s.lost += r.written - r.received;
            std::printf("round %d %-22s paced CPU %.2f %%, lost %ld\n", round + 1, kKindNames[k],
                        s.cpuPercent.back(), r.written - r.received);
            std::fflush(stdout);
        }
    }

    std::printf(
        "\nremote flood: %ld MiB flood and %.0f s at 25.6 kB/s, rfc2217, HEX, %d rounds;"
        " median (min-max)\n",
        floodBytes / (1024 * 1024), pacedSeconds, rounds);
    long lost = 0;
    for (int k = 0; k < kKinds; ++k) {
        const Series& s = series[k];
        lost += s.lost;
        std::printf("  %-22s flood %s MB/s, CPU %s s/MiB; paced CPU %s %%; lost %ld\n",
                    kKindNames[k], Spread(s.mbPerSecond, 2).c_str(), Spread(s.cpuPerMiB, 4).c_str(),
                    Spread(s.cpuPercent, 2).c_str(), s.lost);
    }
    const Series& local = series[kLocal];
    for (int k = kSer2net; k < kKinds; ++k) {
        const Series& s = series[k];
        const double rate = Median(s.mbPerSecond);
        const double cpuRatio = Median(s.cpuPerMiB) / Median(local.cpuPerMiB);
        const double pacedRatio = Median(s.cpuPercent) / Median(local.cpuPercent);
        std::printf(
            "  %s: flood %.2f MB/s (>= 5 %s), CPU/MiB %.2fx local (<= 1.5x %s),"
            " paced CPU %.2fx local (<= 1.2x %s)\n",
            kKindNames[k], rate, rate >= 5 ? "met" : "MISSED", cpuRatio,
            cpuRatio <= 1.5 ? "met" : "MISSED", pacedRatio, pacedRatio <= 1.2 ? "met" : "MISSED");
    }
    std::printf("  bytes lost: %s\n", lost != 0 ? "SOME" : "none");
    return lost != 0 ? 1 : 0;
}
