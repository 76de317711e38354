// Ports on other machines, against a real ser2net on the loopback address
// whose device is a pseudo-terminal the test holds.
#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/monitorview.h"
#include "serial/portlink.h"
#include "serial/porttables.h"
#include "serial/remoteport.h"
#include "support/comportresponder.h"
#include "support/loopbackpeer.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/ser2netserver.h"
#include "support/waitfor.h"

namespace zarnel {
namespace {

using namespace std::chrono_literals;

// A port through a server takes longer to come and go than a local one.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = 10s) {
    return testing::WaitFor(condition, timeout);
}
using testing::ComPortResponder;
using testing::LoopbackPeer;
using testing::PseudoTerminal;
using testing::Ser2netServer;
using Bytes = std::vector<std::uint8_t>;

Bytes Sequence(std::size_t count, int seed = 5) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(seed));
    }
    return bytes;
}

// The view's side of the byte path: what was received, and where the
// worker broke the line at a (re)open.
class Receiver final : public MonitorView, public ByteTap {
  public:
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t) override {
        if (direction == ByteDirection::Received) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), data, data + length);
        }
    }
    void PortReopened(std::int64_t /*openedUs*/) override {
        std::lock_guard lock(mutex_);
        reopenedAt_.push_back(bytes_.size());
    }
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
    Bytes bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::vector<std::size_t> reopenedAt() {
        std::lock_guard lock(mutex_);
        return reopenedAt_;
    }

  private:
    std::mutex mutex_;
    Bytes bytes_;
    std::vector<std::size_t> reopenedAt_;
};

// COM1 leads to a ser2net serving the test's pseudo-terminal.
class RemotePortTest : public ::testing::TestWithParam<bool> {
  protected:
    RemotePortTest() : app(messages), link(app) {}
    ~RemotePortTest() override { link.Stop(); }

    void SetUp() override {
        if (!RemotePortsBuiltIn()) {
            GTEST_SKIP() << "this build has no libgensio";
        }
        if (!Ser2netServer::Installed()) {
            GTEST_SKIP() << "ser2net is not installed";
        }
    }

    void StartServer(bool rfc2217) {
        server = std::make_unique<Ser2netServer>(pty.slavePath(), rfc2217);
        ASSERT_TRUE(server->Start());
        map.Map("COM1", server->Address());
    }
    void StartWorker() {
        app.view = &view;
        app.blocks.Join(view);
        link.Start();
    }
    bool Opened() {
        return WaitFor([this] { return app.portOpen.load(); });
    }
    bool StatusIs(const std::string& text) {
        return WaitFor([&] { return app.StatusText() == text; });
    }
    std::size_t Reopens() { return view.reopenedAt().size(); }
    // Reopens with the settings as they are now, as Port Settings' OK does.
    bool Reconnected() {
        const std::size_t before = Reopens();
        app.PublishPortSettings();
        app.reconnectRequested.store(true, std::memory_order_release);
        link.Wake();
        return WaitFor([&] { return Reopens() > before && app.portOpen.load(); });
    }
    void Send(const Bytes& bytes) {
        job = SendJob::Copy(bytes.data(), bytes.size());
        app.sendQueue.Submit(job);
        link.Wake();
    }

    testing::PortMap map;
    PseudoTerminal pty;
    testing::RecordingMessageBox messages;
    CZarnelApp app;
    Receiver view;
    PortLink link;
    std::unique_ptr<Ser2netServer> server;
    std::shared_ptr<SendJob> job;
};

// Both kinds of port carry every byte both ways, in order, whatever their
// values (the Telnet escape byte 0xff among them).
TEST_P(RemotePortTest, BytesGoBothWaysInOrder) {
    StartServer(GetParam());
    StartWorker();
    ASSERT_TRUE(Opened()) << app.StatusText();
    const Bytes in = Sequence(50000);
    pty.Send(in);
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() >= in.size(); })) << view.bytes().size();
    EXPECT_EQ(view.bytes(), in);
    EXPECT_EQ(app.bytesRead.load(), in.size());

    const Bytes out = Sequence(20000, 7);
    Send(out);
    EXPECT_EQ(pty.Receive(out.size(), 10s), out);
    EXPECT_TRUE(WaitFor([&] { return app.sendQueue.Idle(); }));
    EXPECT_EQ(job->state(), SendJob::State::Done);
}

