#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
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

// A TEXT flood into the view's lines, in 4 KiB blocks: log lines of some
// 60 characters, a quarter of them with SGR colours
// ("\x1b[31mERROR\x1b[0m ..."). range(0): 1 with the escapes, 0 the same
// lines with them taken out, 2 those plain lines with ANSI Colours off.
// The figure to compare is the time per iteration (the same lines each).
void BM_TextFloodColoured(benchmark::State& state) {
    const bool escapes = state.range(0) == 1;
    MonitorSettings settings;
    settings.formatIndex = 0;
    settings.columns = 0;
    settings.rows = 1000;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    CountingSink sink;
    UnitFormatter formatter(settings, bytesRead, bytesWritten, sink);
    LineFraming framing;
    framing.ansiColours = state.range(0) != 2;
    formatter.SetFraming(framing);

    std::string stream;
    constexpr int kLines = 4096;
    std::mt19937 random(7);
    for (int i = 0; i < kLines; ++i) {
        const std::string tail = " sensor " + std::to_string(random() % 100000) +
                                 " reading=" + std::to_string(random() % 1000000) +
                                 " status=ok uptime=" + std::to_string(random()) + "\r\n";
        if (i % 4 == 0) {
            stream += escapes ? "\x1b[31mERROR\x1b[0m" : "ERROR";
            stream += escapes ? " \x1b[1;33m" + std::to_string(i) + "\x1b[0m" : " " + std::to_string(i);
        } else {
            stream += "INFO " + std::to_string(i);
        }
        stream += tail;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::int64_t timeUs = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += 4096) {
            formatter.AddBlock(bytes + at, std::min<std::size_t>(4096, stream.size() - at),
                               timeUs += 100);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
    state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_TextFloodColoured)->ArgName("escapes")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
