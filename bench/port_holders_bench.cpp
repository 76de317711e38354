// The cost of looking for other programs that hold the open port: one scan
// of the machine's process table, as the program runs it once after opening
// and every ten seconds while the port stays open. The device is a
// pseudo-terminal this benchmark holds itself, so the scan runs the whole
// table and finds nothing (the benchmark's own process is passed over).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "serial/portholders.h"

namespace zarnel {
namespace {

struct Table {
    long processes = 0;
    long descriptors = 0;  // those this process may list
};

Table CountTable() {
    Table table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return table;
    }
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        ++table.processes;
        if (DIR* fds = ::opendir(("/proc/" + std::string(entry->d_name) + "/fd").c_str())) {
            while (const dirent* fd = ::readdir(fds)) {
                table.descriptors += fd->d_name[0] != '.';
            }
            ::closedir(fds);
        }
    }
    ::closedir(proc);
    return table;
}

void BM_FindPortHolders(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const std::uint64_t device = CharacterDeviceAt(::ttyname(slave));
    std::size_t found = 0;
    for (auto _ : state) {
        found += FindPortHolders(device, "/proc", static_cast<int>(::getpid())).size();
    }
    const Table table = CountTable();
    state.counters["processes"] = static_cast<double>(table.processes);
    state.counters["descriptors"] = static_cast<double>(table.descriptors);
    state.counters["holders"] =
        static_cast<double>(found) / static_cast<double>(state.iterations());
    ::close(slave);
    ::close(master);
}

// A periodic check while nothing opens or closes the device: the gate
// drains its (empty) inotify queue and says no.
void BM_QuietCheck(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    HolderScanGate gate;
    gate.Watch(::ttyname(slave));
    for (auto _ : state) {
        benchmark::DoNotOptimize(gate.ScanDue());
    }
    ::close(slave);
    ::close(master);
}

// CPU time is what the check costs the machine. Every 10 s the program
// runs one check; a full scan happens after an open or close of the
// device and otherwise every HolderScanGate::kFullScanEvery checks, so the
// share of one core is about (scan / kFullScanEvery + quiet check) / 10 s.
BENCHMARK(BM_FindPortHolders)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_QuietCheck)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