// The server stopped ends the open line as an unplugged device does; the
// worker tries again until it is back, and the bytes of before and after
// are not merged into one line.
TEST_P(RemotePortTest, AServerThatRestartsIsReconnectedWithTheLineBroken) {
    StartServer(GetParam());
    StartWorker();
    ASSERT_TRUE(Opened()) << app.StatusText();
    pty.Send(Sequence(100));
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() == 100; }));

    server->Stop();
    ASSERT_TRUE(WaitFor([&] { return !app.portOpen.load(); }));
    EXPECT_TRUE(WaitFor([&] { return app.StatusText().starts_with("Open Port FAILED !"); }))
        << app.StatusText();
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(Opened()) << app.StatusText();
    pty.Send(Sequence(50, 9));
    ASSERT_TRUE(WaitFor([&] { return view.bytes().size() == 150; }));
    const std::vector<std::size_t> reopened = view.reopenedAt();
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[1], 100u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemotePortTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Rfc2217" : "RawTcp"; });

using RemoteLineTest = RemotePortTest;

// Every rate of the list and "Other..." reaches the server's terminal.
TEST_F(RemoteLineTest, EveryRateReachesTheServersTerminal) {
    StartServer(true);
    StartWorker();
    ASSERT_TRUE(Opened()) << app.StatusText();
    std::vector<std::pair<std::int32_t, std::uint32_t>> rates;
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(BaudRates().size()); ++index) {
        rates.emplace_back(index, BaudRates()[static_cast<std::size_t>(index)]);
    }
    rates.emplace_back(kOtherBaudIndex, 31250);
    for (const auto& [index, rate] : rates) {
        SCOPED_TRACE(rate);
        app.settings.baudIndex = index;
        app.extra.otherBaudRate = rate;
        ASSERT_TRUE(Reconnected()) << app.StatusText();
        EXPECT_EQ(testing::OutputRate(pty.slaveFd()), rate);
    }
}

// Data bits, parity, stop bits and the RTS/CTS handshake reach it too.
TEST_F(RemoteLineTest, FramingAndFlowReachTheServersTerminal) {
    StartServer(true);
    StartWorker();
    ASSERT_TRUE(Opened()) << app.StatusText();
    struct Case {
        std::int32_t dataBits;  // list positions, as the settings hold them
        std::int32_t parity;
        std::int32_t stopBits;
        std::int32_t rts;
        unsigned cflags;  // what the terminal must then have among the mask
    };
    // The Parity list's positions.
    constexpr std::int32_t kNone = 0, kSpace = 1, kMark = 2, kEven = 3, kOdd = 4;
    // A pseudo-terminal forces 8 data bits and no parity enable on every
    // change, so only the bits it keeps are compared.
    constexpr unsigned kMask = PARODD | CMSPAR | CSTOPB | CRTSCTS;
    const Case cases[] = {
        {3, kNone, 0, 0, 0},
        {2, kOdd, 0, 0, PARODD},
        {1, kEven, 2, 0, CSTOPB},
        {0, kNone, 1, 0, CSTOPB},
        {3, kMark, 0, 0, PARODD | CMSPAR},
        {3, kSpace, 0, 0, CMSPAR},
        {3, 0, 0, static_cast<std::int32_t>(RTS_CONTROL_HANDSHAKE), CRTSCTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::PrintToString(std::vector<int>{c.dataBits, c.parity, c.stopBits, c.rts}));
        app.settings.dataBitsIndex = c.dataBits;
        app.settings.parityIndex = c.parity;
        app.settings.stopBitsIndex = c.stopBits;
        app.settings.rtsControlIndex = c.rts;
        ASSERT_TRUE(Reconnected()) << app.StatusText();
        // The server confirms before its device has taken the settings.
        EXPECT_TRUE(
            WaitFor([&] { return (testing::ControlFlags(pty.slaveFd()) & kMask) == c.cflags; }, 3s))
            << (testing::ControlFlags(pty.slaveFd()) & kMask);
    }
}

TEST_F(RemoteLineTest, RawTcpReportsNoLine) {
    StartServer(false);
    StartWorker();
    ASSERT_TRUE(Opened()) << app.StatusText();
    EXPECT_EQ(app.line.Lines() & LineState::kReported, 0u);
}

// COM1 leads to the test's own COM Port Control server on the loopback.
class ComPortOptionTest : public RemotePortTest {
  protected:
    void SetUp() override {
        if (!RemotePortsBuiltIn()) {
            GTEST_SKIP() << "this build has no libgensio";
        }
    }
};

