#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarnel {

// The port map: a folder of symbolic links named like the ports ("COM1" ..
// "COM8"), each leading to the device that name opens (/dev/ttyUSB0, a
// /dev/serial/by-id name, a pseudo-terminal). The program, the simulated
// device, the device chooser and the tests all go through these rules.

inline constexpr int kComNameCount = 8;

// 1..8 for "COM1".."COM8"; 0 for any other text.
[[nodiscard]] int ComNumber(std::string_view name);

// Where the port map lives: $XDG_CONFIG_HOME/zarnel/ports when that variable
// holds an absolute path (a relative one is ignored, as the XDG rules say),
// else <home>/.config/zarnel/ports, where home is $HOME when that is an
// absolute path and otherwise the password database's home of the user.
// With no home at all the port map is refused: folder is empty and refusal
// says why, in words for the status line.
struct PortMapFolderResult {
    std::string folder;
    std::string refusal;
};
[[nodiscard]] PortMapFolderResult LocatePortMapFolder();
// The same rule over given values (null for an unset variable; an empty
// passwordHome for no entry), so that it can be tried without changing the
// environment.
[[nodiscard]] PortMapFolderResult PortMapFolderFor(const char* configHome, const char* home,
                                                   const std::string& passwordHome);
// The folder alone; empty when the port map is refused.
[[nodiscard]] std::string PortMapFolder();

// Where a COM name leads on this machine: the port map entry named like
// the port when there is one (even a dangling link: opening it then fails
// with the system's own reason instead of silently opening another device),
// else the default device <defaultDevices><n-1> (/dev/ttyS<n-1>). An entry
// whose link names a network port ("rfc2217://HOST:PORT", "tcp://HOST:PORT")
// leads to that name. A text that is not a COM name leads nowhere (empty
// path, no refusal); a refused port map leads nowhere with its refusal.
//
// device is what the name stands for now, one step down: the link's target
// (made absolute against the folder), the default device, the network
// name. A device the user chose stays the one the port means: a name that
// later leads to another device (the link removed or pointed elsewhere)
// shows in a changed device. A /dev/serial/by-id target stays the same
// device whichever tty it leads to after a replug.
inline constexpr char kDefaultDevices[] = "/dev/ttyS";
struct PortPath {
    std::string path;
    std::string refusal;
    std::string device;
};
[[nodiscard]] PortPath LocatePort(const std::string& comName,
                                  const std::string& defaultDevices = kDefaultDevices);
[[nodiscard]] std::string ResolvePortPath(const std::string& comName);

// A failed step of placing or restoring a link: the errno of the call that
// failed, taken right after it, and a message in words that ends with the
// system's text where it has one.
struct [[nodiscard]] PortMapStatus {
    int error = 0;
    std::string message;  // e.g. "cannot create the link /x/.COM1.new-42-0: Permission denied"
    bool ok() const { return error == 0; }
};

// Creates the folder and its missing parents, like mkdir -p; the folders it
// creates are private to the user, as configuration should be.
PortMapStatus MakePortMapFolder(const std::string& folder);

// Points folder/name at target: a new link under a private name, renamed
// over the entry, so that anyone looking the name up sees the old entry or
// the new one, never none. Whatever was there before is replaced.
PortMapStatus PlacePortMapLink(const std::string& folder, const std::string& name,
                               const std::string& target);

// The target of the symbolic link at path.
PortMapStatus ReadLinkTarget(const std::string& path, std::string& target);

// Takes a port map entry for a while and gives the previous one back: an
// entry that was a link is put back as it was, an entry that did not exist
// is removed again. An entry that is not a symbolic link is the user's own
// file, and is not taken. Not copyable: exactly one holder gives it back.
class PortMapLease {
  public:
    enum class Outcome { kRestored, kRemoved, kLeftAlone };

    // The lease, or nothing with the reason in status; an entry that is not
    // a link gives EEXIST.
    [[nodiscard]] static std::optional<PortMapLease> Take(std::string folder, std::string name,
                                                          std::string target,
                                                          PortMapStatus& status);

    PortMapLease(PortMapLease&& other) noexcept;
    PortMapLease& operator=(PortMapLease&&) = delete;
    PortMapLease(const PortMapLease&) = delete;
    PortMapLease& operator=(const PortMapLease&) = delete;
    // Gives the entry back if Restore was not called; a failure is lost.
    ~PortMapLease();

    // Gives the entry back, unless someone pointed the name elsewhere
    // meanwhile (another simulator, the user): their choice wins over the
    // old copy (kLeftAlone). Only the first call does anything.
    PortMapStatus Restore(Outcome& outcome);

    const std::optional<std::string>& previous() const { return previous_; }
    std::string entry() const { return folder_ + "/" + name_; }

  private:
    PortMapLease(std::string folder, std::string name, std::string target,
                 std::optional<std::string> previous);

    std::string folder_;
    std::string name_;
    std::string target_;
    std::optional<std::string> previous_;
    bool active_ = false;
};

}  // namespace zarnel
