#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "core/monitorview.h"
#include "core/receivehistory.h"
#include "serial/portlink.h"
#include "support/fakedriver.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"

namespace zarnel {
namespace {

using namespace std::chrono_literals;
using testing::PseudoTerminal;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Stands in for the monitor view: keeps what the worker hands it.
class FakeView final : public MonitorView {
  public:
    void AddByte(std::uint8_t byte) override {
        std::lock_guard lock(mutex_);
        bytes_.push_back(byte);
    }
    void BreakUnit() override { ++breaks; }
    void RequestRepaint() override { ++wholeRepaints; }
    void RequestRepaint(const Rect& rect) override {
        std::lock_guard lock(mutex_);
        rects_.push_back(rect);
    }
    Bytes bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<Rect> rects() {
        std::lock_guard lock(mutex_);
        return rects_;
    }
    std::atomic<int> wholeRepaints{0};
    std::atomic<int> breaks{0};

  private:
    std::mutex mutex_;
    Bytes bytes_;
    std::vector<Rect> rects_;
};

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Bytes Sequence(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return bytes;
}

// COM1 leads to a pseudo-terminal; the worker runs with a fake view.
class PortWorkerTest : public ::testing::Test {
  protected:
    PortWorkerTest() : app(messages), link(app, driver) { map.Map("COM1", pty.slavePath()); }
    ~PortWorkerTest() override { link.Stop(); }

    void Start(bool withView = true) {
        if (withView) {
            app.view = &view;
        }
        link.Start();
    }
    bool Opened() {
        return WaitFor([this] { return app.portOpen.load(); });
    }
    // The Send dialog's side of the hand-off.
    void HandOver(const Bytes& bytes) {
        app.sendSlot.Prepare(static_cast<std::int32_t>(bytes.size()));
        app.sendSlot.Lend(bytes.data());
        link.Wake();
    }
    bool SlotEmpty() { return !app.sendSlot.IsLent(); }
    // The device goes away and its name with it. Pseudo-terminal numbers
    // are reused at once, by other tests too, so the map must not keep
    // leading to the old number.
    void Unplug() {
        map.Map("COM1", "/nonexistent/ttyUSB0");
        pty.Close();
    }

    testing::PortMap map;
    PseudoTerminal pty;
    testing::RecordingMessageBox messages;
    CZarnelApp app;
    testing::FakeDriver driver;
    FakeView view;
    PortLink link;
};

TEST_F(PortWorkerTest, ReceivedBytesReachTheViewInOrderAndAreCounted) {
    Start();
    ASSERT_TRUE(Opened()) << app.StatusText();
    const Bytes sent = Sequence(20000);
    pty.Send(sent);
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() == sent.size(); }));
    EXPECT_EQ(view.bytes(), sent);
    EXPECT_EQ(app.bytesRead.load(), 20000u);
}

TEST_F(PortWorkerTest, BytesWithoutAViewAreCountedAndDropped) {
    Start(false);
    ASSERT_TRUE(Opened());
    pty.Send(Sequence(100));
    EXPECT_TRUE(WaitFor([&] { return app.bytesRead.load() == 100u; }));
}

TEST_F(PortWorkerTest, TransmissionOfNBytesTakesNTurnsAndEmptiesTheSlot) {
    Start();
    ASSERT_TRUE(Opened());
    const Bytes data = Sequence(3000);
    HandOver(data);
    EXPECT_EQ(pty.Receive(data.size(), 10s), data);
    ASSERT_TRUE(WaitFor([&] { return SlotEmpty(); }));
    EXPECT_EQ(app.sendSlot.Position(), 0);
    EXPECT_EQ(app.bytesWritten.load(), 3000u);
    // One status-strip repaint for every byte written, one byte a turn.
    const auto rects = view.rects();
    EXPECT_EQ(rects.size(), data.size());
    EXPECT_EQ(rects.front(), (Rect{0, 0, 1000, 20}));
}

