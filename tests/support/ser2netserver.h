#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/tempdir.h"

namespace zarnel::testing {

// A real ser2net on the loopback address, serving one device (a
// pseudo-terminal the test holds) with a configuration file it writes, on
// a port that was free. Stop and Start again keep the port.
class Ser2netServer {
  public:
    // Whether the ser2net program is installed.
    static bool Installed();

    // rfc2217: the Telnet COM Port Control accepter, else raw TCP.
    // options: more lines of the connection's "options:" map, each
    // "name: value" (for example "dev-to-net-bufsize: 4096").
    Ser2netServer(const std::string& device, bool rfc2217, const std::string& options = {});
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;
    ~Ser2netServer();

    // Starts the server and waits until it takes connections; false when
    // it did not within seconds.
    bool Start();
    void Stop();
    std::uint16_t port() const { return port_; }
    // The name the port map gives the port: "rfc2217://127.0.0.1:N".
    std::string Address() const;

  private:
    TempDir dir_;
    std::string config_;
    bool rfc2217_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// A loopback port that nothing listens on (it was free a moment ago).
std::uint16_t FreeLoopbackPort();

}  // namespace zarnel::testing
