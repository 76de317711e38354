#pragma once

// What every part of the simulated device shares: its clock, its exit
// codes, and errors that travel as values until main() turns them into a
// message and an exit code.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <variant>

namespace zarnel::sim {

using Clock = std::chrono::steady_clock;
using Bytes = std::span<const std::uint8_t>;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

struct Error {
    std::string message;
    int exitCode = kExitFailure;
    bool showUsage = false;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    T& value() { return *std::get_if<T>(&state_); }
    const Error& error() const { return *std::get_if<Error>(&state_); }

  private:
    std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;
constexpr std::monostate kOk{};

inline Error SystemError(const std::string& what, int errorNumber = errno) {
    return Error{what + ": " + std::strerror(errorNumber)};
}

inline Error UsageError(const std::string& what) {
    return Error{what, kExitUsage, true};
}

}  // namespace zarnel::sim
