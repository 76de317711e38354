#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "core/monitorview.h"
#include "core/receivehistory.h"
#include "serial/portlink.h"
#include "support/fakedriver.h"
#include "support/hangwatch.h"
#include "support/historycopy.h"
#include "support/openwatch.h"
#include "support/portlinktestaccess.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace zarnel {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;
using testing::OpenWatch;
using testing::PseudoTerminal;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Stands in for the monitor view and its lines on the byte path: keeps
// what the worker publishes.
class FakeView final : public MonitorView, public ByteTap {
  public:
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t) override {
        if (direction == ByteDirection::Received) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), data, data + length);
        }
    }
    void PortReopened(std::int64_t /*openedUs*/) override { ++breaks; }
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

// Counts the worker's notices that the line changed.
class CountingSink final : public LineStateSink {
  public:
    void LineStateChanged() override { ++changes; }
    std::atomic<int> changes{0};
};

// COM1 leads to a pseudo-terminal; the worker runs with a fake view.
class PortWorkerTest : public ::testing::Test {
  protected:
    // COM1 leads to a device link of the fixture's own, as a
    // /dev/serial/by-id name does, so that a device unplugged and plugged
    // in again is the same device under the name.
    PortWorkerTest() : app(messages), link(app, driver) { map.Plug("COM1", pty.slavePath()); }
    ~PortWorkerTest() override { link.Stop(); }

