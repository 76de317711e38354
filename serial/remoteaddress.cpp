#include "serial/remoteaddress.h"

#include <algorithm>
#include <cctype>

namespace zarnel {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kTcpScheme = "tcp://";

bool HostCharacter(char c) {
    // The cast matters: isalnum is undefined for negative char values, which bytes above 127 can
    // be.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool Ipv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

}  // namespace

std::string RemoteAddress::Text() const {
    std::string text(kind == Kind::kRfc2217 ? kRfc2217Scheme : kTcpScheme);
    // Parsing drops the brackets, so a colon in the host is the sign that they must be put back:
    // "::1" with port 2000 becomes "[::1]:2000".
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return text + ":" + std::to_string(port);
}

bool LooksRemote(std::string_view text) {
    return text.starts_with(kRfc2217Scheme) || text.starts_with(kTcpScheme);
}

RemoteAddressResult ParseRemoteAddress(std::string_view text) {
    RemoteAddressResult result;
    RemoteAddress& address = result.address;
    if (text.starts_with(kRfc2217Scheme)) {
        address.kind = RemoteAddress::Kind::kRfc2217;
        text.remove_prefix(kRfc2217Scheme.size());
    } else if (text.starts_with(kTcpScheme)) {
        address.kind = RemoteAddress::Kind::kRawTcp;
        text.remove_prefix(kTcpScheme.size());
    } else {
        result.refusal = "a network port starts with rfc2217:// or tcp://";
        return result;
    }
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        // The length test comes before text[close + 1] is read, so "[::1]" with nothing after it
        // is refused without reading past the end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            result.refusal = "an IPv6 address is written [address]:port";
            return result;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (host.empty() || !std::all_of(host.begin(), host.end(), Ipv6Character)) {
            result.refusal = "the IPv6 address holds characters no address has";
            return result;
        }
    } else {
        // Splitting at the last colon leaves earlier ones in the host, where HostCharacter refuses
        // them. An IPv6 address without brackets, such as "::1:80", thus fails instead of being
        // split by guesswork.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            result.refusal = "the port number is missing (HOST:PORT)";
            return result;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.empty()) {
            result.refusal = "the host name is missing (HOST:PORT)";
            return result;
        }
        if (!std::all_of(host.begin(), host.end(), HostCharacter) || host.size() > 253) {
            result.refusal = "the host name holds characters no host name has";
            return result;
        }
    }
    unsigned value = 0;
    // At most five digits keeps the sum below at 99999 or less, so it cannot overflow before the
    // range check. Leading zeros count as digits: "00080" is port 80, "000080" is refused.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        result.refusal = "the port number must be a whole number from 1 to 65535";
        return result;
    }
    for (const char c : port) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        result.refusal = "the port number must be a whole number from 1 to 65535";
        return result;
    }
    // Host and port are stored only after all checks, so a refused result keeps an empty host and
    // port 0, though kind may already be set.
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(value);
    return result;
}

}  // namespace zarnel
