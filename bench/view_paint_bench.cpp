// The cost of one repaint of the monitor view as the number of kept lines
// grows: each iteration adds a unit to the newest line, brings the view's
// geometry up to date and paints the viewport offscreen, as a flood does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "bench/benchsupport.h"
#include "display/zarnelview.h"
#include "serial/portlink.h"

namespace zarnel {
namespace {

void BM_ViewRepaint(benchmark::State& state) {
    bench::ConfigHome home;  // COM1 leads nowhere: the worker only waits
    bench::SilentMessageBox messages;
    CZarnelApp app(messages);
    app.settings.formatIndex = 1;  // HEX, 1-byte units, 8 columns
    app.settings.rows = static_cast<std::int32_t>(state.range(0));
    PortLink link(app);
    LiveLines lines(app);
    CZarnelView view(app, link, lines);
    view.resize(800, 600);
    // Fill every kept line with eight units.
    for (std::int64_t i = 0; i < state.range(0) * 8; ++i) {
        view.formatter().AddByte(static_cast<std::uint8_t>(i));
    }
    view.UpdateGeometry();
    QImage image(view.viewport()->size(), QImage::Format_RGB32);

    std::uint8_t byte = 0;
    for (auto _ : state) {
        view.formatter().AddByte(byte++);
        view.UpdateGeometry();
        view.viewport()->render(&image);
    }
    state.SetLabel(std::to_string(state.range(0)) + " lines");
}
BENCHMARK(BM_ViewRepaint)->Arg(8)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zarnel

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
