#pragma once

#include "core/apptexts.h"

// Texts of the settings dialogs and of Help.
namespace zarnel::texts {

inline constexpr char kNotASerialDevice[] = "This is not a serial device: ";
// Said in the line under the Port list instead of the device.
inline constexpr char kStopBitsNeedFiveDataBits[] = "1.5 stop bits need 5 data bits on Linux";
inline constexpr char kCannotMapPort[] = "The port map entry could not be written: ";
// Device...'s way to a port on another machine, and what it asks.
inline constexpr char kNetworkPortButton[] = "Network port...";
inline constexpr char kNetworkPortTitle[] = "Network port";
inline constexpr char kNetworkPortPrompt[] =
    "rfc2217://HOST:PORT (a server that also takes the line settings)\n"
    "or tcp://HOST:PORT (the bytes only):";
// A network port written wrongly; the name and the reason follow.
inline constexpr char kBadNetworkPort[] = "This is not a network port: ";
// After a network port in the line under the Port list.
inline constexpr char kRfc2217PortNote[] = "network port (RFC 2217)";
inline constexpr char kRawTcpPortNote[] = "network port, bytes only (raw TCP)";
inline constexpr char kNoRemotePortsNote[] = "this build cannot reach network ports";
// The tooltip of the line settings, greyed while the port is raw TCP.
inline constexpr char kRawTcpCarriesNoLine[] = "A raw TCP port carries no line settings";
// Help found no page; the places it looked follow, one a line.
inline constexpr char kHelpPageNotFound[] = "The help page was not found. Zarnel looked for:\n";
// Help found its page but the desktop started nothing to show it; %1 is the page.
inline constexpr char kNoBrowserForHelp[] = "No browser could be opened for the help page %1.";
// Under the Port list when the device is there but may not be opened.
inline constexpr char kNoPortPermission[] =
    "no permission: add yourself to the 'dialout' group and log in again";
// The Baud rate list's last row, and what it asks.
inline constexpr char kOtherRateItem[] = "Other...";
// The same row once a rate is chosen; %1 is the rate.
inline constexpr char kOtherRateItemWithRate[] = "Other (%1)...";
inline constexpr char kOtherRateTitle[] = "Other baud rate";
inline constexpr char kOtherRatePrompt[] = "Baud rate (50 to 12000000):";
inline constexpr char kOtherRateRefused[] = "Please enter a baud rate from 50 to 12000000.";

}  // namespace zarnel::texts
