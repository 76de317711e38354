// Show Again while a worker streams blocks: the view must end up exactly
// as if it had been fed every byte once, whatever instant the job's thread
// rendered at and the window installed at.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/blockbus.h"
#include "core/formats.h"
#include "core/receivehistory.h"
#include "display/historyjobs.h"
#include "display/replayhandoff.h"
#include "display/unitformatter.h"
#include "support/formatterlines.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

struct NoRepaint final : RepaintSink {
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

struct Block {
    std::int64_t timeUs = 0;
    Bytes bytes;
};

struct Case {
    const char* name;
    std::int32_t format;
    std::int32_t unitLengthIndex;
    std::int32_t columns;
    std::int32_t rows;
    LineFraming framing;
    std::uint64_t bound = 1 << 20;  // the history's
    std::size_t sliceBytes = ReceiveHistory::kCopySlice;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

MonitorSettings SettingsOf(const Case& c) {
    MonitorSettings settings;
    settings.formatIndex = c.format;
    settings.unitLengthIndex = c.unitLengthIndex;
    settings.columns = c.columns;
    settings.rows = c.rows;
    return settings;
}

// Blocks of 1 to 61 bytes, 0 to 3 ms apart; CR now and then for TEXT.
std::vector<Block> MakeBlocks(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::vector<Block> blocks(count);
    std::int64_t time = 1'000'000;
    for (Block& block : blocks) {
        time += static_cast<std::int64_t>(random() % 4) * 1000;
        block.timeUs = time;
        block.bytes.resize(1 + random() % 61);
        for (auto& byte : block.bytes) {
            byte = random() % 16 == 0 ? 13 : static_cast<std::uint8_t>(random());
        }
    }
    return blocks;
}

class Formatter {
  public:
    explicit Formatter(const Case& c)
        : settings(SettingsOf(c)), formatter(settings, bytesRead, bytesWritten, sink) {
        formatter.SetFraming(c.framing);
    }
    Lines CurrentLines() { return testing::LinesOf(formatter); }
    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    NoRepaint sink;
    UnitFormatter formatter;
};

Lines FedWhole(const Case& c, const std::vector<Block>& blocks) {
    Formatter fresh(c);
    for (const Block& block : blocks) {
        for (const auto byte : block.bytes) {
            // Byte by byte, in the block's time: the rendering the view must
            // match, however its blocks were cut.
            fresh.formatter.NoteBlockTime(block.timeUs);
            fresh.formatter.AddByte(byte);
        }
    }
    return fresh.CurrentLines();
}

// The window thread's side of HistoryJobs: the job's thread notifies, the
// test's thread finishes, as the Record menu does with a queued call.
class Window {
  public:
    HistoryJobs::Notify Notify() {
        return [this] {
            {
                std::lock_guard hold(lock_);
                ++notices_;
            }
            noticed_.notify_one();
        };
    }
    // Runs one job to its end: each notice is finished until it installs.
    bool ShowAgain(HistoryJobs& jobs, const MonitorSettings& settings, const LineFraming& framing) {
        if (!jobs.StartShowAgain(settings, framing)) {
            return false;
        }
        for (;;) {
            {
                std::unique_lock hold(lock_);
                if (!noticed_.wait_for(hold, std::chrono::seconds(60),
                                       [this] { return notices_ > 0; })) {
                    return false;
                }
                --notices_;
            }
            if (const auto outcome = jobs.Finish()) {
                return outcome->installed;
            }
        }
    }

  private:
    std::mutex lock_;  // guards notices_
    std::condition_variable noticed_;
    int notices_ = 0;
};

class ShowAgainStreamTest : public ::testing::TestWithParam<Case> {};

// The worker publishes each block to the history and the view's lines, as
// the port worker does, giving the thread up between blocks so that Show
// Again's rendering and install land at many points of the stream, half-
// built units included (blocks end inside units). Slices of a few dozen
// bytes cut records and heads everywhere, and a history smaller than the
// stream makes the worker overtake the job's walks.
TEST_P(ShowAgainStreamTest, ViewEndsAsIfFedEveryByteOnce) {
    const Case& c = GetParam();
    const std::vector<Block> blocks = MakeBlocks(7, 1500);
    ReceiveHistory history(c.bound);
    Formatter live(c);
    NoRepaint repaints;
    BlockBus bus;
    const std::atomic<bool> echo{false};
    ReplayHandOff handOff(live.formatter, repaints, bus, echo);
    ASSERT_TRUE(bus.Join(history));
    ASSERT_TRUE(bus.Join(handOff));
    Window window;
    HistoryJobs jobs(history, handOff, window.Notify(), c.sliceBytes);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (const Block& block : blocks) {
            bus.Publish(ByteDirection::Received, block.bytes.data(), block.bytes.size(),
                        block.timeUs);
            std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });
    const MonitorSettings shown = SettingsOf(c);
    int shows = 0;
    bool installed = true;
    while (installed && (!done.load(std::memory_order_acquire) || shows < 20)) {
        installed = window.ShowAgain(jobs, shown, c.framing);
        ++shows;
    }
    worker.join();
    ASSERT_TRUE(installed) << "Show Again " << shows << " did not end";

    // Each Show Again replaced the lines with the same ones (they were
    // all the history held) or was installed where the rest followed.
    const Lines expected = FedWhole(c, blocks);
    EXPECT_EQ(live.CurrentLines(), expected) << shows << " Show Again while streaming";
    // With the worker idle, Show Again gives the same lines again (a
    // small history still holds more lines than are kept).
    ASSERT_TRUE(window.ShowAgain(jobs, shown, c.framing));
    EXPECT_EQ(live.CurrentLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ShowAgainStreamTest,
    ::testing::Values(
        Case{"Hex2ByteUnits", kFormatHex, 1, 7, 40, {}},
        Case{"Hex3ByteUnitsSilence", kFormatHex, 2, 5, 40, {false, 2, -1}},
        Case{"TextLinesAtCr", kFormatText, 0, 0, 40, {}},
        Case{"Dec4ByteUnitsByteBreak", kFormatDec, 3, 0, 40, {false, 0, 0x41}},
        Case{"HexInSmallSlices", kFormatHex, 1, 7, 40, {}, 1 << 20, 37},
        Case{"TextInSmallSlices", kFormatText, 0, 0, 40, {}, 1 << 20, 29},
        Case{"ByteBreakInSmallSlicesOvertaken", kFormatDec, 0, 0, 8, {false, 0, 0x41}, 6000, 23}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarnel
