// What one frame of a live plot costs: 8 series at 1,000 values a second
// each, following a 30 s window, as CSV lines that arrive between frames
// (a fifth of a second's worth at a time, 200 ms apart). Prints the window thread's
// CPU time per frame (decimation, QCustomPlot's drawing, the window's
// painting). Run with QT_QPA_PLATFORM=offscreen or on Xvfb; it opens no port.
#include <qcustomplot.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/messagebox.h"
#include "core/zarnelapp.h"
#include "display/plotpacer.h"
#include "ui/plottraces.h"
#include "ui/plotwindow.h"

namespace {

class QuietMessages final : public zarnel::MessageBox {
  public:
    void Show(Icon, std::string_view text, std::string_view) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
    bool Ask(std::string_view, std::string_view) override { return false; }
};

constexpr int kSeries = 8;
constexpr int kLinesPerSecond = 1000;
constexpr int kLinesPerFrame = 200;
constexpr int kApartMs = 200;  // 5 frames a second

// Lines numbered from first, each stamped with its own time.
void Feed(zarnel::CPlotWindow& window, long first, int count) {
    std::string line;
    for (long n = first; n < first + count; ++n) {
        // The shapes zarnel-sim --mode csv sends: a count, six waves, a square wave.
        const double t = static_cast<double>(n) / kLinesPerSecond;
        double values[kSeries];
        values[0] = static_cast<double>(n % 1000);
        for (int k = 1; k < 7; ++k) {
            values[k] = 100.0 * k * std::sin(2 * M_PI * t / (k + 1));
        }
        values[7] = (n / 500) % 2 == 0 ? -50.0 : 50.0;
        line.clear();
        for (int s = 0; s < kSeries; ++s) {
            if (s != 0) {
                line += ',';
            }
            line += std::to_string(values[s]);
        }
        line += '\r';
        const std::int64_t timeUs = 1'800'000'000'000'000 + n * 1'000'000 / kLinesPerSecond;
        window.feed().Record(zarnel::ByteDirection::Received,
                             reinterpret_cast<const std::uint8_t*>(line.data()), line.size(),
                             timeUs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QuietMessages messages;
    zarnel::CZarnelApp app(messages);
    app.settings.columns = 0;
    zarnel::CPlotWindow window(app);
    window.resize(1280, 800);
    window.show();
    // Drawn only once the X server (or the offscreen platform) has shown it.
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() != nullptr && window.windowHandle()->isExposed()) &&
           waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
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
