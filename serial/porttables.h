#pragma once

#include <span>
#include <string>

#include "core/monitorsettings.h"
#include "serial/lineparams.h"

namespace zarnel {

// The port fields of the settings hold list positions; these functions own
// the tables that give them meaning. A position outside its table (only a
// damaged settings file holds one) is never used to read a table.

// "COM1" .. "COM8"; an empty name for a port index outside 0..7.
[[nodiscard]] std::string DeviceName(std::int32_t portIndex);

// Fills params from the port settings. Returns false, with params filled
// as far as the settings allow, when a field is outside its table.
[[nodiscard]] bool BuildLineParams(const MonitorSettings& settings, LineParams& params);

// The one-line text that describes the port settings, e.g.
// "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no".
// A field outside its table shows as "?".
[[nodiscard]] std::string BuildPortDescription(const MonitorSettings& settings);

// The rates of the baud-rate list, in its order.
[[nodiscard]] std::span<const std::uint32_t> BaudRates();

}  // namespace zarnel
