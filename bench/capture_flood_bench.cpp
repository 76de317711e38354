// The whole program under a flood with a capture running: the simulated
// device sends its 00..FF pattern as fast as the program takes it into the
// real window (offscreen platform, HEX, 1-byte units, 8 rows), while a raw
// or a log capture (or none) writes it to a file. Prints bytes lost, whether
// the file holds exactly what was sent, and CPU seconds per MiB (whole
// process, the capture's writer included).
//
// Usage: capture_flood_bench none|raw|log [bytes]
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/offscreenprogram.h"
#include "display/capturefile.h"
#include "ui/mainframe.h"
#include "ui/zarnelapplication.h"

namespace {

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes a HEX log of 1-byte units shows: two digits after each blank,
// after the `HH:MM:SS.mmm ` of every line.
bool LogBytes(const std::vector<unsigned char>& log, std::vector<unsigned char>& bytes) {
    auto digit = [](unsigned char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::size_t i = 0;
    while (i < log.size()) {
        if (log.size() - i < 13 || log[i + 2] != ':' || log[i + 8] != '.' || log[i + 12] != ' ') {
            return false;
        }
        i += 13;
        while (i < log.size() && log[i] != '\n') {
            if (log.size() - i < 3 || log[i] != ' ' || digit(log[i + 1]) < 0 ||
                digit(log[i + 2]) < 0) {
                return false;
            }
            bytes.push_back(static_cast<unsigned char>(digit(log[i + 1]) * 16 + digit(log[i + 2])));
            i += 3;
        }
        ++i;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "none";
    const long total = argc > 2 ? std::atol(argv[2]) : 16L << 20;
    // TEXT is measured without a capture: the log's check reads HEX lines.
    const std::string format = argc > 3 ? argv[3] : "hex";
    if ((mode != "none" && mode != "raw" && mode != "log") ||
        (format != "hex" && (format != "text" || mode != "none"))) {
        std::fprintf(stderr, "usage: capture_flood_bench none|raw|log [bytes] [hex|text]\n");
        return 2;
    }
    zarnel::bench::OffscreenProgram program(argc, argv);
    zarnel::ZarnelApplication& zarnel = program.zarnel;
    const std::string& start = program.start;
    zarnel.app().settings.formatIndex = format == "text" ? 0 : 1;  // TEXT or HEX
    // The capture is in place before the worker starts, so it sees the
    // flood's first block; it joins the byte path as the window's Start
    // Capture does.
    const std::string path = start + (mode == "log" ? "/flood.log" : "/flood.bin");
    std::unique_ptr<zarnel::CaptureFile> capture;
    if (mode != "none") {
        zarnel::CaptureFile::Options options;
        options.kind = mode == "log" ? zarnel::CaptureKind::Log : zarnel::CaptureKind::Raw;
        options.display = zarnel.app().settings;
        std::string error;
        capture = zarnel::CaptureFile::Start(path, options, zarnel.app().bytesRead, error);
        if (capture == nullptr) {
            std::fprintf(stderr, "capture_flood_bench: %s\n", error.c_str());
            return 1;
        }
        zarnel.app().blocks.Join(*capture);
    }
    const std::string totalText = std::to_string(total);
    const pid_t simulator = zarnel::bench::StartSimulator("--rate", "0", "--mode", "pattern",
                                                          "--bytes", totalText.c_str());
    if (simulator < 0) {
        std::fprintf(stderr, "capture_flood_bench: zarnel-sim did not start\n");
        return 1;
    }
    const double cpuBefore = zarnel::bench::ProcessCpuSeconds();
    if (!zarnel.InitInstance()) {
        return 1;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 firstByteNs = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const long received = static_cast<long>(zarnel.app().bytesRead.load());
        if (received > 0 && firstByteNs < 0) {
            firstByteNs = elapsed.nsecsElapsed();
        }
        if (received >= total || elapsed.elapsed() > 120000) {
            QApplication::quit();
        }
    });
    watch.start(20);
    QApplication::exec();
    const double wall =
        static_cast<double>(elapsed.nsecsElapsed() - std::max<qint64>(firstByteNs, 0)) / 1e9;
    const double writerCpu = zarnel::bench::ThreadsCpuSeconds("/proc/self/task", "zarnel-capture");
    if (capture != nullptr) {
        zarnel.app().blocks.Leave(*capture);
        capture->Stop();  // writes what is still queued: part of the cost
    }
    const double cpu = zarnel::bench::ProcessCpuSeconds() - cpuBefore;
    const auto received = static_cast<long>(zarnel.app().bytesRead.load());
    zarnel.ExitInstance();  // the worker has ended: the capture can go
    capture.reset();
    zarnel::bench::StopSimulator(simulator);

    bool fileRight = true;
    if (mode != "none") {
        std::vector<unsigned char> bytes = ReadFile(path);
        if (mode == "log") {
            std::vector<unsigned char> shown;
            fileRight = LogBytes(bytes, shown);
            bytes.swap(shown);
        }
        fileRight = fileRight && static_cast<long>(bytes.size()) == total;
        for (std::size_t i = 0; fileRight && i < bytes.size(); ++i) {
            fileRight = bytes[i] == static_cast<unsigned char>(i);
        }
    }
    const double mib = static_cast<double>(received) / (1024.0 * 1024.0);
    std::printf("capture flood (%s): %ld bytes into %s, 1-byte units, 8 rows\n", mode.c_str(),
                total, format == "text" ? "TEXT" : "HEX");
    std::printf("  received %.2f MB/s, bytes lost %ld, file %s\n",
                static_cast<double>(received) / wall / 1e6, total - received,
                mode == "none" ? "-"
                : fileRight    ? "identical to what was sent"
                               : "WRONG");
    std::printf("  CPU %.3f s per MiB (whole process), %.3f s of it in the capture's writer\n",
                mib > 0 ? cpu / mib : 0.0, mib > 0 ? writerCpu / mib : 0.0);
    return total == received && fileRight ? 0 : 1;
}