    void Start(bool withView = true) {
        if (withView) {
            app.view = &view;
            app.blocks.Join(view);
        }
        link.Start();
    }
    bool Opened() {
        return WaitFor([this] { return app.portOpen.load(); });
    }
    // A sender's side of the queue: the job goes behind those waiting.
    std::shared_ptr<SendJob> HandOver(const Bytes& bytes) {
        job = SendJob::Copy(bytes.data(), bytes.size());
        app.sendQueue.Submit(job);
        link.Wake();
        return job;
    }
    bool QueueIdle() { return app.sendQueue.Idle(); }
    // The job handed over last.
    std::shared_ptr<SendJob> job;
    // The window's side of a line request.
    void Ask(std::uint32_t requests) {
        app.line.Ask(requests);
        link.Wake();
    }
    // Waits until the driver saw as many calls as given, and compares. A
    // request followed by a break shows that nothing else came of it: the
    // worker serves them in order, so any call of its own comes first.
    bool CallsAre(const std::vector<std::string>& expected,
                  std::chrono::milliseconds timeout = 5s) {
        std::vector<std::string> seen;
        const bool done = WaitFor(
            [&] {
                for (std::string& call : driver.TakeCalls()) {
                    seen.push_back(std::move(call));
                }
                return seen.size() >= expected.size();
            },
            timeout);
        EXPECT_EQ(seen, expected);
        return done && seen == expected;
    }
    // Waits until the worker has taken a wake-up: it then is, or is about
    // to be, back in the wait it was woken from, having looked at what a
    // wake-up makes it look at.
    bool WorkerTookWake() {
        link.Wake();
        return WaitFor([this] { return !PortLinkTestAccess::WakePending(link); });
    }
    // Waits until the worker, holding a byte back for flow control, has
    // looked at the lines again and again.
    bool FlowHeldSeveralTimes() {
        const int before = driver.modemLineReads.load();
        return WaitFor([&] { return driver.modemLineReads.load() >= before + 3; });
    }
    // The device goes away and its name with it. Pseudo-terminal numbers
    // are reused at once, by other tests too, so the device link must not
    // keep leading to the old number.
    void Unplug() {
        map.Plug("COM1", "");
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

TEST_F(PortWorkerTest, TransmissionEmptiesTheQueueAndRepaintsTheCountersATurnNotAByte) {
    Start();
    ASSERT_TRUE(Opened());
    const Bytes data = Sequence(3000);
    HandOver(data);
    EXPECT_EQ(pty.Receive(data.size(), 10s), data);
    ASSERT_TRUE(WaitFor([&] { return QueueIdle(); }));
    EXPECT_EQ(job->state(), SendJob::State::Done);
    EXPECT_EQ(job->Written(), 3000);
    EXPECT_EQ(app.bytesWritten.load(), 3000u);
    // The status strip is asked for once a turn that wrote, and a turn
    // writes up to a block, not a byte.
    const auto rects = view.rects();
    ASSERT_FALSE(rects.empty());
    EXPECT_LT(rects.size(), data.size() / 16);
    EXPECT_EQ(rects.front(), (Rect{0, 0, 1000, 20}));
}

TEST_F(PortWorkerTest, RefusedByteIsOfferedAgain) {
    app.settings.useCts = 1;
    driver.modemLines = TIOCM_DSR;  // CTS low: the device is not ready
    Start();
    ASSERT_TRUE(Opened());
    const Bytes data = {0x41, 0x42, 0x43};
    HandOver(data);
    ASSERT_TRUE(FlowHeldSeveralTimes());
    EXPECT_EQ(app.bytesWritten.load(), 0u);
    EXPECT_EQ(job->state(), SendJob::State::Out);
    EXPECT_EQ(job->Written(), 0);
    EXPECT_FALSE(QueueIdle());

    driver.modemLines = TIOCM_DSR | TIOCM_CTS;
    EXPECT_EQ(pty.Receive(3, 5s), data);
    EXPECT_TRUE(WaitFor([&] { return QueueIdle(); }));
    EXPECT_EQ(app.bytesWritten.load(), 3u);
}

TEST_F(PortWorkerTest, CutOffLetsAtMostOneMoreByteOut) {
    app.settings.useCts = 1;
    driver.modemLines = TIOCM_DSR;
    Start();
    ASSERT_TRUE(Opened());
    const Bytes data = Sequence(1000);
    HandOver(data);
    ASSERT_TRUE(FlowHeldSeveralTimes());
    app.sendQueue.Cancel(job);
    link.Wake();
    driver.modemLines = TIOCM_DSR | TIOCM_CTS;
    ASSERT_TRUE(WaitFor([&] { return QueueIdle(); }));
    const std::uint64_t written = app.bytesWritten.load();
    EXPECT_LE(written, 1u);
    EXPECT_EQ(job->state(), SendJob::State::CutOff);
    EXPECT_EQ(static_cast<std::uint64_t>(job->Written()), written);
    // The far end gets what was counted, and nothing is left to come.
    EXPECT_EQ(pty.Receive(written, 5s).size(), written);
    EXPECT_TRUE(pty.Receive(1, 0ms).empty());
}

TEST_F(PortWorkerTest, ReconnectionRequestReopensWithTheNewSettings) {
    PseudoTerminal second;
    map.Map("COM2", second.slavePath());
    Start();
    ASSERT_TRUE(Opened());

    app.settings.portIndex = 1;
    app.RequestReconnect();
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
        map.Plug("COM1", "");
    } else {
        ASSERT_EQ(holder.Open(pty.slavePath()), 0);
    }
    Start();
    ASSERT_TRUE(WaitFor([&] { return app.StatusText() == c.status; })) << app.StatusText();
    EXPECT_FALSE(app.portOpen.load());
    EXPECT_GE(view.wholeRepaints.load(), 1);

    // The device appears, or the other program lets it go.
    map.Plug("COM1", pty.slavePath());
    holder.Close();
    if (c.missing) {
        ASSERT_TRUE(WaitFor([&] { return app.portOpen.load(); })) << app.StatusText();
    } else {
        // Taking a wake-up, the worker does what the end of a pause makes
        // it do; twice, so that the first look is surely over.
        ASSERT_TRUE(WorkerTookWake());
        ASSERT_TRUE(WorkerTookWake());
        EXPECT_FALSE(app.portOpen.load()) << "tried again without a request";
        app.RequestReconnect();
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
    map.Plug("COM1", "");
    Start();
    ASSERT_TRUE(WaitFor([&] { return !app.StatusText().empty(); }));
    app.RequestReconnect();
    link.Wake();
    const int before = view.wholeRepaints.load();
    EXPECT_TRUE(WaitFor([&] { return view.wholeRepaints.load() - before >= 2; }))
        << "each failed retry repaints";
    EXPECT_FALSE(app.portOpen.load());

    map.Plug("COM1", pty.slavePath());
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

    // Two retries (each repaints) are a pause apart, and the process spends
    // a small part of that time on the processor. A spinning worker fails
    // both; a loaded machine or a sanitizer only makes the time longer.
    const int repaintsBefore = view.wholeRepaints.load();
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return view.wholeRepaints.load() - repaintsBefore >= 2; }));
    const std::chrono::duration<double> wall = Clock::now() - wallBefore;
    EXPECT_GE(wall.count(), 0.9 * PortLink::kRetryPauseMs / 1000) << "retried without a pause";
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, wall.count() / 4) << "the worker spins";

    const int breaksBefore = view.breaks.load();
    PseudoTerminal back;
    map.Plug("COM1", back.slavePath());
    ASSERT_TRUE(Opened()) << app.StatusText();
    EXPECT_EQ(view.breaks.load(), breaksBefore + 1) << "a half unit outlived the device";
    back.Send({1, 2, 3});
    EXPECT_TRUE(WaitFor([&] { return app.bytesRead.load() == 503u; }))
        << app.bytesRead.load() << " " << app.StatusText();
}