// DTR, RTS and the break go to the server as SET-CONTROL commands, and
// the server's modem-state notices light the input lines.
TEST_F(ComPortOptionTest, LineRequestsAndModemStateTravelOverTheOption) {
    ComPortResponder responder;
    LoopbackPeer peer([&](const Bytes& chunk) { return responder.Answer(chunk); });
    map.Map("COM1", "rfc2217://127.0.0.1:" + std::to_string(peer.port()));
    app.settings.dtrControlIndex = static_cast<std::int32_t>(DTR_CONTROL_DISABLE);
    app.settings.rtsControlIndex = static_cast<std::int32_t>(RTS_CONTROL_DISABLE);
    StartWorker();
    // The server answers the modem-state mask too; the settings' answers
    // are still taken as theirs.
    ASSERT_TRUE(Opened()) << app.StatusText();
    EXPECT_TRUE(WaitFor([&] { return responder.Received(ComPortResponder::kSetModemStateMask); }));
    // SET-CONTROL values (RFC 2217): 8/9 DTR on/off, 11/12 RTS on/off, 5/6 break on/off.
    ASSERT_TRUE(WaitFor([&] {
        return responder.Controls() == Bytes({1, 9, 12});
    })) << ::testing::PrintToString(responder.Controls());
    const struct {
        const char* what;
        std::int32_t dtr;
        std::int32_t rts;
        std::uint32_t request;
        Bytes sent;
    } cases[] = {
        {"DTR on", DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE, LineState::kApplyDtr, {8}},
        {"RTS on", DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, LineState::kApplyRts, {11}},
        {"DTR off", DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, LineState::kApplyDtr, {9}},
        {"break", DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, LineState::kSendBreak, {5, 6}},
        {"pulse RTS", DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, LineState::kPulseRts, {12, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = responder.Controls().size();
        app.settings.dtrControlIndex = c.dtr;
        app.settings.rtsControlIndex = c.rts;
        app.PublishPortSettings();
        app.line.Ask(c.request);
        link.Wake();
        ASSERT_TRUE(WaitFor([&] { return responder.Controls().size() >= before + c.sent.size(); }));
        const Bytes all = responder.Controls();
        EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.sent);
    }

    const std::uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
    const struct {
        std::uint8_t state;
        std::uint32_t shown;
    } notices[] = {
        {kCts | kDcd, LineState::kCts | LineState::kDcd},
        {kDsr | kRi, LineState::kDsr | LineState::kRi},
        {0, 0},
    };
    for (const auto& n : notices) {
        SCOPED_TRACE(static_cast<int>(n.state));
        ASSERT_TRUE(
            peer.Send({ComPortResponder::kIac, ComPortResponder::kSb, ComPortResponder::kComPort,
                       ComPortResponder::kNotifyModemState + 100, n.state, ComPortResponder::kIac,
                       ComPortResponder::kSe}));
        EXPECT_TRUE(WaitFor([&] { return app.line.Lines() == (LineState::kReported | n.shown); }))
            << app.line.Lines();
    }
}

// A server that takes the connection but never answers the option (a
// plain TCP service named as rfc2217://) is told in words, not waited on;
// the user may try again, each attempt making and freeing a connection of
// its own. (An attempt working in memory an earlier one freed shows here
// reliably with MALLOC_PERTURB_=90 GLIBC_TUNABLES=glibc.malloc.tcache_count=0.)
TEST_F(ComPortOptionTest, AServerWithoutTheOptionIsNamed) {
    LoopbackPeer silent;
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(silent.port());
    const std::string status =
        "SetPortState FAILED !" + name +
        ": the server does not answer the COM Port Control option (RFC 2217)";
    map.Map("COM1", name);
    StartWorker();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt > 1) {
            app.reconnectRequested.store(true, std::memory_order_release);
            link.Wake();
        }
        ASSERT_TRUE(WaitFor([&] { return silent.Connections() >= attempt; }));
        EXPECT_TRUE(StatusIs(status)) << app.StatusText();
        EXPECT_FALSE(app.portOpen.load());
    }
}

