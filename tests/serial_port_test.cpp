#include <gtest/gtest.h>
#include <linux/serial.h>
#include <termios.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "serial/portlink.h"
#include "serial/porttables.h"
#include "support/fakedriver.h"
#include "support/hangwatch.h"
#include "support/portlinktestaccess.h"
#include "support/serialporttestaccess.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

// At most one byte of the port link's port, as its worker would read it.
TransferResult ReadByte(PortLink& link, std::uint8_t& byte, bool wait) {
    return SerialPortTestAccess::ReadByte(PortLinkTestAccess::Port(link), byte, wait);
}

using namespace std::chrono_literals;
using testing::FakeDriver;
using testing::PseudoTerminal;
using Bytes = std::vector<std::uint8_t>;

// An application whose COM1 leads to a pseudo-terminal, with a port link
// that the test drives by hand (no worker thread).
class OpenPortTest : public ::testing::Test {
  public:
    OpenPortTest() : app(messages), link(app, driver) { map.Map("COM1", pty.slavePath()); }

    testing::PortMap map;
    PseudoTerminal pty;
    testing::RecordingMessageBox messages;
    CZarnelApp app;
    FakeDriver driver;
    PortLink link;
};

TEST_F(OpenPortTest, EveryRateOfTheListIsSetAndReadBack) {
    std::size_t index = 0;
    for (const std::uint32_t rate : BaudRates()) {
        app.settings.baudIndex = static_cast<std::int32_t>(index++);
#if !ZARNEL_TERMIOS2
        // Plain termios knows the standard rates only and refuses the rest.
        if (rate == 14400 || rate == 56000 || rate == 128000 || rate == 256000) {
            EXPECT_FALSE(PortLinkTestAccess::OpenPort(link)) << rate;
            continue;
        }
#endif
        ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << rate << ": " << app.StatusText();
        EXPECT_EQ(testing::OutputRate(pty.slaveFd()), rate);
    }
}

// "Other..." takes any rate the driver can reach; where only the standard
// rates can be set, one beyond them is named, not passed off as an error
// of the system.
TEST_F(OpenPortTest, OtherRateIsSetAndReadBack) {
    app.settings.baudIndex = kOtherBaudIndex;
    app.extra.otherBaudRate = 250000;
#if ZARNEL_TERMIOS2
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    EXPECT_EQ(testing::OutputRate(pty.slaveFd()), 250000u);
#else
    EXPECT_FALSE(PortLinkTestAccess::OpenPort(link));
    EXPECT_EQ(app.StatusText(), "SetPortState FAILED !rate not supported by this build");
#endif
}

// An adapter that divides its clock: close enough opens, too far is
// refused with the rate it would have run at.
TEST_F(OpenPortTest, RateRoundedTooFarIsReportedWithTheRateReached) {
    app.settings.baudIndex = 23;  // 3000000
    driver.roundedRate = 2941176;
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    driver.roundedRate = 3686400;
    EXPECT_FALSE(PortLinkTestAccess::OpenPort(link));
    EXPECT_EQ(app.StatusText(),
              "SetPortState FAILED !rate not supported by this adapter (got 3686400)");
    EXPECT_FALSE(PortLinkTestAccess::Port(link).IsOpen());
}

TEST_F(OpenPortTest, LineSettingsReachTheTerminal) {
    app.settings.stopBitsIndex = 2;
    app.settings.rtsControlIndex = 2;  // handshake
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    const unsigned flags = testing::ControlFlags(pty.slaveFd());
    EXPECT_NE(flags & CSTOPB, 0u);
    EXPECT_NE(flags & CRTSCTS, 0u);
    EXPECT_NE(flags & CLOCAL, 0u);
    EXPECT_NE(flags & CREAD, 0u);
    termios t{};
    ::tcgetattr(pty.slaveFd(), &t);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "not raw";
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u) << "not raw";
}

TEST_F(OpenPortTest, OpeningTwiceClosesTheFirstHandle) {
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    // The port is locked exclusively: only a closed first handle lets the
    // second open through.
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
}

