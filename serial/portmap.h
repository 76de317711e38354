#pragma once

#include <string>

namespace zarnel {

// Where a COM name leads on this machine. The port map folder is
// $XDG_CONFIG_HOME/zarnel/ports (~/.config/zarnel/ports when the variable
// is unset); an entry there named like the port (normally a symbolic link
// to /dev/ttyUSB0, a /dev/serial/by-id name or a pseudo-terminal) is what
// the name opens. Without an entry COMn opens /dev/ttyS<n-1>. Names that
// are not "COM" and one digit 1..9 lead nowhere (an empty path).
[[nodiscard]] std::string PortMapFolder();
[[nodiscard]] std::string ResolvePortPath(const std::string& comName);

}  // namespace zarnel
