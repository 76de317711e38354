#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <vector>

#include "display/capturelog.h"
#include "display/unitformatter.h"

namespace zarnel {
namespace {

// Counts requests the way a coalescing view would see them, without
// delivering any.
class CountingSink final : public RepaintSink {
  public:
    void RequestRepaint() override { whole.fetch_add(1, std::memory_order_relaxed); }
    void RequestRepaint(const Rect&) override { rects.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> whole{0};
    std::atomic<long> rects{0};
};

// AddByte throughput for one format and unit length, with the default
// 8 columns and 8 rows, on bytes that look like real traffic.
void BM_AddByte(benchmark::State& state) {
    MonitorSettings settings;
    settings.formatIndex = static_cast<std::int32_t>(state.range(0));
    settings.unitLengthIndex = static_cast<std::int32_t>(state.range(1));
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    CountingSink sink;
    UnitFormatter formatter(settings, bytesRead, bytesWritten, sink);

    std::vector<std::uint8_t> input(1 << 16);
    std::mt19937 random(3);
    for (auto& b : input) {
        b = static_cast<std::uint8_t>(random());
    }
    for (auto _ : state) {
        for (const auto b : input) {
            formatter.AddByte(b);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

void FormatsAndLengths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "unitLengthIndex"});
    b->Args({0, 0});  // TEXT is always 1-byte units
    for (int format = 1; format <= 4; ++format) {
        for (int length = 0; length <= 3; ++length) {
            if (format == 4 && length != 3) {
                continue;  // FLOAT is always 4-byte units
            }
            b->Args({format, length});
        }
    }
}

BENCHMARK(BM_AddByte)->Apply(FormatsAndLengths);

// The log capture of a device whose line never ends (TEXT without a column
// count, no CR): a 4 KiB block on a line already range(0) KiB long. Its
// cost must not grow with the line: a flat figure across the arguments.
void BM_LogBlockOnAnEndlessLine(benchmark::State& state) {
    MonitorSettings settings;
    settings.formatIndex = 0;
    settings.unitLengthIndex = 0;
    settings.columns = 0;
    CaptureLog log(settings, TextEncoding::Latin1);
    std::vector<std::uint8_t> block(4096, 'x');
    std::string out;
    const auto before = static_cast<std::size_t>(state.range(0)) * 1024 / block.size();
    std::int64_t timeUs = 0;
    for (std::size_t i = 0; i < before; ++i) {
        log.AddReceived(block.data(), block.size(), ++timeUs, out);
    }
    for (auto _ : state) {
        log.AddReceived(block.data(), block.size(), ++timeUs, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_LogBlockOnAnEndlessLine)->Arg(0)->Arg(1024)->Arg(16384);

// The log capture's text for received blocks in the window's default HEX
// (1-byte units, 16 columns): what its writer does per byte under a flood,
// disk aside. Blocks of 16 KiB, each a millisecond apart.
void BM_LogHexBlocks(benchmark::State& state) {
    MonitorSettings settings;
    settings.formatIndex = 1;
    settings.unitLengthIndex = 0;
    settings.columns = 16;
    CaptureLog log(settings, TextEncoding::Latin1);
    std::vector<std::uint8_t> block(16 << 10);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i);
    }
    std::string out;
    std::int64_t timeUs = 1'700'000'000'000'000;
    for (auto _ : state) {
        out.clear();
        log.AddReceived(block.data(), block.size(), timeUs += 1000, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_LogHexBlocks);

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
