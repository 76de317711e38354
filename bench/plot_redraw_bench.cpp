// How long the plot window takes to draw 1,000,000 values of one series
// zoomed out to the whole range (decimation and drawing). Run
// with QT_QPA_PLATFORM=offscreen or on Xvfb; it opens no port.
#include <qcustomplot.h>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/shownwindow.h"
#include "core/zarnelapp.h"
#include "ui/plotwindow.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    zarnel::bench::SilentMessageBox messages;
    zarnel::CZarnelApp app(messages);
    app.settings.columns = 0;
    zarnel::CPlotWindow window(app);
    window.findChild<QComboBox*>("plotAxis")->setCurrentIndex(1);
    window.findChild<QSpinBox*>("plotWindowLength")->setValue(1000000);  // the whole range
    constexpr int kSamples = 1000000;
    std::string lines;
    for (int i = 0; i < kSamples; ++i) {
        lines += std::to_string(std::sin(i / 5000.0) * 100 + (i % 97)) + "\r";
    }
    window.feed().Record(zarnel::ByteDirection::Received,
                         reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size(), 0);
    if (!zarnel::bench::ShowAndWaitUntilExposed(window)) {
        std::fprintf(stderr, "the plot window was not shown\n");
        return 1;
    }
    window.Pump();
    std::vector<double> ms;
    auto* length = window.findChild<QSpinBox*>("plotWindowLength");
    for (int round = 0; round < 20; ++round) {
        // A window 1000 samples longer or shorter each time: still the whole
        // range, but other pixel columns, so every value is read again (a
        // redraw of an unchanged view reuses the columns and costs little).
        length->setValue(round % 2 == 0 ? 1001000 : 1000000);
        const auto start = std::chrono::steady_clock::now();
        window.Redraw();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("plot redraw of %zu values, zoomed out, %dx%d: median %.1f ms, worst %.1f ms\n",
                window.store().Series(0).Size(), window.plot()->width(), window.plot()->height(),
                ms[ms.size() / 2], ms.back());
    return window.store().Series(0).Size() == kSamples && ms[ms.size() / 2] < 50 ? 0 : 1;
}