// The device vanishes mid-pass and another appears under the name: the
// job out ends with its count and never goes on on the new device; the
// job waiting behind it stays and goes out whole on the new one.
TEST_F(PortWorkerTest, FarEndClosedDuringTransferEndsThePassWithItsCount) {
    Start();
    ASSERT_TRUE(Opened());
    // Nobody reads the far end: the pair's buffer fills and the worker waits.
    const Bytes data = Sequence(64 * 1024);
    const auto lost = HandOver(data);
    ASSERT_TRUE(WaitFor([&] { return lost->Written() > 1000; }));
    Bytes next = Sequence(5000);
    std::reverse(next.begin(), next.end());
    const auto waiting = HandOver(next);
    Unplug();
    ASSERT_TRUE(WaitFor([&] { return !app.portOpen.load(); }));
    ASSERT_TRUE(WaitFor([&] { return lost->Ended(); }));
    EXPECT_EQ(lost->state(), SendJob::State::Lost);
    EXPECT_FALSE(waiting->Ended());
    EXPECT_EQ(waiting->Written(), 0);
    const std::int32_t written = lost->Written();
    const std::uint64_t counted = app.bytesWritten.load();
    EXPECT_GT(written, 0);
    EXPECT_LE(static_cast<std::uint64_t>(written), counted);

    PseudoTerminal back;
    map.Plug("COM1", back.slavePath());
    ASSERT_TRUE(Opened());
    // Nothing of the lost pass goes out on the new device: the waiting job
    // arrives from its first byte, and only its bytes are counted.
    EXPECT_EQ(back.Receive(next.size(), 20s), next);
    EXPECT_TRUE(WaitFor([&] { return QueueIdle(); }));
    EXPECT_EQ(waiting->state(), SendJob::State::Done);
    EXPECT_EQ(app.bytesWritten.load(), counted + next.size());
    EXPECT_TRUE(back.Receive(1, 0ms).empty()) << "the pass went on on the new device";
}

// After a loss the port's name may lead elsewhere: its link removed (the
// name then falls back to the default device, here a stand-in for
// /dev/ttyS0) or pointed at another terminal. That device is never opened;
// the status says where the name leads now, and the chosen device is
// reopened once the name leads back to it.
struct MovedCase {
    std::string name;
    bool removed;  // else pointed at the other terminal
};

class MovedPortTest : public PortWorkerTest, public ::testing::WithParamInterface<MovedCase> {};

TEST_P(MovedPortTest, TheDeviceTheNameNowLeadsToIsNeverOpened) {
    TempDir defaults;
    PseudoTerminal other;
    ASSERT_EQ(::symlink(other.slavePath().c_str(), defaults.File("ttyS0").c_str()), 0);
    PortLinkTestAccess::SetDefaultDevices(link, defaults.File("ttyS"));
    OpenWatch watch(other.slavePath());
    Start();
    ASSERT_TRUE(Opened());
    const std::string chosen = map.Plug("COM1", pty.slavePath());

    Unplug();
    std::string leadsTo;
    if (GetParam().removed) {
        ASSERT_EQ(::unlink((map.folder() + "/COM1").c_str()), 0);
        leadsTo = defaults.File("ttyS0");
    } else {
        map.Map("COM1", other.slavePath());
        leadsTo = other.slavePath();
    }
    const std::string status = "COM1 now leads to " + leadsTo + ": choose Port Settings to use it";
    ASSERT_TRUE(WaitFor([&] { return app.StatusText() == status; })) << app.StatusText();
    // A few more retries look at the name again, and open nothing.
    const int before = view.wholeRepaints.load();
    ASSERT_TRUE(WaitFor([&] { return view.wholeRepaints.load() >= before + 3; }));
    EXPECT_EQ(app.StatusText(), status);
    EXPECT_FALSE(app.portOpen.load());
    EXPECT_FALSE(watch.Opened()) << "opened the device the name leads to now";

    // The name leads back to the chosen device, which is back too.
    PseudoTerminal back;
    map.Plug("COM1", back.slavePath());
    ASSERT_TRUE(Opened()) << app.StatusText();
    back.Send({9});
    EXPECT_TRUE(WaitFor([&] { return view.bytes() == Bytes{9}; }));
    EXPECT_FALSE(watch.Opened());
    EXPECT_EQ(map.Plug("COM1", back.slavePath()), chosen);
}

