/*
 * Stands in for the network side of a port: IsOpen stays false, so SerialPort keeps to its local
 * descriptor, and calls that need a connection fail with EBADF.
 */
#include <cerrno>

#include "serial/remoteport.h"

// A build without libgensio: a network port in the port map is refused
// with words that say why.

namespace zarnel {

namespace {
constexpr char kNotBuiltIn[] = "remote ports are not built in (this build has no libgensio)";
}

bool RemotePortsBuiltIn() {
    return false;
}

struct RemotePort::Impl {};

RemotePort::RemotePort(WakeSignal& wake) : wake_(wake) {}
RemotePort::~RemotePort() = default;

bool RemotePort::IsOpen() const {
    return false;
}
bool RemotePort::CarriesLine() const {
    return false;
}
int RemotePort::Open(const RemoteAddress&, const std::function<bool()>&) {
    // Set before the error returns, because SerialPort::OpenRemote appends reason() to its failure
    // text; a zero result would make it report success.
    reason_ = kNotBuiltIn;
    return EPROTONOSUPPORT;
}
int RemotePort::ApplySettings(const RemoteLineSettings&, RemoteLineSettings&) {
    return EBADF;
}
int RemotePort::SetOutputLine(int, bool) {
    return EBADF;
}
int RemotePort::SetBreak(bool) {
    return EBADF;
}
int RemotePort::ModemLines(int&) const {
    return EBADF;
}
RemotePort::Transfer RemotePort::Receive(std::uint8_t*, std::size_t) {
    return {0, EBADF, false};
}
RemotePort::Transfer RemotePort::Send(const std::uint8_t*, std::size_t) {
    return {0, EBADF, false};
}
short RemotePort::Poll(short, int) {
    // No events: RefillRemote takes this as nothing arrived, and FlushOutput stops waiting for
    // room.
    return 0;
}
void RemotePort::Close(int) {}

}  // namespace zarnel
