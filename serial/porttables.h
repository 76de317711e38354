#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/extrasettings.h"
#include "core/monitorsettings.h"
#include "serial/lineparams.h"

namespace zarnel {

// The port fields of the settings hold list positions; these functions own
// the tables that give them meaning. A position outside its table (only a
// damaged settings file holds one) is never used to read a table.

// "COM1" .. "COM8"; an empty name for a port index outside 0..7.
[[nodiscard]] std::string DeviceName(std::int32_t portIndex);

// The baud-rate list: the rates of BaudRates(), then "Other...", whose rate
// (kMinOtherBaudRate..kMaxOtherBaudRate) is kept in ExtraSettings.
inline constexpr std::int32_t kOtherBaudIndex = 24;

// Fills params from the port settings; otherRate is the rate of the
// "Other..." row. Returns false, with params filled as far as the settings
// allow, when a field is outside its table (or "Other..." has no valid rate).
[[nodiscard]] bool BuildLineParams(const MonitorSettings& settings, LineParams& params,
                                   std::uint32_t otherRate = 0);

// The one-line text that describes the port settings, e.g.
// "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no".
// A field outside its table shows as "?".
[[nodiscard]] std::string BuildPortDescription(const MonitorSettings& settings,
                                               std::uint32_t otherRate = 0);

// The rates of the baud-rate list, in its order, without "Other...".
[[nodiscard]] std::span<const std::uint32_t> BaudRates();

// The list positions in the order the Baud rate list shows them: by rate,
// lowest first, then "Other...". The stored position of a rate stays what
// it always was (settings files hold it); only the order shown differs.
[[nodiscard]] std::span<const std::int32_t> BaudListOrder();

// The rate at a list position, "Other..." included; nothing outside the list.
[[nodiscard]] std::optional<std::uint32_t> BaudRateAt(std::int32_t baudIndex,
                                                      std::uint32_t otherRate);

// An "Other..." entry: a whole number from kMinOtherBaudRate to
// kMaxOtherBaudRate, blanks around it allowed; nothing for anything else.
[[nodiscard]] std::optional<std::uint32_t> ParseOtherBaudRate(std::string_view text);

}  // namespace zarnel
