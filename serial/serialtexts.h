#pragma once

// Texts of the serial link that the status line shows.
namespace zarnel::texts {

inline constexpr char kOpenPortFailed[] = "Open Port FAILED !";
inline constexpr char kSetPortStateFailed[] = "SetPortState FAILED !";
inline constexpr char kSetPortTimeoutsFailed[] = "SetPortTimeouts FAILED !";
// After kSetPortStateFailed: the driver took the settings but runs the
// line at another rate (followed by " (got N)"), or only the standard
// rates can be set by this build.
inline constexpr char kRateNotSupported[] = "rate not supported by this adapter";
inline constexpr char kRateNotSupportedHere[] = "rate not supported by this build";
// Setting DTR or RTS, pulsing one or sending a break failed.
inline constexpr char kLineControlFailed[] = "Line control FAILED !";
// Output that had to leave the line (before a break, or before RTS falls
// in the toggle mode) was thrown away after waiting the longest allowed.
inline constexpr char kOutputFlushed[] = "Output flushed: the line did not take it within 2 s";
// The device went away while it was open (unplugged, far end closed).
inline constexpr char kPortLost[] = "Port lost !";

}  // namespace zarnel::texts