TEST_F(OpenPortTest, SecondOpenerIsRefusedWithTheSystemText) {
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link));
    testing::RecordingMessageBox otherMessages;
    CZarnelApp other(otherMessages);
    PortLink otherLink(other, driver);
    EXPECT_FALSE(PortLinkTestAccess::OpenPort(otherLink));
    EXPECT_EQ(other.StatusText(), "Open Port FAILED !Resource temporarily unavailable");
    EXPECT_FALSE(PortLinkTestAccess::Port(otherLink).IsOpen());

    link.ClosePort();
    EXPECT_TRUE(PortLinkTestAccess::OpenPort(otherLink)) << "closing must release the lock";
}

struct FailureCase {
    std::string name;
    std::function<void(OpenPortTest&, testing::PortMap&, testing::TempDir&)> arrange;
    std::string status;
};

class OpenPortFailureTest : public OpenPortTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenPortFailureTest, ReportsTheStepAndTheSystemText) {
    testing::TempDir dir;
    GetParam().arrange(*this, map, dir);
    EXPECT_FALSE(PortLinkTestAccess::OpenPort(link));
    EXPECT_EQ(app.StatusText(), GetParam().status);
    EXPECT_FALSE(PortLinkTestAccess::Port(link).IsOpen());
    EXPECT_TRUE(messages.messages.empty()) << "port failures never open a box";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenPortFailureTest,
    ::testing::Values(FailureCase{"MissingDevice",
                                  [](auto&, auto& map, auto&) {
                                      map.Map("COM1", "/nonexistent/ttyUSB9");
                                  },
                                  "Open Port FAILED !No such file or directory"},
                      FailureCase{"NotATerminal",
                                  [](auto&, auto& map, auto& dir) {
                                      testing::WriteBytes(dir.File("file"), {1});
                                      map.Map("COM1", dir.File("file"));
                                  },
                                  "SetPortState FAILED !Inappropriate ioctl for device"},
                      FailureCase{"DriverRefusesTheSettings",
                                  [](auto& t, auto&, auto&) { t.driver.refuseSettings = true; },
                                  "SetPortState FAILED !Invalid argument"},
                      FailureCase{"OneAndAHalfStopBitsWithEightDataBits",
                                  [](auto& t, auto&, auto&) { t.app.settings.stopBitsIndex = 1; },
                                  "SetPortState FAILED !Invalid argument"},
                      FailureCase{"IndexOutsideItsTable",
                                  [](auto& t, auto&, auto&) { t.app.settings.baudIndex = 99; },
                                  "SetPortState FAILED !Invalid argument"},
                      FailureCase{"PortIndexOutsideTheList",
                                  [](auto& t, auto&, auto&) { t.app.settings.portIndex = 12; },
                                  "Open Port FAILED !No such device"}),
    [](const auto& info) { return info.param.name; });

TEST_F(OpenPortTest, BytesArriveInOrderAndGoOut) {
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link));
    std::uint8_t byte = 0;
    EXPECT_EQ(ReadByte(link, byte, false).count, 0) << "nothing there yet";

    Bytes sent(10000);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<std::uint8_t>(i * 7);
    }
    pty.Send(sent);
    Bytes received;
    while (received.size() < sent.size()) {
        const TransferResult r = ReadByte(link, byte, true);
        ASSERT_EQ(r.error, 0);
        ASSERT_EQ(r.count, 1) << "timed out after " << received.size();
        received.push_back(byte);
    }
    EXPECT_EQ(received, sent);

    for (const std::uint8_t b : {0x00, 0x0D, 0xFF}) {
        EXPECT_EQ(PortLinkTestAccess::Port(link).WriteByte(b).count, 1);
    }
    // Accepted bytes are on their way out at the latest when the port
    // next waits for input.
    EXPECT_EQ(ReadByte(link, byte, true).count, 0);
    EXPECT_EQ(pty.Receive(3, 5s), (Bytes{0x00, 0x0D, 0xFF}));

    // A long run goes out in order, block after block.
    Bytes many(5000);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<std::uint8_t>(i * 3);
        ASSERT_EQ(PortLinkTestAccess::Port(link).WriteByte(many[i]).count, 1);
    }
    link.ClosePort();
    EXPECT_EQ(pty.Receive(many.size(), 5s), many);
}

