#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zarnel::testing {

// A pseudo-terminal standing in for a serial device: the program under
// test opens the slave path, the test plays the device on the master side.
// The fixture keeps a slave descriptor of its own, as a device driver
// keeps its port, so that reopening the port does not hang the pair up.
class PseudoTerminal {
  public:
    PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    const std::string& slavePath() const { return slavePath_; }
    int slaveFd() const { return slave_; }

    // Sends bytes as the device, waiting while the pair's buffer is full.
    void Send(const std::vector<std::uint8_t>& bytes);
    // The same, but gives up once stop is set (looked at while the buffer
    // is full, so a reader that went away cannot hold the sender); the
    // bytes sent.
    std::size_t SendUntil(const std::vector<std::uint8_t>& bytes, const std::atomic<bool>& stop);
    // What the program wrote, waiting until count bytes came or timeout;
    // with a zero timeout, what is there now.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout);
    // Unplugs the device: both of the fixture's sides are closed, and the
    // slave path disappears.
    void Close();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// A configuration folder of the test's own, pointed at by XDG_CONFIG_HOME
// for as long as it lives, with a port map in it. Create it before any
// thread that reads the environment starts.
class PortMap {
  public:
    PortMap();
    PortMap(const PortMap&) = delete;
    PortMap& operator=(const PortMap&) = delete;
    ~PortMap();

    // Makes comName lead to target (a symbolic link, replaced at once).
    void Map(const std::string& comName, const std::string& target);
    // Makes comName lead to a device link of the fixture's own, as a
    // /dev/serial/by-id name leads to whichever tty the device has now,
    // and points that link at device (empty: removes it, unplugged). The
    // port map entry stays the same, so the name still leads to the same
    // device. Returns the device link's path.
    std::string Plug(const std::string& comName, const std::string& device);
    const std::string& folder() const { return folder_; }

  private:
    std::string root_;
    std::string folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Reads the terminal's settings back from the kernel.
std::uint32_t OutputRate(int fd);
unsigned ControlFlags(int fd);

}  // namespace zarnel::testing
