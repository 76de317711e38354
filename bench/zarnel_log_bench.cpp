// zarnel-log under a flood: the simulated device sends its 00..FF pattern
// as fast as it is taken through a pseudo-terminal mapped to COM1, into
// zarnel-log writing a HEX log with timestamps, or a raw capture. Prints
// the rate from the logger's start until the file holds everything, and
// the logger's CPU seconds per MiB (its own getrusage, every thread), and
// checks that the file holds exactly what was sent.
//
// Usage: zarnel_log_bench [log|raw|both] [bytes]   (default: both, 64 MiB)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A HEX log line of 8 one-byte units: "HH:MM:SS.mmm " and " XX" eight times.
constexpr long kLogLineBytes = 13 + 8 * 3 + 1;

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the log's lines show the pattern 00 01 .. FF over and over.
bool LogHoldsPattern(const std::vector<unsigned char>& log, long total) {
    auto digit = [](unsigned char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    long count = 0;
    std::size_t i = 0;
    while (i < log.size()) {
        if (log.size() - i < 13 || log[i + 2] != ':' || log[i + 8] != '.' || log[i + 12] != ' ') {
            return false;
        }
        for (i += 13; i < log.size() && log[i] != '\n'; i += 3) {
            if (log.size() - i < 3 || log[i] != ' ' ||
                digit(log[i + 1]) * 16 + digit(log[i + 2]) != (count & 0xFF)) {
                return false;
            }
            ++count;
        }
        ++i;
    }
    return count == total;
}

bool RawHoldsPattern(const std::vector<unsigned char>& raw, long total) {
    if (static_cast<long>(raw.size()) != total) {
        return false;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != static_cast<unsigned char>(i)) {
            return false;
        }
    }
    return true;
}

long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

int RunOne(const std::string& mode, long total, const zarnel::bench::ConfigHome& home) {
    const bool log = mode == "log";
    const std::string path = home.root() + (log ? "/flood.log" : "/flood.bin");
    const long expected = log ? total / 8 * kLogLineBytes : total;
    const std::string totalText = std::to_string(total);
    const pid_t simulator = zarnel::bench::StartSimulator("--rate", "0", "--mode", "pattern",
                                                          "--bytes", totalText.c_str());
    if (simulator < 0) {
        std::fprintf(stderr, "zarnel_log_bench: zarnel-sim did not start\n");
        return 1;
    }
    const auto start = Clock::now();
    const pid_t logger = ::fork();
    if (logger == 0) {
        const std::string errors = home.root() + "/zarnel-log." + mode + ".err";
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr) {
            ::_exit(127);
        }
        if (log) {
            ::execl(ZARNEL_LOG_PATH, "zarnel-log", "--format", "HEX", "--timestamps", "--log",
                    path.c_str(), "COM1", static_cast<char*>(nullptr));
        } else {
            ::execl(ZARNEL_LOG_PATH, "zarnel-log", "--raw", path.c_str(), "COM1",
                    static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    // The file is done when it holds every line (or byte); a logger that
    // ended early or a flood that stalls for long is a failure.
    const auto giveUp = Clock::now() + std::chrono::minutes(5);
    bool complete = false;
    while (Clock::now() < giveUp) {
        if (FileSize(path) >= expected) {
            complete = true;
            break;
        }
        if (::waitpid(logger, nullptr, WNOHANG) == logger) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double writerCpu = zarnel::bench::ThreadsCpuSeconds(
        "/proc/" + std::to_string(logger) + "/task", "zarnel-capture");
    ::kill(logger, SIGINT);
    int status = 0;
    rusage usage{};
    ::wait4(logger, &status, 0, &usage);
    zarnel::bench::StopSimulator(simulator);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const std::vector<unsigned char> file = ReadFile(path);
    const bool right = log ? LogHoldsPattern(file, total) : RawHoldsPattern(file, total);
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf("zarnel-log %s: %ld bytes through a pseudo-terminal\n",
                log ? "--format HEX --timestamps --log" : "--raw", total);
    std::printf("  %.2f MB/s (target %s), CPU %.4f s per MiB%s, %.4f of it in the writer\n",
                complete ? static_cast<double>(total) / seconds / 1e6 : 0.0,
                log ? "20 MB/s" : "50 MB/s", cpu / mib, log ? " (target 0.03)" : "",
                writerCpu / mib);
    std::printf("  exit status %d, file %s\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                right ? "identical to what was sent" : "WRONG");
    std::fflush(stdout);
    ::unlink(path.c_str());
    return complete && right && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "both";
    const long total = argc > 2 ? std::atol(argv[2]) : 64L << 20;
    if ((mode != "log" && mode != "raw" && mode != "both") || total <= 0 || total % 8 != 0) {
        std::fprintf(stderr, "usage: zarnel_log_bench [log|raw|both] [bytes, a multiple of 8]\n");
        return 2;
    }
    zarnel::bench::ConfigHome home;
    int failed = 0;
    if (mode != "raw") {
        failed |= RunOne("log", total, home);
    }
    if (mode != "log") {
        failed |= RunOne("raw", total, home);
    }
    return failed;
}
