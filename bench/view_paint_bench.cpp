// The cost of one repaint of the monitor view as the number of kept lines
// grows: each iteration adds a unit to the newest line, brings the view's
// geometry up to date and paints the viewport offscreen, as a flood does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "bench/benchsupport.h"
#include "display/highlighter.h"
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

// TEXT lines as a device's log gives them, painted as they stream, without
// and with 20 highlight rules (arg 1: 0 or 20): words, numbers and whole
// lines, a few matching on most lines, most matching nothing.
void BM_ViewRepaintText(benchmark::State& state) {
    bench::ConfigHome home;
    bench::SilentMessageBox messages;
    CZarnelApp app(messages);
    app.settings.formatIndex = 0;  // TEXT: a line ends at LF
    app.settings.columns = 0;
    app.extra.breakAfterByte = true;  // at LF
    app.settings.rows = 1000;
    PortLink link(app);
    LiveLines lines(app);
    CZarnelView view(app, link, lines);
    view.resize(800, 600);
    if (state.range(0) > 0) {
        std::vector<HighlightRule> rules;
        const char* words[] = {"ERROR", "WARN", "timeout", "retry", "overflow", "CRC", "NAK",
                               "disconnected", "reset", "panic"};
        for (const char* word : words) {
            HighlightRule rule;
            rule.pattern = word;
            rule.foreground = 0xC00000;
            rules.push_back(rule);
        }
        const char* expressions[] = {"\\bt=\\d+", "v=[0-9.]+", "id [0-9A-F]{4}", "^#",
                                     "(fail|lost)ed", "\\[[a-z]+\\]", "0x[0-9a-f]+",
                                     "\\d+ ms", "seq \\d+"};
        for (const char* expression : expressions) {
            HighlightRule rule;
            rule.pattern = expression;
            rule.regex = true;
            rule.background = 0xFFF0A0;
            rules.push_back(rule);
        }
        HighlightRule line;
        line.pattern = "ERROR";
        line.wholeLine = true;
        line.background = 0xFFD0D0;
        rules.push_back(line);
        view.SetHighlighter(std::make_shared<Highlighter>(std::move(rules)));
    }
    std::uint64_t n = 0;
    const auto addLine = [&] {
        const std::string text =
            "[main] seq " + std::to_string(n) + " t=" + std::to_string(n * 7 % 1000) +
            " v=3.3" + std::to_string(n % 10) + " id 0A1F took 12 ms" +
            (n % 10 == 0 ? " ERROR timeout" : "") + "\n";
        for (const char c : text) {
            view.formatter().AddByte(static_cast<std::uint8_t>(c));
        }
        ++n;
    };
    for (int i = 0; i < 1000; ++i) {
        addLine();
    }
    view.UpdateGeometry();
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        addLine();
        view.UpdateGeometry();
        view.viewport()->render(&image);
    }
    state.SetLabel(state.range(0) > 0 ? "20 rules" : "no rules");
}
BENCHMARK(BM_ViewRepaintText)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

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
