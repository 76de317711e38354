// One line that never ends: the simulated device sends 16 MiB of text
// lines ended by LF alone, as fast as they are taken, into the real window
// (offscreen platform) in TEXT without a column count, where LF is dropped
// and only CR ends a line. Prints the rate, the bytes lost (must be 0),
// the window timer's lateness at the 99th percentile, what a repaint of the
// end of that line costs beside a repaint of a 100-byte line, and the
// longest time a repaint held linesLock (it copies only the visible part
// and what arrived since the last one, so it stays well under 10 ms).
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/offscreenprogram.h"
#include "display/zarnelview.h"
#include "ui/mainframe.h"
#include "ui/zarnelapplication.h"

namespace {

// Median time of a paint of the whole viewport, in microseconds.
double RepaintMicros(zarnel::CZarnelView& view) {
    std::vector<double> times;
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    for (int i = 0; i < 31; ++i) {
        const auto start = std::chrono::steady_clock::now();
        view.viewport()->render(&image);
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    long total = 16L * 1024 * 1024;
    if (argc > 1) {
        total = std::atol(argv[1]);
    }
    zarnel::bench::OffscreenProgram program(argc, argv);
    zarnel::ZarnelApplication& zarnel = program.zarnel;
    const std::string totalText = std::to_string(total);
    const pid_t simulator = zarnel::bench::StartSimulator("--rate", "0", "--mode", "text-lf",
                                                          "--bytes", totalText.c_str());
    if (simulator < 0) {
        std::fprintf(stderr, "long_line_bench: zarnel-sim did not start\n");
        return 1;
    }
    zarnel::MonitorSettings& settings = zarnel.app().settings;
    settings.formatIndex = 0;  // TEXT
    settings.unitLengthIndex = 0;
    settings.columns = 0;
    if (!zarnel.InitInstance()) {
        return 1;
    }

    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        lateness.push_back(std::max<double>(0, static_cast<double>(now - expected * 1000)) / 1000);
        expected = now / 1000 + 10;
    });
    probe.start(10);

    QElapsedTimer elapsed;
    QTimer watch;
    bool flowing = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!flowing && zarnel.app().bytesRead.load() > 0) {
            flowing = true;
            elapsed.start();
        }
        if (zarnel.app().bytesRead.load() >= static_cast<std::uint64_t>(total) ||
            (flowing && elapsed.elapsed() > 120 * 1000)) {
            QApplication::quit();
        }
    });
    watch.start(5);
    QApplication::exec();
    const double wall = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const auto received = static_cast<long>(zarnel.app().bytesRead.load());
    zarnel::bench::StopSimulator(simulator);

    zarnel::CZarnelView& view = *zarnel.mainFrame()->view();
    view.UpdateGeometry();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    const double longRepaint = RepaintMicros(view);
    const double longestHoldMs =
        std::chrono::duration<double, std::milli>(view.lockUse().longestHold).count();
    view.OnClear();
    for (int i = 0; i < 100; ++i) {
        view.formatter().AddByte(static_cast<std::uint8_t>('a' + i % 26));
    }
    view.UpdateGeometry();
    view.horizontalScrollBar()->setValue(0);
    const double shortRepaint = RepaintMicros(view);
    zarnel.ExitInstance();

    std::sort(lateness.begin(), lateness.end());
    const double p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
    std::printf("long line: %ld bytes of LF-ended lines into TEXT, no column count\n", total);
    std::printf("  received %.2f MB/s, bytes lost %ld\n",
                static_cast<double>(received) / wall / 1e6, total - received);
    std::printf("  window timer lateness p99 %.1f ms (%zu samples)\n", p99, lateness.size());
    std::printf("  repaint at the end of the line %.0f us, of a 100-byte line %.0f us (x%.2f)\n",
                longRepaint, shortRepaint, shortRepaint > 0 ? longRepaint / shortRepaint : 0.0);
    std::printf("  longest linesLock hold of a repaint %.2f ms\n", longestHoldMs);
    return total == received ? 0 : 1;
}
