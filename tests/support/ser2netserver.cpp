/*
 * Runs a ser2net child process for a test: construction picks a port and writes the configuration,
 * Start forks the child and polls until the port listens, and Stop ends and reaps it. pid_ carries
 * the state between them, with -1 for no child to signal or wait for. Port and configuration are
 * settled before the first Start, so a restart serves the same address.
 */
#include "support/ser2netserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zarnel::testing {

namespace {

constexpr char kProgram[] = "/usr/sbin/ser2net";

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Whether something listens on the loopback port, read from the kernel's
// table: a probe connection would take the server's one connection.
bool Listening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is a listening socket; an ordinary connection on the same local port does not
        // match.
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose; getsockname then reads the choice back into address.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Ser2netServer::Installed() {
    return ::access(kProgram, X_OK) == 0;
}

// dir_ is declared ahead of config_, so the folder exists before a path in it is made.
Ser2netServer::Ser2netServer(const std::string& device, bool rfc2217, const std::string& options)
    : config_(dir_.File("ser2net.yaml")), rfc2217_(rfc2217), port_(FreeLoopbackPort()) {
    std::ofstream out(config_);
    out << "connection: &test\n"
        << "  accepter: " << (rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << port_
        << "\n"
        << "  connector: serialdev," << device << ",9600n81,local\n";
    // Only the first line is indented here; further lines in options must bring their own four
    // spaces to stay in the map.
    if (!options.empty()) {
        out << "  options:\n    " << options << "\n";
    }
}

Ser2netServer::~Ser2netServer() {
    Stop();
}

std::string Ser2netServer::Address() const {
    return std::string(rfc2217_ ? "rfc2217://" : "tcp://") + "127.0.0.1:" + std::to_string(port_);
}

bool Ser2netServer::Start() {
    const std::string pidFile = dir_.File("ser2net.pid");
    const std::string log = dir_.File("ser2net.log");
    pid_ = ::fork();
    // When exec fails, _exit leaves without running exit handlers copied from the test process,
    // and the loop below sees the child end.
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(kProgram, kProgram, "-n", "-d", "-c", config_.c_str(), "-P", pidFile.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // This call has already reaped the child, so pid_ is cleared to keep Stop from signalling
        // a number the system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (Listening(port_)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a time-out pid_ stays set, so Stop or the destructor still ends the child.
    return false;
}

void Ser2netServer::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace zarnel::testing