struct FlowCase {
    std::string name;
    std::function<void(MonitorSettings&)> enable;
    int holdingLines;  // modem lines that hold the byte back
};

class OutputFlowTest : public OpenPortTest, public ::testing::WithParamInterface<FlowCase> {};

// A byte the flow lines hold back is not taken within the time-out; it goes
// once the line allows it.
TEST_P(OutputFlowTest, HeldByteIsRefusedThenTaken) {
    GetParam().enable(app.settings);
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link));
    driver.modemLines = GetParam().holdingLines;
    const TransferResult refused = PortLinkTestAccess::Port(link).WriteByte(0x41);
    EXPECT_EQ(refused.count, 0);
    EXPECT_EQ(refused.error, 0);
    EXPECT_TRUE(pty.Receive(1, 0ms).empty());  // a refused byte never reached the kernel

    driver.modemLines = TIOCM_CTS | TIOCM_DSR;
    EXPECT_EQ(PortLinkTestAccess::Port(link).WriteByte(0x41).count, 1);
    EXPECT_EQ(pty.Receive(1, 5s), Bytes{0x41});
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OutputFlowTest,
    ::testing::Values(FlowCase{"Cts", [](MonitorSettings& s) { s.useCts = 1; }, TIOCM_DSR},
                      FlowCase{"Dsr", [](MonitorSettings& s) { s.useDsr = 1; }, TIOCM_CTS}),
    [](const auto& info) { return info.param.name; });

TEST_F(OpenPortTest, DsrSensitivityIgnoresBytesWhileDsrIsLow) {
    app.settings.dsrSensitivity = 1;
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link));
    std::uint8_t byte = 0;

    driver.modemLines = TIOCM_CTS;
    pty.Send({1, 2, 3});
    EXPECT_EQ(ReadByte(link, byte, true).count, 0);

    driver.modemLines = TIOCM_CTS | TIOCM_DSR;
    pty.Send({4});
    ASSERT_EQ(ReadByte(link, byte, true).count, 1);
    EXPECT_EQ(byte, 4);
}

struct ModemLineCase {
    std::string name;
    std::int32_t dtrControlIndex;
    std::int32_t rtsControlIndex;
    bool hasRs485;
    std::vector<std::string> atOpen;
    std::vector<std::string> aroundWrite;
};

class ModemLineTest : public OpenPortTest, public ::testing::WithParamInterface<ModemLineCase> {};

