#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/monitorsettings.h"

namespace zarnel::cfg {

// The fields of the settings record by name, for scripts: the record's own
// member names (portIndex, baudIndex, ..., formatIndex), the font's
// (lfHeight, ..., lfFaceName), and the short names port and format.

// Sets the named field from text: a number (decimal with an optional sign,
// or 0x and hexadecimal digits for the raw 32 bits), a COM name for the
// port, a format name of either list (HEX, BINARY or BIN, ...) for the
// format, any text of up to 31 bytes for the face name. An empty result is
// success; otherwise the reason, in words.
[[nodiscard]] std::string SetField(MonitorSettings& settings, std::string_view name,
                                   std::string_view value);

// Every field as "name=value", one a line, in the record's order; the
// values are in a form SetField takes back.
[[nodiscard]] std::string ShowFields(const MonitorSettings& settings);

// The names SetField knows, in the record's order.
[[nodiscard]] std::vector<std::string_view> FieldNames();

}  // namespace zarnel::cfg
