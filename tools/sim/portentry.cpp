/*
 * Wraps the port map's lease for the simulator: TakePort finds or makes the folder and claims the
 * name, GiveBackPort undoes that at the end, and both turn the map's own statuses into Error
 * values.
 */
#include "sim/portentry.h"

#include <cerrno>
#include <cstdio>
#include <optional>

namespace zarnel::sim {

Result<PortMapLease> TakePort(const std::string& port, const std::string& slavePath) {
    const PortMapFolderResult map = LocatePortMapFolder();
    if (map.folder.empty()) {
        return Error{map.refusal};
    }
    if (const PortMapStatus made = MakePortMapFolder(map.folder); !made.ok()) {
        return Error{made.message};
    }
    PortMapStatus status;
    std::optional<PortMapLease> lease = PortMapLease::Take(map.folder, port, slavePath, status);
    if (!lease) {
        if (status.error == EEXIST) {
            // Exits with the usage code, but showUsage stays false, so the hint isn't buried under
            // the help text.
            return Error{status.message + " (move it away or pick another --port)", kExitUsage};
        }
        return Error{status.message};
    }
    return std::move(*lease);
}

Status GiveBackPort(PortMapLease& lease, const std::string& port) {
    PortMapLease::Outcome outcome{};
    // outcome has a meaning only once Restore succeeded, so a failure returns before the switch.
    if (const PortMapStatus restored = lease.Restore(outcome); !restored.ok()) {
        return Error{restored.message};
    }
    switch (outcome) {
        case PortMapLease::Outcome::kRestored:
            std::fprintf(stderr, "zarnel-sim: %s -> %s again\n", port.c_str(),
                         lease.previous()->c_str());
            break;
        case PortMapLease::Outcome::kRemoved:
            break;
        case PortMapLease::Outcome::kLeftAlone:
            std::fprintf(stderr, "zarnel-sim: %s was changed by someone else; left as it is\n",
                         port.c_str());
            break;
    }
    return kOk;
}

}  // namespace zarnel::sim
