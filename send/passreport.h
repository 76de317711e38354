#pragma once

#include <cstdint>
#include <string>

namespace zarnel {

// What the Send dialog's status line says when the port went away during a
// pass: "Port lost: 12,288 of 50,000 bytes sent".
[[nodiscard]] std::string PortLostText(std::uint64_t written, std::uint64_t total);

// A count with its thousands grouped by commas, as the status line shows it.
[[nodiscard]] std::string GroupedCount(std::uint64_t count);

}  // namespace zarnel
