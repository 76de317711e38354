#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/lineparams.h"
#include "serial/remoteaddress.h"
#include "serial/wakesignal.h"

namespace zarnel {

struct RemoteLookup;

// Whether this build can reach ports on other machines (it needs libgensio).
[[nodiscard]] bool RemotePortsBuiltIn();

// The line settings a remote server is asked for, in the Telnet COM Port
// Control option's terms, and what it confirmed.
struct RemoteLineSettings {
    std::uint32_t baudRate = 0;
    unsigned dataBits = 8;
    unsigned parity = 1;       // 1 none, 2 odd, 3 even, 4 mark, 5 space
    unsigned stopBits = 1;     // 1 one, 2 two, 3 one and a half
    unsigned flowControl = 1;  // 1 none, 3 RTS/CTS
    friend bool operator==(const RemoteLineSettings&, const RemoteLineSettings&) = default;
};

// One connection to a port on another machine, for the port worker's
// thread only. Every wait is bounded and ends early when the wake signal
// is notified; connecting and the name lookup never wait longer than
// kConnectMs, nor past a wake after which keepWaiting says no. At most one
// name lookup runs at a time: an Open while one is still out waits for it.
//
// The bytes behave as a device's do: Receive and Send never block, and
// Poll waits for either, as poll(2) would on a descriptor.
class RemotePort {
  public:
    explicit RemotePort(WakeSignal& wake);
    RemotePort(const RemotePort&) = delete;
    RemotePort& operator=(const RemotePort&) = delete;
    ~RemotePort();

    static constexpr int kConnectMs = 10000;
    // How long the server has to confirm a setting or a line change.
    static constexpr int kAnswerMs = 3000;

    // Resolves the host and connects. Returns 0, or an errno value with
    // reason() set to the system's or the resolver's words.
    [[nodiscard]] int Open(const RemoteAddress& address, const std::function<bool()>& keepWaiting);
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] bool CarriesLine() const;
    // Why the last Open or setting failed, in words.
    [[nodiscard]] const std::string& reason() const { return reason_; }

    // Asks the server for the settings and waits for its answers; confirmed
    // is what it runs the line at. Returns 0, or an errno value (ETIMEDOUT:
    // no answer, EPROTONOSUPPORT: the server refuses the option).
    [[nodiscard]] int ApplySettings(const RemoteLineSettings& wanted,
                                    RemoteLineSettings& confirmed);
    // DTR (TIOCM_DTR) or RTS (TIOCM_RTS), and the break; ENOTTY without
    // the line.
    [[nodiscard]] int SetOutputLine(int bit, bool on);
    [[nodiscard]] int SetBreak(bool on);
    // The server's last modem-state notice as TIOCM_* bits; ENOTTY without
    // the line or before the first notice.
    [[nodiscard]] int ModemLines(int& lines) const;

    // Takes up to size received bytes; 0 when none are waiting. lost: the
    // connection ended (error holds why).
    struct Transfer {
        std::size_t count = 0;
        int error = 0;
        bool lost = false;
    };
    Transfer Receive(std::uint8_t* buffer, std::size_t size);
    // Hands bytes to the connection without waiting; count is how many it took.
    Transfer Send(const std::uint8_t* data, std::size_t length);
    // Waits up to timeoutMs for received bytes (readable) or room to send
    // (writable); returns poll-style events (POLLIN, POLLOUT, POLLHUP), 0
    // on a time-out or a wake.
    short Poll(short events, int timeoutMs);

    // Ends the connection, giving what is still queued up to waitMs to go.
    void Close(int waitMs);

  private:
    struct Impl;
    WakeSignal& wake_;
    std::unique_ptr<Impl> impl_;
    std::string reason_;
    // The last name lookup, which may still be out; at most one is.
    std::shared_ptr<RemoteLookup> lookup_;
};

}  // namespace zarnel