INSTANTIATE_TEST_SUITE_P(Moves, MovedPortTest,
                         ::testing::Values(MovedCase{"LinkRemoved", true},
                                           MovedCase{"LinkPointedElsewhere", false}),
                         [](const auto& info) { return info.param.name; });

// A choice of the user takes the device the name leads to now.
TEST_F(PortWorkerTest, AReconnectionRequestTakesTheDeviceTheNameLeadsToNow) {
    Start();
    ASSERT_TRUE(Opened());
    Unplug();
    PseudoTerminal other;
    map.Map("COM1", other.slavePath());
    ASSERT_TRUE(WaitFor([&] { return app.StatusText().starts_with("COM1 now leads to"); }))
        << app.StatusText();
    app.RequestReconnect();
    link.Wake();
    ASSERT_TRUE(Opened()) << app.StatusText();
    other.Send({5});
    EXPECT_TRUE(WaitFor([&] { return view.bytes() == Bytes{5}; }));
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
    ASSERT_TRUE(WorkerTookWake());  // back in its pause or its read wait
    const auto start = Clock::now();
    link.Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // A worker left to wait out its pause takes the whole of it; a woken
    // one is done long before, with room for a loaded machine.
    EXPECT_LT(took.count(), PortLink::kRetryPauseMs * 4 / 5)
        << "the worker waited out its pause or time-out";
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
    testing::CopyOf(history).ForEach([&](const HistoryBlock& b) {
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
    app.blocks.Join(history);
    const std::int64_t start = NowUs();
    Start();
    ASSERT_TRUE(Opened());
    const Bytes received = Sequence(20000);
    pty.Send(received);
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() == received.size(); }));
    const Bytes out = Sequence(300);
    HandOver(out);
    ASSERT_TRUE(WaitFor([&] { return QueueIdle(); }));
    EXPECT_EQ(pty.Receive(out.size(), 5s), out);
    link.Stop();
    app.blocks.Leave(history);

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
    app.blocks.Join(history);
    const std::int64_t start = NowUs();
    Start();
    ASSERT_TRUE(Opened());
    // Nobody reads the far end: the pass stalls part way, then the device goes.
    const Bytes data = Sequence(64 * 1024);
    HandOver(data);
    ASSERT_TRUE(WaitFor([&] { return job->Written() > 1000; }));
    Unplug();
    ASSERT_TRUE(WaitFor([&] { return !app.portOpen.load(); }));
    ASSERT_TRUE(WaitFor([&] { return QueueIdle(); }));
    ASSERT_EQ(job->state(), SendJob::State::Lost);
    const std::int32_t written = job->Written();
    link.Stop();
    app.blocks.Leave(history);

    bool inOrder = false;
    int blocks = 0;
    const Bytes kept = KeptOneWay(history, ByteDirection::Sent, start, NowUs(), inOrder, blocks);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(kept, Bytes(data.begin(), data.begin() + written));
}

// Each input line raised and dropped reaches the published state, and the
// window is told once per change, never while nothing changes.
TEST_F(PortWorkerTest, EachInputLineIsPublishedOncePerChange) {
    CountingSink sink;
    app.line.sink = &sink;
    driver.modemLines = 0;
    Start();
    ASSERT_TRUE(Opened());
    ASSERT_TRUE(WaitFor([&] { return app.line.Lines() == LineState::kReported; }));
    const struct {
        int tiocm;
        std::uint32_t shown;
    } lines[] = {
        {TIOCM_CTS, LineState::kCts},
        {TIOCM_DSR, LineState::kDsr},
        {TIOCM_CD, LineState::kDcd},
        {TIOCM_RI, LineState::kRi},
    };
    for (const auto& line : lines) {
        for (const bool raised : {true, false}) {
            const int changesBefore = sink.changes.load();
            driver.modemLines = raised ? line.tiocm : 0;
            const std::uint32_t expected = LineState::kReported | (raised ? line.shown : 0u);
            ASSERT_TRUE(WaitFor([&] { return app.line.Lines() == expected; })) << line.tiocm;
            // Several more readings of the same lines tell the window nothing.
            const int readsBefore = driver.modemLineReads.load();
            ASSERT_TRUE(WaitFor([&] { return driver.modemLineReads.load() >= readsBefore + 3; }));
            EXPECT_EQ(sink.changes.load(), changesBefore + 1) << line.tiocm << " " << raised;
        }
    }
    link.Stop();
    app.line.sink = nullptr;
}

