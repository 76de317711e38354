// What the plot's feed costs the byte path: CSV lines of 8 numbers (the
// lines zarnel-sim --mode csv sends) read into samples, in blocks as the
// port worker hands them over, and taken by the window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/formats.h"
#include "core/monitorsettings.h"
#include "display/plotfeed.h"

namespace {

std::string CsvLines(int count) {
    std::string lines;
    char line[128];
    for (int n = 0; n < count; ++n) {
        double values[8];
        values[0] = n % 1000;
        for (int k = 1; k < 7; ++k) {
            values[k] = 100.0 * k * std::sin(2 * M_PI * n / 1000.0 / (k + 1));
        }
        values[7] = (n / 500) % 2 == 0 ? -50.0 : 50.0;
        int length = 0;
        for (int k = 0; k < 8; ++k) {
            length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                    k < 7 ? "%7.2f," : "%7.2f\r\n", values[k]);
        }
        lines.append(line, static_cast<std::size_t>(length));
    }
    return lines;
}

void BM_PlotFeedCsvLines(benchmark::State& state) {
    constexpr int kLines = 1000;
    const std::string lines = CsvLines(kLines);
    zarnel::MonitorSettings settings;
    settings.formatIndex = zarnel::kFormatText;
    settings.columns = 0;
    zarnel::PlotFeed feed(settings);
    zarnel::PlotIntake intake;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines.data());
    constexpr std::size_t kBlock = 512;  // about what the worker reads at a time at this rate
    std::int64_t timeUs = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < lines.size(); at += kBlock) {
            feed.Record(zarnel::ByteDirection::Received, bytes + at,
                        std::min(kBlock, lines.size() - at), timeUs += 1000);
        }
        feed.Take(intake);
        benchmark::DoNotOptimize(intake.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_PlotFeedCsvLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
