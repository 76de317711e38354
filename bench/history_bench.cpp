// The receive history: appending whole read blocks (the worker's cost) and
// Show Again of a full 64 MiB history, for the case with a target (HEX,
// 1-byte units, 16 columns, 8 rows: under a second) and for a silence break,
// which has to look at every byte to find where the kept lines start.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/receivehistory.h"
#include "display/historyreplay.h"
#include "display/unitformatter.h"

namespace zarnel {
namespace {

class NoRepaints final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::mt19937 random(5);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// A history of 64 MiB filled with 4 KiB blocks a millisecond apart.
ReceiveHistory& FullHistory() {
    static ReceiveHistory history;
    static const bool filled = [] {
        const auto block = RandomBytes(4096);
        std::int64_t time = 1'700'000'000'000'000;
        for (std::uint64_t n = 0; n < (ReceiveHistory::kDefaultBound / block.size()) + 64; ++n) {
            history.Record(ByteDirection::Received, block.data(), block.size(), time += 1000);
        }
        return true;
    }();
    static_cast<void>(filled);
    return history;
}

void BM_RecordBlock(benchmark::State& state) {
    ReceiveHistory history;
    const auto block = RandomBytes(static_cast<std::size_t>(state.range(0)));
    std::int64_t time = 0;
    for (auto _ : state) {
        history.Record(ByteDirection::Received, block.data(), block.size(), ++time);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RecordBlock)->Arg(1)->Arg(64)->Arg(4096);

// The copy of what is needed, then the tail rendered into a formatter of
// its own: what "Show Again in Current Format" costs.
void BM_ShowAgain64MiB(benchmark::State& state) {
    ReceiveHistory& history = FullHistory();
    MonitorSettings settings;
    settings.formatIndex = 1;  // HEX
    settings.unitLengthIndex = 0;
    settings.columns = 16;
    settings.rows = 8;
    LineFraming framing;
    framing.silenceMs = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        ByteCounter read{0};
        ByteCounter written{0};
        NoRepaints sink;
        UnitFormatter rendered(settings, read, written, sink);
        rendered.SetFraming(framing);
        RenderHistory(history, settings, rendered);
        benchmark::DoNotOptimize(rendered.Lines().size());
    }
    state.counters["MiB"] = static_cast<double>(history.DataBytes()) / (1 << 20);
}
BENCHMARK(BM_ShowAgain64MiB)->ArgName("silenceMs")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