// A device without modem lines or counters (a pseudo-terminal): the panes
// show nothing known, no error is reported, and the worker does not ask
// again while the port stays open.
TEST_F(PortWorkerTest, DeviceRefusingTheLineQueriesIsLeftAloneWithoutAnError) {
    CountingSink sink;
    app.line.sink = &sink;
    driver.refuseModemLines = true;
    Start();
    ASSERT_TRUE(Opened());
    const int callsAtOpen = driver.modemLineCalls.load();
    static_cast<void>(driver.TakeCalls());
    // A request served proves the worker took turns since the open.
    Ask(LineState::kSendBreak);
    ASSERT_TRUE(CallsAre({"break+", "break-"}));
    Ask(LineState::kSendBreak);
    ASSERT_TRUE(CallsAre({"break+", "break-"}));
    EXPECT_EQ(driver.modemLineCalls.load(), callsAtOpen) << "asked again after the refusal";
    EXPECT_EQ(app.line.Lines(), 0u);
    EXPECT_FALSE(app.line.ErrorsCounted());
    EXPECT_EQ(sink.changes.load(), 0);
    EXPECT_EQ(app.StatusText(), "");
    link.Stop();
    app.line.sink = nullptr;
}

struct OutputLineCase {
    std::string name;
    std::int32_t dtrControlIndex;
    std::int32_t rtsControlIndex;
    std::uint32_t request;
    std::vector<std::string> calls;
};

class OutputLineTest : public PortWorkerTest,
                       public ::testing::WithParamInterface<OutputLineCase> {};

// The window writes the mode and asks; the worker sets the line at the
// level the mode now gives, pulses it and puts it back, and leaves lines
// that a handshake or the toggle mode drives alone.
TEST_P(OutputLineTest, WorkerCarriesOutTheRequest) {
    const OutputLineCase& c = GetParam();
    Start();
    ASSERT_TRUE(Opened());
    static_cast<void>(driver.TakeCalls());
    app.settings.dtrControlIndex = c.dtrControlIndex;
    app.settings.rtsControlIndex = c.rtsControlIndex;
    Ask(c.request);
    EXPECT_TRUE(CallsAre(c.calls));
    // A break afterwards marks the end of what the request did.
    Ask(LineState::kSendBreak);
    EXPECT_TRUE(CallsAre({"break+", "break-"}));
    EXPECT_TRUE(app.portOpen.load());
    EXPECT_EQ(view.breaks.load(), 1) << "the port was reopened";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OutputLineTest,
    ::testing::Values(
        OutputLineCase{"DtrTickedOn", 1, 0, LineState::kApplyDtr, {"DTR+"}},
        OutputLineCase{"DtrTickedOff", 0, 0, LineState::kApplyDtr, {"DTR-"}},
        OutputLineCase{"DtrHandshakeLeftAlone", 2, 0, LineState::kApplyDtr, {}},
        OutputLineCase{"RtsTickedOn", 0, 1, LineState::kApplyRts, {"RTS+"}},
        OutputLineCase{"RtsTickedOff", 0, 0, LineState::kApplyRts, {"RTS-"}},
        OutputLineCase{"RtsHandshakeLeftAlone", 0, 2, LineState::kApplyRts, {}},
        OutputLineCase{"RtsToggleLeftAlone", 0, 3, LineState::kApplyRts, {}},
        OutputLineCase{"PulseDtrFromHigh", 1, 0, LineState::kPulseDtr, {"DTR-", "DTR+"}},
        OutputLineCase{"PulseDtrFromLow", 0, 0, LineState::kPulseDtr, {"DTR+", "DTR-"}},
        OutputLineCase{"PulseRtsFromHigh", 0, 1, LineState::kPulseRts, {"RTS-", "RTS+"}},
        OutputLineCase{"PulseRtsInHandshake", 0, 2, LineState::kPulseRts, {}}),
    [](const auto& info) { return info.param.name; });

