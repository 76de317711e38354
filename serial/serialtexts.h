#pragma once

// Texts of the serial link that the status line shows.
namespace zarnel::texts {

inline constexpr char kOpenPortFailed[] = "Open Port FAILED !";
inline constexpr char kSetPortStateFailed[] = "SetPortState FAILED !";
inline constexpr char kSetPortTimeoutsFailed[] = "SetPortTimeouts FAILED !";
// The device went away while it was open (unplugged, far end closed).
inline constexpr char kPortLost[] = "Port lost !";

}  // namespace zarnel::texts