TEST_P(ModemLineTest, LinesFollowTheSettings) {
    const ModemLineCase& c = GetParam();
    app.settings.dtrControlIndex = c.dtrControlIndex;
    app.settings.rtsControlIndex = c.rtsControlIndex;
    driver.hasRs485 = c.hasRs485;
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    EXPECT_EQ(driver.TakeCalls(), c.atOpen);
    ASSERT_EQ(PortLinkTestAccess::Port(link).WriteByte(0x55).count, 1);
    EXPECT_EQ(driver.TakeCalls(), c.aroundWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ModemLineTest,
    ::testing::Values(
        ModemLineCase{"BothDisabled", 0, 0, false, {"DTR-", "RTS-"}, {}},
        ModemLineCase{"BothEnabled", 1, 1, false, {"DTR+", "RTS+"}, {}},
        ModemLineCase{"Handshakes", 2, 2, false, {"DTR+", "RTS+"}, {}},
        ModemLineCase{"ToggleByTheDriver", 0, 3, true, {"DTR-", "RS485+"}, {}},
        ModemLineCase{"ToggleByHand", 0, 3, false, {"DTR-", "RTS-"}, {"RTS+", "RTS-"}},
        ModemLineCase{"LeavingToggleModeTurnsItOff", 1, 1, true, {"DTR+", "RS485-", "RTS+"}, {}}),
    [](const auto& info) { return info.param.name; });

// A terminal is given back as it was found: a shell's settings (canonical
// input, echo, its own rate) return at close, also after a reopen with
// other settings, while the port's own raw line applies in between.
TEST_F(OpenPortTest, TerminalSettingsAsFoundComeBackAtClose) {
    termios found{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &found), 0);
    found.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    found.c_iflag |= ICRNL | IXON;
    found.c_oflag |= OPOST | ONLCR;
    found.c_cc[VMIN] = 4;
    ASSERT_EQ(::cfsetispeed(&found, B4800), 0);
    ASSERT_EQ(::cfsetospeed(&found, B4800), 0);
    ASSERT_EQ(::tcsetattr(pty.slaveFd(), TCSANOW, &found), 0);
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &found), 0);  // as the kernel keeps them
    const auto asFound = [&] {
        termios now{};
        return ::tcgetattr(pty.slaveFd(), &now) == 0 && now.c_iflag == found.c_iflag &&
               now.c_oflag == found.c_oflag && now.c_cflag == found.c_cflag &&
               now.c_lflag == found.c_lflag &&
               std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(found.c_cc)) &&
               testing::OutputRate(pty.slaveFd()) == 4800;
    };

    app.settings.baudIndex = 12;  // 115200
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    EXPECT_FALSE(asFound()) << "the port's own settings apply while it is open";
    app.settings.baudIndex = 4;  // 2400: a reopen, as after Port Settings
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    EXPECT_EQ(testing::OutputRate(pty.slaveFd()), 2400u);
    link.ClosePort();
    EXPECT_TRUE(asFound());

    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    link.ClosePort();
    EXPECT_TRUE(asFound()) << "a second open and close";
}