TEST_F(PortWorkerTest, RefusedByteIsOfferedAgain) {
    app.settings.useCts = 1;
    driver.modemLines = TIOCM_DSR;  // CTS low: the device is not ready
    Start();
    ASSERT_TRUE(Opened());
    const Bytes data = {0x41, 0x42, 0x43};
    HandOver(data);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(app.bytesWritten.load(), 0u);
    EXPECT_EQ(app.sendSlot.Position(), 0);
    EXPECT_FALSE(SlotEmpty());

    driver.modemLines = TIOCM_DSR | TIOCM_CTS;
    EXPECT_EQ(pty.Receive(3, 5s), data);
    EXPECT_TRUE(WaitFor([&] { return SlotEmpty(); }));
    EXPECT_EQ(app.bytesWritten.load(), 3u);
}

TEST_F(PortWorkerTest, CutOffLetsAtMostOneMoreByteOut) {
    app.settings.useCts = 1;
    driver.modemLines = TIOCM_DSR;
    Start();
    ASSERT_TRUE(Opened());
    const Bytes data = Sequence(1000);
    HandOver(data);
    std::this_thread::sleep_for(300ms);
    app.sendSlot.CutOff();
    driver.modemLines = TIOCM_DSR | TIOCM_CTS;
    ASSERT_TRUE(WaitFor([&] { return SlotEmpty(); }));
    EXPECT_LE(pty.Receive(2, 500ms).size(), 1u);
    EXPECT_LE(app.bytesWritten.load(), 1u);
    EXPECT_EQ(app.sendSlot.Position(), 0);
}

TEST_F(PortWorkerTest, ReconnectionRequestReopensWithTheNewSettings) {
    PseudoTerminal second;
    map.Map("COM2", second.slavePath());
    Start();
    ASSERT_TRUE(Opened());

    app.settings.portIndex = 1;
    app.reconnectRequested.store(true, std::memory_order_release);
    link.Wake();
    ASSERT_TRUE(WaitFor([&] { return !app.reconnectRequested.load() && app.portOpen.load(); }));
    second.Send({0x21, 0x22});
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() == 2; })) << app.StatusText();
    EXPECT_EQ(view.bytes(), (Bytes{0x21, 0x22}));

    // The first port was released.
    WakeSignal wake;
    SerialPort probe(driver, wake);
    EXPECT_EQ(probe.Open(pty.slavePath()), 0);
}

// A device that is not there yet is looked for every pause on its own; a
// port that refuses (here: another program holds it) waits for the user.
struct FailureCase {
    std::string name;
    bool missing;  // else busy
    std::string status;
};

class FailingPortTest : public PortWorkerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingPortTest, IsTriedAgainOnItsOwnOnlyWhileTheDeviceIsMissing) {
    const FailureCase& c = GetParam();
    WakeSignal wake;
    SerialPort holder(driver, wake);
    if (c.missing) {
        map.Map("COM1", "/nonexistent/ttyUSB0");
    } else {
        ASSERT_EQ(holder.Open(pty.slavePath()), 0);
    }
    Start();
    ASSERT_TRUE(WaitFor([&] { return app.StatusText() == c.status; })) << app.StatusText();
    EXPECT_FALSE(app.portOpen.load());
    EXPECT_GE(view.wholeRepaints.load(), 1);