// The same silent server is tried again without the user's request, as
// a server that is down is, so a server still starting up is found once it
// answers; the pause between tries grows, so this does not hammer it.
TEST_F(ComPortOptionTest, ASilentServerIsTriedAgainByItself) {
    LoopbackPeer silent;
    map.Map("COM1", "rfc2217://127.0.0.1:" + std::to_string(silent.port()));
    StartWorker();
    ASSERT_TRUE(WaitFor([&] { return silent.Connections() >= 2; }, std::chrono::seconds(30)))
        << app.StatusText();
    EXPECT_FALSE(app.portOpen.load());
    EXPECT_FALSE(app.reconnectRequested.load());
}

// Servers that close the connection while it is being set up: one busy
// with another client (ser2net while one holds the port: it offers its
// options, says so and closes before the option is settled), and one that
// takes the option but closes when the settings come. The failure is told
// in words and the worker tries again; a write that meets the closed
// connection does not end the process (SIGPIPE). Each failed connection
// is torn down whole before its event loop goes, which the leak checker
// of a sanitized build holds at exit.
TEST_F(ComPortOptionTest, AServerThatClosesDuringSetupIsTriedAgain) {
    using R = ComPortResponder;
    Bytes busyGreeting = {R::kIac,  R::kWill, 3,        R::kIac,  R::kDo,  3,       R::kIac,
                          R::kWill, 1,        R::kIac,  R::kDont, 1,       R::kIac, R::kDo,
                          0,        R::kIac,  R::kWill, 0,        R::kIac, R::kDo,  R::kComPort};
    for (const char c : std::string_view("Port already in use\r\n")) {
        busyGreeting.push_back(static_cast<std::uint8_t>(c));
    }
    LoopbackPeer busy(LoopbackPeer::HangUp{busyGreeting});

    ComPortResponder responder;
    LoopbackPeer* closing = nullptr;
    LoopbackPeer closesOnSettings([&](const Bytes& chunk) {
        const Bytes settings = {R::kIac, R::kSb, R::kComPort};
        if (std::search(chunk.begin(), chunk.end(), settings.begin(), settings.end()) !=
            chunk.end()) {
            closing->CloseConnection();
            return Bytes{};
        }
        return responder.Answer(chunk);
    });
    closing = &closesOnSettings;

    const struct {
        LoopbackPeer* peer;
        const char* status;
    } cases[] = {
        {&busy, "Open Port FAILED !%s: Connection reset by peer"},
        {&closesOnSettings, "SetPortState FAILED !%s: the server closed the connection"},
    };
    StartWorker();
    for (const auto& c : cases) {
        const std::string name = "rfc2217://127.0.0.1:" + std::to_string(c.peer->port());
        SCOPED_TRACE(name);
        const int before = c.peer->Connections();
        map.Map("COM1", name);
        app.reconnectRequested.store(true, std::memory_order_release);
        link.Wake();
        std::string status = c.status;
        status.replace(status.find("%s"), 2, name);
        // What is held here is the wording and the retries, not their pace:
        // on a loaded machine a try may still be under way when the port is
        // chosen anew, and the pauses between tries grow.
        EXPECT_TRUE(WaitFor([&] { return app.StatusText() == status; }, 30s)) << app.StatusText();
        EXPECT_TRUE(WaitFor([&] { return c.peer->Connections() >= before + 3; }, 30s));
        EXPECT_FALSE(app.portOpen.load());
    }
}

// Failures worded as a local port's, with the system's or the resolver's
// reason; none of them leaves the loopback address (the long label is
// refused by the resolver before it asks anyone).
TEST_F(RemoteLineTest, FailuresSayWhy) {
    const std::uint16_t unused = testing::FreeLoopbackPort();
    const std::string longLabel(70, 'a');
    const struct {
        std::string name;
        std::string status;
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(unused),
         "Open Port FAILED !rfc2217://127.0.0.1:" + std::to_string(unused) +
             ": Connection refused"},
        {"tcp://" + longLabel + ".invalid:4000",
         "Open Port FAILED !tcp://" + longLabel + ".invalid:4000: Name or service not known"},
        {"rfc2217://127.0.0.1",
         "Open Port FAILED !rfc2217://127.0.0.1: the port number is "
         "missing (HOST:PORT)"},
    };
    map.Map("COM1", cases[0].name);
    StartWorker();
    for (const auto& c : cases) {
        map.Map("COM1", c.name);
        app.reconnectRequested.store(true, std::memory_order_release);
        link.Wake();
        EXPECT_TRUE(StatusIs(c.status)) << app.StatusText();
    }
}

}  // namespace
}  // namespace zarnel
