// What the plot's feed costs the byte path: CSV lines of 8 numbers (the
// lines zarnel-sim --mode csv sends) read into samples, in blocks as the
// port worker hands them over, and taken by the window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/formats.h"
#include "core/monitorsettings.h"
#include "display/plotfeed.h"
#include "tools/sim/plotlines.h"

namespace {

void BM_PlotFeedCsvLines(benchmark::State& state) {
    constexpr int kLines = 1000;
    std::vector<std::uint8_t> lines;
    for (std::uint64_t n = 0; n < kLines; ++n) {
        zarnel::sim::AppendCsvLine(n, lines);
    }
    zarnel::MonitorSettings settings;
    settings.formatIndex = zarnel::kFormatText;
    settings.columns = 0;
    zarnel::PlotFeed feed(settings);
    zarnel::PlotIntake intake;
    const std::uint8_t* bytes = lines.data();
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