    // The device appears, or the other program lets it go.
    map.Map("COM1", pty.slavePath());
    holder.Close();
    if (c.missing) {
        ASSERT_TRUE(WaitFor([&] { return app.portOpen.load(); }, 2s)) << app.StatusText();
    } else {
        std::this_thread::sleep_for(1200ms);
        EXPECT_FALSE(app.portOpen.load()) << "tried again without a request";
        app.reconnectRequested.store(true, std::memory_order_release);
        link.Wake();
        ASSERT_TRUE(Opened()) << app.StatusText();
    }
    pty.Send({7});
    EXPECT_TRUE(WaitFor([&] { return view.bytes() == Bytes{7}; }));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingPortTest,
    ::testing::Values(FailureCase{"Missing", true, "Open Port FAILED !No such file or directory"},
                      FailureCase{"Busy", false,
                                  "Open Port FAILED !Resource temporarily unavailable"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PortWorkerTest, AfterARequestAFailingPortIsRetriedUntilItOpens) {
    map.Map("COM1", "/nonexistent/ttyUSB0");
    Start();
    ASSERT_TRUE(WaitFor([&] { return !app.StatusText().empty(); }));
    app.reconnectRequested.store(true, std::memory_order_release);
    link.Wake();
    const int before = view.wholeRepaints.load();
    std::this_thread::sleep_for(1300ms);
    EXPECT_GE(view.wholeRepaints.load() - before, 2) << "each failed retry repaints";
    EXPECT_FALSE(app.portOpen.load());

    map.Map("COM1", pty.slavePath());
    ASSERT_TRUE(Opened());
    EXPECT_TRUE(WaitFor([&] { return !app.reconnectRequested.load(); }))
        << "the request is cleared by the next outer turn";
}

// The device vanishes, then comes back under the same name.
TEST_F(PortWorkerTest, FarEndClosedDuringReceiveIsRetriedWithoutBusyLoop) {
    Start();
    ASSERT_TRUE(Opened());
    pty.Send(Sequence(500));
    ASSERT_TRUE(WaitFor([&] { return app.bytesRead.load() == 500u; }));
    Unplug();
    ASSERT_TRUE(WaitFor([&] { return !app.portOpen.load(); }));
    ASSERT_TRUE(WaitFor([&] {
        return app.StatusText() == "Open Port FAILED !No such file or directory";
    })) << app.StatusText();

    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(2s);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.1) << "the worker spins";

    const int breaksBefore = view.breaks.load();
    PseudoTerminal back;
    map.Map("COM1", back.slavePath());
    ASSERT_TRUE(Opened()) << app.StatusText();
    EXPECT_EQ(view.breaks.load(), breaksBefore + 1) << "a half unit outlived the device";
    back.Send({1, 2, 3});
    EXPECT_TRUE(WaitFor([&] { return app.bytesRead.load() == 503u; }))
        << app.bytesRead.load() << " " << app.StatusText();
}

// The device vanishes mid-pass and another appears under the name: the
// pass ends with its count and never goes on on the new device.
TEST_F(PortWorkerTest, FarEndClosedDuringTransferEndsThePassWithItsCount) {
    Start();
    ASSERT_TRUE(Opened());
    // Nobody reads the far end: the pair's buffer fills and the worker waits.
    const Bytes data = Sequence(64 * 1024);
    HandOver(data);
    ASSERT_TRUE(WaitFor([&] { return app.sendSlot.Position() > 1000; }));
    std::this_thread::sleep_for(300ms);
    const std::int32_t position = app.sendSlot.Position();
    Unplug();
    ASSERT_TRUE(WaitFor([&] { return !app.portOpen.load(); }));
    EXPECT_TRUE(SlotEmpty());
    EXPECT_EQ(app.sendSlot.Position(), 0);
    const std::int32_t written = app.sendSlot.TakeLostCount();
    EXPECT_GT(written, 0);
    EXPECT_LE(written, position);

    PseudoTerminal back;
    map.Map("COM1", back.slavePath());
    ASSERT_TRUE(Opened());
    EXPECT_TRUE(back.Receive(1, 500ms).empty()) << "the pass went on on the new device";

    // The next pass starts from its beginning.
    HandOver(data);
    EXPECT_EQ(back.Receive(data.size(), 20s), data);
    EXPECT_TRUE(WaitFor([&] { return SlotEmpty(); }));
}

struct StopCase {
    std::string name;
    bool portAvailable;
};

class StopTest : public PortWorkerTest, public ::testing::WithParamInterface<StopCase> {};

// Stopping wakes the worker out of its pause or its read wait instead of
// letting it run out.
TEST_P(StopTest, StopsPromptly) {
    if (!GetParam().portAvailable) {
        map.Map("COM1", "/nonexistent/ttyUSB0");
    }
    Start();
    ASSERT_TRUE(WaitFor([&] { return app.portOpen.load() || !app.StatusText().empty(); }));
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    link.Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took.count(), 150) << "the worker waited out its pause or time-out";
    EXPECT_FALSE(app.running.load());
}