// Requests the device refuses come back to the window with the system's
// error and the output levels the line really has: those of the open,
// then of each change it took. The port stays open.
TEST_F(PortWorkerTest, RefusedRequestsAreReportedWithTheLevelsInEffect) {
    CountingSink sink;
    app.line.sink = &sink;
    app.settings.dtrControlIndex = 1;  // the open raises DTR
    Start();
    ASSERT_TRUE(Opened());
    static_cast<void>(driver.TakeCalls());
    app.settings.rtsControlIndex = 1;
    Ask(LineState::kApplyRts);  // taken: RTS is up now
    ASSERT_TRUE(CallsAre({"RTS+"}));
    LineState::Refusal refusal;
    EXPECT_FALSE(app.line.TakeRefusal(refusal));

    driver.refuseOutputLines = EIO;
    app.settings.dtrControlIndex = 0;
    app.settings.rtsControlIndex = 0;
    Ask(LineState::kApplyDtr | LineState::kApplyRts | LineState::kPulseDtr);
    ASSERT_TRUE(WaitFor([&] { return app.line.TakeRefusal(refusal); }));
    EXPECT_EQ(refusal.requests, LineState::kApplyDtr | LineState::kApplyRts | LineState::kPulseDtr);
    EXPECT_EQ(refusal.error, EIO);
    EXPECT_EQ(refusal.levels, LineState::kDtrOn | LineState::kRtsOn);
    EXPECT_GE(sink.changes.load(), 1);
    EXPECT_FALSE(app.line.TakeRefusal(refusal)) << "taken once";
    EXPECT_TRUE(app.portOpen.load());
    EXPECT_EQ(view.breaks.load(), 1) << "the port was reopened";
    link.Stop();
    app.line.sink = nullptr;
}

// Send Break during a transfer: what was accepted before it has left the
// port when the break starts, nothing is written until it ends, and the
// transfer then goes on whole and in order.
TEST_F(PortWorkerTest, BreakFallsBetweenTwoBytesOfATransfer) {
    std::atomic<std::uint64_t> writtenAtStart{0};
    std::atomic<std::uint64_t> writtenAtEnd{0};
    std::atomic<std::size_t> leftAtStart{0};
    driver.onBreak = [&](bool on) {
        // On the worker's thread, inside the break's own driver calls.
        (on ? writtenAtStart : writtenAtEnd) = app.bytesWritten.load();
        if (on) {
            leftAtStart = PortLinkTestAccess::Port(link).PendingOutput();
        }
    };
    Start();
    ASSERT_TRUE(Opened());
    // Nobody reads the far end at first: the pair's buffer fills, the port
    // holds accepted bytes it cannot hand on, and the transfer is still
    // going when the break is asked for.
    const Bytes data = Sequence(64 * 1024);
    HandOver(data);
    ASSERT_TRUE(WaitFor([&] {
        const std::uint64_t before = app.bytesWritten.load();
        std::this_thread::sleep_for(100ms);
        return before > 0 && app.bytesWritten.load() == before;
    }));
    static_cast<void>(driver.TakeCalls());
    const int looksBefore = driver.outputLooks.load();
    Ask(LineState::kSendBreak);
    // The break waits for the output to leave; the far end now reads it.
    ASSERT_TRUE(WaitFor([&] { return driver.outputLooks.load() > looksBefore; }));
    const Bytes received = pty.Receive(data.size(), 20s);
    ASSERT_TRUE(CallsAre({"break+", "break-"}));
    EXPECT_EQ(received, data);
    EXPECT_EQ(leftAtStart.load(), 0u) << "accepted bytes followed the break";
    EXPECT_GT(writtenAtStart.load(), 0u);
    EXPECT_LT(writtenAtStart.load(), data.size()) << "the break came after the transfer";
    EXPECT_EQ(writtenAtEnd.load(), writtenAtStart.load()) << "bytes were written in the break";
    EXPECT_TRUE(WaitFor([&] { return QueueIdle(); }));
}

