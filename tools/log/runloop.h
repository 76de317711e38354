#pragma once

#include "log/logoptions.h"

namespace zarnel::logtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Logs the port the options name until SIGINT, SIGTERM or SIGHUP, a port
// that can not be used, or an output that failed, and gives the exit
// status. Every message goes to standard error, one line each.
[[nodiscard]] int RunLogger(const LogOptions& options);

}  // namespace zarnel::logtool