INSTANTIATE_TEST_SUITE_P(States, StopTest,
                         ::testing::Values(StopCase{"WhileWaitingForThePort", false},
                                           StopCase{"WhileReading", true}),
                         [](const auto& info) { return info.param.name; });

// --- The receive history on the worker's side ---

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct StopFirst {
    PortLink& link;
    ~StopFirst() { link.Stop(); }
};

// What the history holds one way, joined, and whether the times of those
// blocks lie in [from, to] in order.
Bytes KeptOneWay(const ReceiveHistory& history, ByteDirection way, std::int64_t from,
                 std::int64_t to, bool& timesInOrder, int& blocks) {
    Bytes joined;
    std::int64_t previous = from;
    timesInOrder = true;
    blocks = 0;
    history.Snapshot().ForEach([&](const HistoryBlock& b) {
        if (b.direction != way) {
            return;
        }
        timesInOrder = timesInOrder && b.timeUs >= previous && b.timeUs <= to;
        previous = b.timeUs;
        ++blocks;
        joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
    });
    return joined;
}

TEST_F(PortWorkerTest, HistoryKeepsReceivedBlocksAndEachFinishedPassAsOneSentBlock) {
    ReceiveHistory history;
    const StopFirst stopFirst{link};  // the worker ends before the history goes
    app.historyTap = &history;
    const std::int64_t start = NowUs();
    Start();
    ASSERT_TRUE(Opened());
    const Bytes received = Sequence(20000);
    pty.Send(received);
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() == received.size(); }));
    const Bytes out = Sequence(300);
    HandOver(out);
    ASSERT_TRUE(WaitFor([&] { return SlotEmpty(); }));
    EXPECT_EQ(pty.Receive(out.size(), 5s), out);
    link.Stop();
    app.historyTap = nullptr;

    bool inOrder = false;
    int blocks = 0;
    EXPECT_EQ(KeptOneWay(history, ByteDirection::Received, start, NowUs(), inOrder, blocks),
              received);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(KeptOneWay(history, ByteDirection::Sent, start, NowUs(), inOrder, blocks), out);
    EXPECT_EQ(blocks, 1);
}

TEST_F(PortWorkerTest, HistoryKeepsWhatALostPassWrote) {
    ReceiveHistory history;
    const StopFirst stopFirst{link};  // the worker ends before the history goes
    app.historyTap = &history;
    const std::int64_t start = NowUs();
    Start();
    ASSERT_TRUE(Opened());
    // Nobody reads the far end: the pass stalls part way, then the device goes.
    const Bytes data = Sequence(64 * 1024);
    HandOver(data);
    ASSERT_TRUE(WaitFor([&] { return app.sendSlot.Position() > 1000; }));
    std::this_thread::sleep_for(200ms);
    Unplug();
    ASSERT_TRUE(WaitFor([&] { return !app.portOpen.load(); }));
    ASSERT_TRUE(SlotEmpty());
    const std::int32_t written = app.sendSlot.TakeLostCount();
    link.Stop();
    app.historyTap = nullptr;

    bool inOrder = false;
    int blocks = 0;
    const Bytes kept = KeptOneWay(history, ByteDirection::Sent, start, NowUs(), inOrder, blocks);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(kept, Bytes(data.begin(), data.begin() + written));
}

}  // namespace
}  // namespace zarnel
