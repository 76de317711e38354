#pragma once

#include <string>

#include "serial/portmap.h"
#include "sim/simresult.h"

namespace zarnel::sim {

// Points the COM name at the pseudo-terminal for the program's life, in the
// port map folder (created if missing). The user's own file under that name
// is refused as a usage error.
Result<PortMapLease> TakePort(const std::string& port, const std::string& slavePath);

// Puts the previous entry back, saying on stderr what became of the name.
Status GiveBackPort(PortMapLease& lease, const std::string& port);

}  // namespace zarnel::sim
