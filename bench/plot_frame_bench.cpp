// What one frame of a live plot costs: 8 series at 1,000 values a second
// each, following a 30 s window, as CSV lines that arrive between frames
// (a fifth of a second's worth at a time, 200 ms apart). Prints the window thread's
// CPU time per frame (decimation, QCustomPlot's drawing, the window's
// painting). Run with QT_QPA_PLATFORM=offscreen or on Xvfb; it opens no port.
#include <qcustomplot.h>
#include <QApplication>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/shownwindow.h"
#include "core/zarnelapp.h"
#include "display/plotpacer.h"
#include "tools/sim/plotlines.h"
#include "ui/plottraces.h"
#include "ui/plotwindow.h"

namespace {

constexpr int kSeries = 8;
constexpr int kLinesPerSecond = 1000;
constexpr int kLinesPerFrame = 200;
constexpr int kApartMs = 200;  // 5 frames a second

// Lines numbered from first, each stamped with its own time.
void Feed(zarnel::CPlotWindow& window, long first, int count) {
    std::vector<std::uint8_t> line;
    for (long n = first; n < first + count; ++n) {
        line.clear();
        zarnel::sim::AppendCsvLine(static_cast<std::uint64_t>(n), line);
        const std::int64_t timeUs = 1'800'000'000'000'000 + n * 1'000'000 / kLinesPerSecond;
        window.feed().Record(zarnel::ByteDirection::Received, line.data(), line.size(), timeUs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    zarnel::bench::SilentMessageBox messages;
    zarnel::CZarnelApp app(messages);
    app.settings.columns = 0;
    zarnel::CPlotWindow window(app);
    window.resize(1280, 800);
    if (!zarnel::bench::ShowAndWaitUntilExposed(window)) {
        std::fprintf(stderr, "the plot window was not shown\n");
        return 1;
    }
    // A full window first, then frames as the lines come.
    long next = 0;
    Feed(window, next, 30 * kLinesPerSecond);
    next += 30 * kLinesPerSecond;
    window.Pump();
    std::vector<double> us;
    for (int frame = 0; frame < 60; ++frame) {
        Feed(window, next, kLinesPerFrame);
        next += kLinesPerFrame;
        // Frames are apart as in a live plot, long enough for the caches to
        // have gone cold.
        QThread::msleep(kApartMs);
        const std::int64_t start = zarnel::ThreadCpuUs();
        window.Pump();  // takes the lines and draws them
        us.push_back(static_cast<double>(zarnel::ThreadCpuUs() - start));
    }
    std::sort(us.begin(), us.end());
    std::printf(
        "live plot frame, %d series x %d values a second, 30 s window, %dx%d: "
        "median %.2f ms of CPU, worst %.2f ms%s\n",
        kSeries, kLinesPerSecond, window.plot()->width(), window.plot()->height(),
        us[us.size() / 2] / 1000, us.back() / 1000,
        window.traces()->LastDrawWasDirect() ? "" : " (traces drawn through the painter)");
    return 0;
}