// The line that never takes the output (flow control holds it, nothing
// listens): a break sends what it can after the drain's bound, throwing
// the rest away and saying so; the worker stays open and reading.
TEST_F(PortWorkerTest, BreakEndsWhenTheOutputNeverLeaves) {
    driver.stuckOutput = 4096;
    Start();
    ASSERT_TRUE(Opened());
    static_cast<void>(driver.TakeCalls());
    Ask(LineState::kSendBreak);
    ASSERT_TRUE(CallsAre({"flush", "break+", "break-"}, 10s));
    EXPECT_TRUE(WaitFor([&] {
        return app.PortNotice() == "Output flushed: the line did not take it within 2 s";
    })) << app.PortNotice();
    pty.Send({1, 2, 3});
    EXPECT_TRUE(WaitFor([&] { return view.bytes() == Bytes{1, 2, 3}; }));
    EXPECT_TRUE(app.portOpen.load());
}

// A stop while a break waits for output that never leaves ends, and so
// does the close after it, which throws that output away instead of
// leaving close() to wait for the line.
TEST_F(PortWorkerTest, StopAndCloseEndWhileTheOutputNeverLeaves) {
    driver.stuckOutput = 4096;
    Start();
    ASSERT_TRUE(Opened());
    static_cast<void>(driver.TakeCalls());
    const int looksBefore = driver.outputLooks.load();
    Ask(LineState::kSendBreak);
    ASSERT_TRUE(WaitFor([&] { return driver.outputLooks.load() > looksBefore + 2; }));
    {
        const testing::HangWatch watch("Stop and ClosePort", 10s);
        link.Stop();
        link.ClosePort();
    }
    EXPECT_FALSE(PortLinkTestAccess::Port(link).IsOpen());
    const std::vector<std::string> calls = driver.TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush"), 1) << "the output was kept";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "break+"), 0);
}

struct LongStateCase {
    std::string name;
    std::uint32_t request;
    std::string begins;
    std::string ends;
};

class LongLineStateTest : public PortWorkerTest,
                          public ::testing::WithParamInterface<LongStateCase> {};

// While a pulse or a break lasts, the worker reads and carries out other
// requests; a stop does not wait for its end but puts the line back.
TEST_P(LongLineStateTest, WorkerGoesOnUntilItEnds) {
    const LongStateCase& c = GetParam();
    PortLinkTestAccess::SetLineTimes(link, 600000, 600000);
    app.settings.dtrControlIndex = 1;
    Start();
    ASSERT_TRUE(Opened());
    static_cast<void>(driver.TakeCalls());
    Ask(c.request);
    ASSERT_TRUE(CallsAre({c.begins}));
    const Bytes sent = Sequence(300);
    pty.Send(sent);
    EXPECT_TRUE(WaitFor([&] { return view.bytes() == sent; }, 10s)) << view.bytes().size();
    app.settings.rtsControlIndex = 1;
    Ask(LineState::kApplyRts);
    EXPECT_TRUE(CallsAre({"RTS+"}));
    {
        const testing::HangWatch watch("Stop", 10s);
        link.Stop();
    }
    EXPECT_EQ(driver.TakeCalls(), std::vector<std::string>{c.ends});
}

INSTANTIATE_TEST_SUITE_P(
    States, LongLineStateTest,
    ::testing::Values(LongStateCase{"PulseDtr", LineState::kPulseDtr, "DTR-", "DTR+"},
                      LongStateCase{"SendBreak", LineState::kSendBreak, "break+", "break-"}),
    [](const auto& info) { return info.param.name; });

// The driver's counters count from its start; the window is shown what
// came since the open, and nothing again after Clear.
TEST_F(PortWorkerTest, ErrorCountsSinceTheOpenAndResetByClear) {
    driver.countsErrors = true;
    driver.SetErrorCounts({7, 0, 0, 0, 1});  // from before the open
    Start();
    ASSERT_TRUE(Opened());
    ASSERT_TRUE(WaitFor([&] { return app.line.ErrorsCounted(); }));
    EXPECT_EQ(app.line.Errors(), LineErrorCounts{});

    driver.SetErrorCounts({9, 3, 1, 4, 2});
    const LineErrorCounts expected{2, 3, 1, 4, 1};
    ASSERT_TRUE(WaitFor([&] { return app.line.Errors() == expected; }));
    EXPECT_EQ(app.line.Errors().Total(), 11u);

    Ask(LineState::kResetErrors);
    ASSERT_TRUE(WaitFor([&] { return app.line.Errors() == LineErrorCounts{}; }));
    driver.SetErrorCounts({9, 3, 1, 4, 3});
    ASSERT_TRUE(WaitFor([&] { return app.line.Errors() == LineErrorCounts{0, 0, 0, 0, 1}; }));
}

}  // namespace
}  // namespace zarnel
