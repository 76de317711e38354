#pragma once

#include <cstdint>
#include <string>

#include "sim/options.h"
#include "sim/simresult.h"

namespace zarnel::sim {

struct Counters {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t echoed = 0;
};

enum class StopReason { kNone, kSignal, kDuration, kByteLimit };

// How a run of the device went.
struct DeviceRun {
    Status status = kOk;
    Counters counters;
    Clock::duration elapsed{};  // sending time, without the wait for the reader
    StopReason stopReason = StopReason::kNone;
    int stopSignal = 0;
};

// Plays the device on the pseudo-terminal's master until a signal, the
// duration or the byte limit ends it.
DeviceRun PlayDevice(const Options& options, int master, int slave, int signalFd);

// Received bytes as "rx: 48 65 ..." lines of 16 bytes.
std::string HexLines(Bytes bytes);

}  // namespace zarnel::sim
