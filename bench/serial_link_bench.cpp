// End-to-end figures of the serial link without a window: the simulated
// device floods a pseudo-terminal into the port worker and the formatter,
// and a transmission goes out through the worker to a far end that only
// reads. Each runs once per repetition; the figures are wall-clock rates.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "core/monitorview.h"
#include "display/unitformatter.h"
#include "serial/portlink.h"

namespace zarnel {
namespace {

using Clock = std::chrono::steady_clock;

using bench::ConfigHome;
using bench::SilentMessageBox;

class NullSink final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

// The view's part in the receive path: the formatter, and a check that the
// bytes arrive as the device's repeating 0..255 pattern.
class FormattingView final : public MonitorView, public ByteTap {
  public:
    explicit FormattingView(CZarnelApp& app)
        : formatter_(app.settings, app.bytesRead, app.bytesWritten, sink_) {}
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override {
        if (direction != ByteDirection::Received) {
            return;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (data[i] != expected_) {
                ++outOfOrder;
            }
            expected_ = static_cast<std::uint8_t>(data[i] + 1);
        }
        formatter_.AddBlock(data, length, timeUs);
    }
    void PortReopened(std::int64_t openedUs) override { formatter_.PortOpened(openedUs); }
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
    long outOfOrder = 0;

  private:
    NullSink sink_;
    UnitFormatter formatter_;
    std::uint8_t expected_ = 0;
};

constexpr std::size_t kFloodBytes = 16u << 20;

void BM_ReceiveFloodHex(benchmark::State& state) {
    ConfigHome home;
    for (auto _ : state) {
        SilentMessageBox messages;
        CZarnelApp app(messages);
        app.settings.formatIndex = 1;  // HEX
        app.settings.unitLengthIndex = 0;
        FormattingView view(app);
        app.view = &view;
        app.blocks.Join(view);
        PortLink link(app);

        const std::string count = std::to_string(kFloodBytes);
        const pid_t simulator =
            bench::StartSimulator("--rate", "0", "--mode", "pattern", "--bytes", count.c_str());
        if (simulator < 0) {
            state.SkipWithError("zarnel-sim did not start");
            return;
        }
        const auto start = Clock::now();
        link.Start();
        const auto deadline = start + std::chrono::seconds(60);
        while (app.bytesRead.load() < kFloodBytes && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        link.Stop();
        bench::StopSimulator(simulator);

        state.SetIterationTime(seconds);
        state.counters["bytes_lost"] =
            static_cast<double>(kFloodBytes) - static_cast<double>(app.bytesRead.load());
        state.counters["out_of_order"] = static_cast<double>(view.outOfOrder);
        state.counters["MB_per_s"] = static_cast<double>(app.bytesRead.load()) / seconds / 1e6;
    }
}
BENCHMARK(BM_ReceiveFloodHex)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// 1 MiB through the worker to a far end that reads everything and sends
// nothing back, so every read step finds nothing waiting.
void BM_SendToSilentFarEnd(benchmark::State& state) {
    ConfigHome home;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    std::filesystem::create_symlink(name, home.PortEntry("COM1"));

    const std::vector<std::uint8_t> data(1u << 20, 0x5A);
    for (auto _ : state) {
        SilentMessageBox messages;
        CZarnelApp app(messages);
        PortLink link(app);
        link.Start();
        while (!app.portOpen.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::atomic<std::size_t> received{0};
        std::thread reader([&] {
            std::vector<std::uint8_t> buffer(65536);
            while (received.load() < data.size()) {
                // A device takes what the line brings; reading in batches
                // keeps the far end from waking for every single byte.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    const ssize_t n = ::read(master, buffer.data(), buffer.size());
                    if (n > 0) {
                        received += static_cast<std::size_t>(n);
                    }
                }
            }
        });
        const auto start = Clock::now();
        app.sendQueue.Submit(SendJob::Copy(data.data(), data.size()));
        link.Wake();
        reader.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        link.Stop();
        state.SetIterationTime(seconds);
        state.counters["KB_per_s"] = static_cast<double>(data.size()) / seconds / 1e3;
    }
    ::close(slave);
    ::close(master);
}
BENCHMARK(BM_SendToSilentFarEnd)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarnel

BENCHMARK_MAIN();
