#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarnel {

// A port on another machine, named in the port map as the target of a COM
// name's link (a link may hold any text, even one that leads to no file):
// "rfc2217://HOST:PORT" for a server that also takes the line settings,
// modem lines and breaks (Telnet COM Port Control), "tcp://HOST:PORT" for
// one that carries the bytes only. HOST is a name, an IPv4 address or an
// IPv6 address in brackets.
struct RemoteAddress {
    enum class Kind { kRfc2217, kRawTcp };
    Kind kind = Kind::kRfc2217;
    std::string host;  // without brackets
    std::uint16_t port = 0;

    [[nodiscard]] bool carriesLine() const { return kind == Kind::kRfc2217; }
    // The address as it is written in the port map.
    [[nodiscard]] std::string Text() const;
};

// Whether text is written like a network port at all (it starts with one
// of the two schemes); such a text never names a device.
[[nodiscard]] bool LooksRemote(std::string_view text);

// Checks the form of a network port's name. On success refusal is empty;
// otherwise it says what is wrong, in words for the user.
struct RemoteAddressResult {
    RemoteAddress address;
    std::string refusal;
    [[nodiscard]] bool ok() const { return refusal.empty(); }
};
[[nodiscard]] RemoteAddressResult ParseRemoteAddress(std::string_view text);

}  // namespace zarnel