// The output lines come back as the device had them, after the port set
// its own; a device that cannot report them is left as the port set it.
TEST_F(OpenPortTest, OutputLinesAsFoundComeBackAtClose) {
    const struct {
        int found;
        bool reported;
        std::int32_t dtrControlIndex;
        std::int32_t rtsControlIndex;
        std::vector<std::string> atClose;
    } cases[] = {
        {TIOCM_DTR | TIOCM_CTS, true, 0, 1, {"DTR+", "RTS-"}},
        {TIOCM_RTS | TIOCM_DSR, true, 1, 0, {"DTR-", "RTS+"}},
        {TIOCM_DTR | TIOCM_RTS, true, 1, 1, {"DTR+", "RTS+"}},
        {TIOCM_DTR, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        driver.modemLines = c.found;
        driver.refuseModemLines = !c.reported;
        app.settings.dtrControlIndex = c.dtrControlIndex;
        app.settings.rtsControlIndex = c.rtsControlIndex;
        ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
        static_cast<void>(driver.TakeCalls());
        link.ClosePort();
        EXPECT_EQ(driver.TakeCalls(), c.atClose) << c.found << " " << c.reported;
    }
}

// The driver's RS-485 mode as found (a board may enable it for its
// transceiver) comes back at close, whichever way the port set it; a
// device without the mode is not asked.
TEST_F(OpenPortTest, Rs485ModeAsFoundComesBackAtClose) {
    const auto rs485Calls = [this] {
        std::vector<std::string> calls = driver.TakeCalls();
        std::erase_if(calls, [](const std::string& call) { return !call.starts_with("RS485"); });
        return calls;
    };
    const struct {
        const char* name;
        bool hasRs485;
        std::uint32_t foundFlags;  // struct serial_rs485's first field
        std::int32_t rtsControlIndex;
        std::vector<std::string> atOpen;
    } cases[] = {
        {"enabled, RTS off", true, SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND, 0, {"RS485-"}},
        {"enabled, RTS toggled", true, SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND, 3, {"RS485+"}},
        {"off, RTS toggled", true, 0, 3, {"RS485+"}},
        {"no such mode", false, 0, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.hasRs485 = c.hasRs485;
        driver.foundRs485.raw = {c.foundFlags, 5, 7};
        app.settings.rtsControlIndex = c.rtsControlIndex;
        ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
        EXPECT_EQ(rs485Calls(), c.atOpen);
        link.ClosePort();
        EXPECT_EQ(rs485Calls(), c.hasRs485 ? std::vector<std::string>{"RS485 as found"}
                                           : std::vector<std::string>{});
    }
}

// Output that never leaves the line (flow control holds it, nothing
// listens) is thrown away before the port closes, at the end and at a
// reopen alike, so close() never waits for the line; the output lines
// then come back as found.
TEST_F(OpenPortTest, OutputThatNeverLeavesIsThrownAwayBeforeClosing) {
    const struct {
        const char* closer;
        std::function<void(OpenPortTest&)> close;
    } cases[] = {
        {"ClosePort", [](OpenPortTest& t) { t.link.ClosePort(); }},
        {"reopen", [](OpenPortTest& t) { ASSERT_TRUE(PortLinkTestAccess::OpenPort(t.link)); }},
    };
    for (const auto& c : cases) {
        driver.stuckOutput = 0;
        ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
        ASSERT_EQ(PortLinkTestAccess::Port(link).WriteByte(0x55).count, 1);
        driver.stuckOutput = 512;
        static_cast<void>(driver.TakeCalls());
        c.close(*this);
        const std::vector<std::string> calls = driver.TakeCalls();
        ASSERT_FALSE(calls.empty()) << c.closer;
        EXPECT_EQ(calls.front(), "flush") << c.closer;
    }
}

// RTS toggled by hand falls once the byte has left the line; a line that
// never takes it holds the next byte back for the drain's bound only, then
// the output is thrown away, RTS falls and the port says so.
TEST_F(OpenPortTest, ToggledRtsFallsWithinTheBoundWhenTheOutputNeverLeaves) {
    app.settings.rtsControlIndex = 3;  // toggle, and the device has no RS-485 mode
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link)) << app.StatusText();
    SerialPort& port = PortLinkTestAccess::Port(link);
    driver.stuckOutput = 1;
    static_cast<void>(driver.TakeCalls());
    ASSERT_EQ(port.WriteByte(0x41).count, 1);
    EXPECT_EQ(driver.TakeCalls(), std::vector<std::string>{"RTS+"});
    EXPECT_TRUE(port.Draining());
    EXPECT_EQ(port.WriteByte(0x42).count, 0) << "a byte went out while RTS was to fall";
    {
        const testing::HangWatch watch("the drain", 10s);
        while (port.ContinueDrain()) {
            std::uint8_t byte = 0;
            static_cast<void>(SerialPortTestAccess::ReadByte(port, byte, true));  // waits until the next look
        }
    }
    EXPECT_EQ(driver.TakeCalls(), (std::vector<std::string>{"flush", "RTS-"}));
    EXPECT_TRUE(port.TakeOutputFlushed());
    EXPECT_FALSE(port.TakeOutputFlushed()) << "told once";

    driver.stuckOutput = 0;
    ASSERT_EQ(port.WriteByte(0x42).count, 1);
    EXPECT_EQ(driver.TakeCalls(), (std::vector<std::string>{"RTS+", "RTS-"}));
    EXPECT_FALSE(port.TakeOutputFlushed());
    EXPECT_EQ(pty.Receive(2, 5s), (Bytes{0x41, 0x42}));
}

TEST_F(OpenPortTest, FarEndClosedIsALostDevice) {
    ASSERT_TRUE(PortLinkTestAccess::OpenPort(link));
    pty.Close();
    std::uint8_t byte = 0;
    const TransferResult r = ReadByte(link, byte, true);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.lost);
    EXPECT_NE(r.error, 0);
}

}  // namespace
}  // namespace zarnel
