// zarnel-sim: a pretend serial device. It talks through a pseudo-terminal and
// puts the terminal's name into the port map under a COM name, so the monitor
// and the benchmarks open it exactly as they would open real hardware.

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "sim/device.h"
#include "sim/options.h"
#include "sim/portentry.h"
#include "sim/terminal.h"

namespace zarnel::sim {
namespace {

void PrintSummary(const DeviceRun& run) {
    const Counters& c = run.counters;
    const double seconds = std::chrono::duration<double>(run.elapsed).count();
    // A run that ended before any time passed shows a rate of 0 instead of dividing by zero.
    const double perSecond = seconds > 0 ? static_cast<double>(c.sent) / seconds : 0.0;
    std::fprintf(stderr,
                 "zarnel-sim: sent %" PRIu64 " bytes, received %" PRIu64 " bytes, echoed %" PRIu64
                 " bytes in %.3f s (%.0f bytes/s sent)\n",
                 c.sent, c.received, c.echoed, seconds, perSecond);
}

void PrintStopReason(const DeviceRun& run) {
    switch (run.stopReason) {
        case StopReason::kSignal:
            std::fprintf(stderr, "zarnel-sim: stopping on %s\n", SignalName(run.stopSignal));
            break;
        case StopReason::kDuration:
            std::fprintf(stderr, "zarnel-sim: duration reached\n");
            break;
        case StopReason::kByteLimit:
            std::fprintf(stderr, "zarnel-sim: byte limit reached\n");
            break;
        // Nothing to say here: if the run failed, RunDevice reports its status after the summary.
        case StopReason::kNone:
            break;
    }
}

// Returns the exit code, so that a caller can print the error and leave in one statement.
int Report(const Error& error) {
    std::fprintf(stderr, "zarnel-sim: %s\n", error.message.c_str());
    if (error.showUsage) {
        std::fputs(kUsage, stderr);
    }
    return error.exitCode;
}

int RunDevice(const Options& options) {
    auto signals = OpenSignalFd();
    if (!signals.ok()) {
        return Report(signals.error());
    }
    auto pty = OpenPty();
    if (!pty.ok()) {
        return Report(pty.error());
    }
    // Needs the pty's slave path, and comes after the signals are blocked, so one that arrives
    // from here on waits in the descriptor until the entry can be given back.
    auto lease = TakePort(options.port, pty.value().slavePath);
    if (!lease.ok()) {
        return Report(lease.error());
    }
    std::printf("zarnel-sim: %s -> %s\n", options.port.c_str(), pty.value().slavePath.c_str());
    // Into a pipe or file stdout is buffered, and without the flush a script waiting for this line
    // would not see it while the device runs.
    std::fflush(stdout);

    const DeviceRun run = PlayDevice(options, pty.value().master.get(), pty.value().slave.get(),
                                     signals.value().get());
    PrintStopReason(run);
    // Done before run.status is looked at, so a failed run gives the name back too. If both fail,
    // the run's error is the one reported.
    const Status gaveBack = GiveBackPort(lease.value(), options.port);
    PrintSummary(run);
    if (!run.status.ok()) {
        return Report(run.status.error());
    }
    return gaveBack.ok() ? kExitOk : Report(gaveBack.error());
}

int Main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = ParseOptions(args);
    if (!options.ok()) {
        return Report(options.error());
    }
    // Looked at after the whole line was parsed, so a bad option next to --help is still an error.
    // Asked-for help goes to stdout with exit code 0; Report puts it on stderr.
    if (options.value().help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    return RunDevice(options.value());
}

}  // namespace
}  // namespace zarnel::sim

int main(int argc, char** argv) {
    // An exception that nobody catches may end the program without unwinding the stack; catching
    // it here makes sure the destructors on the way, such as Fd's, run.
    try {
        return zarnel::sim::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarnel-sim: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zarnel-sim: unexpected failure\n");
    }
    return zarnel::sim::kExitFailure;
}
