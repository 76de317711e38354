/*
 * Times pattern searches over one large set of formatted HEX lines held in memory. The first
 * benchmark to run builds the shared view before its timed loop, and later ones reuse it, each
 * with a finder of its own on the same formatter. The growth benchmark appends to that view; it is
 * registered last, so in the default order the others run on unchanged lines.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "display/findpattern.h"
#include "display/linefinder.h"
#include "display/unitformatter.h"

namespace zarnel {
namespace {

class NoRepaint final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

// A full view: 64 MiB of kept HEX lines of 16 one-byte units, made from
// random bytes below 0x80, with DE AD BE EF planted once near the end,
// across a line end.
struct FullView {
    static constexpr std::size_t kLineText = std::size_t{64} << 20;

    FullView() : formatter(settings, bytesRead, bytesWritten, sink) {
        settings.formatIndex = kFormatHex;
        settings.columns = 16;
        settings.rows = 4'000'000;
        // Each byte takes three characters, a blank and two digits, so 64 MiB of text comes from
        // 22,369,621 bytes.
        std::vector<std::uint8_t> bytes(kLineText / 3);
        std::mt19937 random(5);
        for (auto& b : bytes) {
            // Clearing the top bit keeps random data from ever forming the marker, whose four
            // bytes all have it set.
            b = static_cast<std::uint8_t>(random() & 0x7F);
        }
        const std::size_t planted = bytes.size() - 16 * 1000 - 2;
        const std::uint8_t marker[] = {0xDE, 0xAD, 0xBE, 0xEF};
        std::copy(std::begin(marker), std::end(marker), bytes.begin() + planted);
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            // The last block is shorter: 5,461 full blocks leave 1,365 bytes.
            formatter.AddBlock(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at),
                               0);
        }
    }

    // The request must yield a pattern, since the result is dereferenced at once.
    FindPattern Pattern(const FindRequest& request) const {
        return *MakePattern(request, FindLayout{kFormatHex, 0, false, TextEncoding::Latin1})
                    .pattern;
    }

    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    NoRepaint sink;
    // Declared last because its constructor takes the members above: they are built before it and
    // destroyed after it.
    UnitFormatter formatter;
};

FullView& View() {
    static const auto view = std::make_unique<FullView>();
    return *view;
}

void Describe(benchmark::State& state) {
    // Held until the function returns, so the size is read under the lock; callers come here after
    // their timed loop.
    auto lock = View().formatter.LockLines();
    state.counters["lines"] = static_cast<double>(View().formatter.Lines().size());
}

// Every match over the kept lines, counted afresh.
void BM_CountAll(benchmark::State& state, FindRequest request) {
    FullView& view = View();
    LineFinder finder(view.formatter);
    const FindPattern pattern = view.Pattern(request);
    std::size_t count = 0;
    for (auto _ : state) {
        finder.SetPattern(pattern);
        count = finder.CountAll();
    }
    state.counters["matches"] = static_cast<double>(count);
    Describe(state);
}

// From the top to the one match near the end.
void BM_NextToEnd(benchmark::State& state) {
    FullView& view = View();
    LineFinder finder(view.formatter);
    finder.SetPattern(view.Pattern(FindRequest{"DE AD BE EF", FindKind::Hex, false}));
    std::uint64_t serial = 0;
    for (auto _ : state) {
        // Passing no position makes each iteration repeat the whole search instead of moving on
        // from the last match.
        const auto match = finder.Next(std::nullopt);
        serial = match ? match->begin.serial : 0;
    }
    state.counters["at_line"] = static_cast<double>(serial);
    Describe(state);
}

// A count kept up while data streams: three lines more each time.
void BM_CountAllAgainAfterGrowth(benchmark::State& state) {
    FullView& view = View();
    LineFinder finder(view.formatter);
    finder.SetPattern(view.Pattern(FindRequest{"0D 0A", FindKind::Hex, false}));
    // The full first count happens here, outside the timing.
    finder.CountAll();
    const std::uint8_t more[48] = {};
    for (auto _ : state) {
        // 48 zero bytes fill three lines of 16 units and add no match for 0D 0A.
        view.formatter.AddBlock(more, sizeof more, 0);
        benchmark::DoNotOptimize(finder.CountAll());
    }
}

BENCHMARK_CAPTURE(BM_CountAll, hex_0D_0A, FindRequest{"0D 0A", FindKind::Hex, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountAll, text_any_case, FindRequest{"0d 0a", FindKind::Text, false})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountAllAgainAfterGrowth)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
