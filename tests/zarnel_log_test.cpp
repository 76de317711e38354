// zarnel-log as its users run it: the command line, the lines it writes for
// bytes a pseudo-terminal sends, a device lost and back, the end on SIGINT,
// and the ports and files it refuses. The program runs as a child process
// with the test's port map (XDG_CONFIG_HOME) in its environment; nothing
// here opens a serial device of the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bytecounter.h"
#include "core/version.h"
#include "display/unitformatter.h"
#include "log/logoptions.h"
#include "support/comportresponder.h"
#include "support/formatterlines.h"
#include "support/holdingprocess.h"
#include "support/loopbackpeer.h"
#include "support/openwatch.h"
#include "support/pseudoterminal.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

extern char** environ;

namespace zarnel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using logtool::LogOptions;
using logtool::ParseLogOptions;
using testing::LoopbackPeer;
using testing::OpenWatch;
using testing::PortMap;
using testing::PseudoTerminal;
using testing::TempDir;

constexpr auto kTimeout = 20s;

// zarnel-log as a child process, its standard output and error read as
// they come; with takeOut false, standard output is a pipe the test holds
// open and never reads, as a reader that takes nothing.
class LoggerProcess {
  public:
    explicit LoggerProcess(const std::vector<std::string>& args, bool takeOut = true)
        : takeOut_(takeOut) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> all{"zarnel-log"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, ZARNEL_LOG_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "zarnel-log did not start";
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    LoggerProcess(const LoggerProcess&) = delete;
    LoggerProcess& operator=(const LoggerProcess&) = delete;
    ~LoggerProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    void Signal(int signal) { ::kill(pid_, signal); }

    // Reads what comes until condition holds; false at the time-out.
    template <typename Condition>
    bool ReadUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            ReadSome(20);
        }
        return true;
    }
    bool ErrHas(const std::string& text) {
        return ReadUntil([&] { return err.find(text) != std::string::npos; });
    }
    // How often text is on standard error so far.
    [[nodiscard]] int ErrCount(const std::string& text) const {
        int count = 0;
        for (std::size_t at = err.find(text); at != std::string::npos;
             at = err.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // The exit status, once both streams ended and the process did; nothing
    // at the time-out or for a process killed by a signal.
    std::optional<int> Exit() {
        ReadUntil([this] { return (outClosed_ || !takeOut_) && errClosed_; });
        if (!status_ && pid_ > 0) {
            const auto deadline = std::chrono::steady_clock::now() + kTimeout;
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return std::nullopt;
                }
                pollfd none{-1, 0, 0};
                ::poll(&none, 0, 20);
            }
            status_ = status;
        }
        if (!status_ || !WIFEXITED(*status_)) {
            return std::nullopt;
        }
        return WEXITSTATUS(*status_);
    }

    std::string out;
    std::string err;

  private:
    void ReadSome(int timeoutMs) {
        pollfd fds[2] = {{outClosed_ || !takeOut_ ? -1 : out_, POLLIN, 0},
                         {errClosed_ ? -1 : err_, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0) {
            return;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                (i == 0 ? outClosed_ : errClosed_) = true;
            }
        }
    }

    bool takeOut_;
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool outClosed_ = false;
    bool errClosed_ = false;
    std::optional<int> status_;
};

// Whether the program has read every byte sent to the pseudo-terminal: no
// input waits on the slave side, which the fixture's own descriptor
// shares. A poll (unlike FIONREAD) first moves bytes still on their way
// from the master into the input queue, so none is missed.
bool AllRead(const PseudoTerminal& pty) {
    pollfd p{pty.slaveFd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0 || (p.revents & POLLIN) == 0;
}

// The program runs as a process of its own, which takes longer to start
// and stop than a thread.
template <typename Condition>
bool WaitFor(Condition condition) {
    return testing::WaitFor(condition, kTimeout);
}

Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// --- The command line ---

// The fields a command line changed from the defaults, by name.
std::string Changed(const LogOptions& o) {
    const LogOptions d;
    std::string text;
    const auto field = [&](const char* name, auto value, auto base) {
        if (value != base) {
            text += std::string(text.empty() ? "" : " ") + name + "=" + std::to_string(value);
        }
    };
    const MonitorSettings& s = o.settings;
    const MonitorSettings& b = d.settings;
    field("comIndex", o.comIndex, d.comIndex);
    field("baudIndex", s.baudIndex.get(), b.baudIndex.get());
    field("otherBaudRate", o.otherBaudRate, d.otherBaudRate);
    field("dataBitsIndex", s.dataBitsIndex.get(), b.dataBitsIndex.get());
    field("stopBitsIndex", s.stopBitsIndex.get(), b.stopBitsIndex.get());
    field("parityIndex", s.parityIndex.get(), b.parityIndex.get());
    field("useCts", s.useCts.get(), b.useCts.get());
    field("useDsr", s.useDsr.get(), b.useDsr.get());
    field("dtrControlIndex", s.dtrControlIndex.get(), b.dtrControlIndex.get());
    field("rtsControlIndex", s.rtsControlIndex.get(), b.rtsControlIndex.get());
    field("formatIndex", s.formatIndex.get(), b.formatIndex.get());
    field("unitLengthIndex", s.unitLengthIndex.get(), b.unitLengthIndex.get());
    field("reverseBytes", s.reverseBytes.get(), b.reverseBytes.get());
    field("columns", s.columns.get(), b.columns.get());
    field("timestamps", o.framing.timestamps, d.framing.timestamps);
    field("timestampMode", static_cast<int>(o.framing.timestampMode),
          static_cast<int>(d.framing.timestampMode));
    field("silenceMs", o.framing.silenceMs, d.framing.silenceMs);
    field("breakByte", o.framing.breakByte, d.framing.breakByte);
    field("stdout", o.toStdout, d.toStdout);
    field("help", o.help, d.help);
    field("version", o.version, d.version);
    if (!o.rawPath.empty()) {
        text += " raw=" + o.rawPath;
    }
    if (!o.logPath.empty()) {
        text += " log=" + o.logPath;
    }
    return "port=" + o.port + (text.empty() || text[0] == ' ' ? "" : " ") + text;
}

TEST(LogOptionsTest, GoodCommandLinesSetTheDialogsFields) {
    struct Case {
        std::vector<std::string_view> args;
        const char* changed;
    };
    // Defaults: COM1 is port index 0; 9600 is row 6 of the rate list; TEXT.
    const Case cases[] = {
        {{"COM1"}, "port=COM1 comIndex=0 stdout=1"},
        {{"com3"}, "port=COM3 comIndex=2 stdout=1"},
        {{"/dev/ttyUSB0"}, "port=/dev/ttyUSB0 stdout=1"},
        {{"--baud", "115200", "COM2"}, "port=COM2 comIndex=1 baudIndex=12 stdout=1"},
        {{"--baud=250000", "COM1"},
         "port=COM1 comIndex=0 baudIndex=24 otherBaudRate=250000 stdout=1"},
        {{"--baud", "50", "--baud", "921600", "COM1"},
         "port=COM1 comIndex=0 baudIndex=19 stdout=1"},
        {{"--bits", "7", "--parity", "EVEN", "--stop", "2", "COM1"},
         "port=COM1 comIndex=0 dataBitsIndex=2 stopBitsIndex=2 parityIndex=3 stdout=1"},
        {{"--bits=5", "--stop=1.5", "--parity=space", "COM1"},
         "port=COM1 comIndex=0 dataBitsIndex=0 stopBitsIndex=1 parityIndex=1 stdout=1"},
        {{"--parity", "odd", "--parity", "mark", "COM1"},
         "port=COM1 comIndex=0 parityIndex=2 stdout=1"},
        {{"--flow", "rtscts", "COM1"}, "port=COM1 comIndex=0 useCts=1 rtsControlIndex=2 stdout=1"},
        {{"--flow", "dsrdtr", "COM1"}, "port=COM1 comIndex=0 useDsr=1 dtrControlIndex=2 stdout=1"},
        {{"--flow", "rtscts", "--flow", "none", "COM1"}, "port=COM1 comIndex=0 stdout=1"},
        {{"--format", "hex", "--unit", "2", "--reverse", "--columns", "16", "COM1"},
         "port=COM1 comIndex=0 formatIndex=1 unitLengthIndex=1 reverseBytes=1 columns=16 "
         "stdout=1"},
        // TEXT takes 1-byte units and FLOAT 4, whatever --unit says.
        {{"--unit", "3", "COM1"}, "port=COM1 comIndex=0 stdout=1"},
        {{"--format", "Float", "--unit", "1", "COM1"},
         "port=COM1 comIndex=0 formatIndex=4 unitLengthIndex=3 stdout=1"},
        {{"--format", "BIN", "--columns", "0", "COM1"},
         "port=COM1 comIndex=0 formatIndex=2 columns=0 stdout=1"},
        {{"--timestamps", "--silence", "250", "--break-byte", "0x0D", "COM1"},
         "port=COM1 comIndex=0 timestamps=1 silenceMs=250 breakByte=13 stdout=1"},
        {{"--break-byte=10", "COM1"}, "port=COM1 comIndex=0 breakByte=10 stdout=1"},
        // The style is optional: a port after --timestamps stays the port.
        {{"--timestamps", "clock", "COM1"}, "port=COM1 comIndex=0 timestamps=1 stdout=1"},
        {{"--timestamps", "delta", "COM1"},
         "port=COM1 comIndex=0 timestamps=1 timestampMode=1 stdout=1"},
        {{"--timestamps=since-start", "/dev/ttyUSB0"},
         "port=/dev/ttyUSB0 timestamps=1 timestampMode=2 stdout=1"},
        {{"--timestamps=delta", "--timestamps", "COM1"},
         "port=COM1 comIndex=0 timestamps=1 stdout=1"},
        {{"--raw", "a.bin", "COM1"}, "port=COM1 comIndex=0 raw=a.bin"},
        {{"--log=a.log", "--raw", "a.bin", "--stdout", "COM1"},
         "port=COM1 comIndex=0 stdout=1 raw=a.bin log=a.log"},
        {{"--", "/dev/ttyACM0"}, "port=/dev/ttyACM0 stdout=1"},
        {{"--help"}, "port= help=1"},
        {{"-v"}, "port= version=1"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseLogOptions(c.args);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(Changed(parsed.options), c.changed) << "args starting " << c.args[0];
    }
}

// A wrong command line: one line of reason, the hint, status 2, nothing
// on standard output, and nothing opened.
TEST(LogOptionsTest, BadCommandLinesEndWithTheReasonAndStatus2) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "no port given"},
        {{"COM9"}, "the port must be COM1 .. COM8 or a device path starting with '/', not 'COM9'"},
        {{"ttyUSB0"},
         "the port must be COM1 .. COM8 or a device path starting with '/', not 'ttyUSB0'"},
        {{"COM1", "COM2"}, "unexpected argument 'COM2' after the port 'COM1'"},
        {{"--bogus", "COM1"}, "unknown option '--bogus'"},
        {{"--reverse=1", "COM1"}, "--reverse takes no value"},
        {{"COM1", "--baud"}, "--baud needs a value"},
        {{"--baud", "49", "COM1"}, "--baud must be a rate from 50 to 12000000, not '49'"},
        {{"--baud", "9600x", "COM1"}, "--baud must be a rate from 50 to 12000000, not '9600x'"},
        {{"--baud", "-9600", "COM1"}, "--baud must be a rate from 50 to 12000000, not '-9600'"},
        {{"--bits", "9", "COM1"}, "--bits must be 5, 6, 7 or 8, not '9'"},
        {{"--parity", "n", "COM1"}, "--parity must be none, odd, even, mark or space, not 'n'"},
        {{"--stop", "3", "COM1"}, "--stop must be 1, 1.5 or 2, not '3'"},
        {{"--stop", "1.5", "COM1"}, "--stop 1.5 needs --bits 5"},
        {{"--flow", "xonxoff", "COM1"},
         "--flow xonxoff is not offered: the port settings have no software (XON/XOFF) flow "
         "control"},
        {{"--flow", "hw", "COM1"}, "--flow must be none, rtscts or dsrdtr, not 'hw'"},
        {{"--format", "octal", "COM1"},
         "--format must be TEXT, HEX, BINARY, DEC or FLOAT, not 'octal'"},
        {{"--unit", "0", "COM1"}, "--unit must be 1, 2, 3 or 4, not '0'"},
        {{"--columns", "-1", "COM1"}, "--columns must be a whole number, 0 or more, not '-1'"},
        {{"--silence", "0", "COM1"}, "--silence must be 1 to 3600000 (ms), not '0'"},
        {{"--break-byte", "256", "COM1"},
         "--break-byte must be a byte value, 0 to 255 or 0x00 to 0xFF, not '256'"},
        {{"--break-byte", "0x1G", "COM1"},
         "--break-byte must be a byte value, 0 to 255 or 0x00 to 0xFF, not '0x1G'"},
        {{"--raw=", "COM1"}, "--raw needs a file name"},
        {{"--timestamps=hourly", "COM1"},
         "--timestamps must be clock, delta or since-start, not 'hourly'"},
        {{"--timestamps", "hourly", "COM1"}, "the port must be COM1 .. COM8 or a device path "
                                             "starting with '/', not 'hourly'"},
        {{"--raw", "x", "--log", "x", "COM1"}, "--raw and --log name the same file 'x'"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> views(c.args.begin(), c.args.end());
        EXPECT_EQ(ParseLogOptions(views).error, c.reason);
        LoggerProcess logger(c.args);
        EXPECT_EQ(logger.Exit(), 2) << c.reason;
        EXPECT_EQ(logger.err,
                  "zarnel-log: " + std::string(c.reason) + "\nTry 'zarnel-log --help'.\n");
        EXPECT_EQ(logger.out, "");
    }

    LoggerProcess help({"--help"});
    EXPECT_EQ(help.Exit(), 0);
    EXPECT_EQ(help.out.rfind("Usage: zarnel-log [OPTIONS] PORT\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    LoggerProcess version({"--version"});
    EXPECT_EQ(version.Exit(), 0);
    EXPECT_EQ(version.out, "zarnel-log " + std::string(kVersion) + "\n");
}

// --- The lines ---

class NoRepaint final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

// The view's lines for bytes arriving in one block, with the settings and
// framing the command line gives, each ended by '\n'.
std::string ViewLines(const LogOptions& options, const Bytes& bytes) {
    ByteCounter read{0};
    ByteCounter written{0};
    NoRepaint sink;
    MonitorSettings settings = options.settings;
    settings.rows = 1 << 20;
    UnitFormatter view(settings, read, written, sink);
    view.SetFraming(options.framing);
    view.NoteBlockTime(0);
    for (const std::uint8_t byte : bytes) {
        view.AddByte(byte);
    }
    std::string text;
    for (const std::string& line : testing::LinesOf(view)) {
        text += line + "\n";
    }
    return text;
}

TEST(LogLinesTest, StandardOutputHoldsTheViewsLines) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Bytes bytes;
    };
    const Bytes text{'O', 'K', '\r', '\n', 'v', '=', '4', '2', '\r', '\n', 'e', 'n', 'd'};
    const Case cases[] = {
        {"hex 1-byte", {"--format", "HEX"}, RandomBytes(100, 1)},
        {"text with CR LF", {"--columns", "0"}, text},
        {"unit 2 reversed with columns",
         {"--format", "HEX", "--unit", "2", "--reverse", "--columns", "5"},
         RandomBytes(101, 2)},
        {"break byte",
         {"--format", "hex", "--columns", "16", "--break-byte", "0x0a"},
         {1, 2, 10, 3, 4, 5, 10, 10, 6}},
        {"binary", {"--format", "BINARY", "--columns", "3"}, RandomBytes(20, 3)},
    };
    for (const Case& c : cases) {
        PortMap map;
        PseudoTerminal pty;
        map.Map("COM1", pty.slavePath());
        // Another program holds the terminal too (the fixture, which made
        // the pair, is the device's side and no other user).
        testing::HoldingProcess holder(pty.slavePath());
        ASSERT_TRUE(holder.Ready()) << c.name;
        std::vector<std::string> args = c.options;
        args.push_back("COM1");
        const std::vector<std::string_view> views(args.begin(), args.end());
        const auto parsed = ParseLogOptions(views);
        ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error;

        LoggerProcess logger(args);
        ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << c.name << ": " << logger.err;
        EXPECT_TRUE(logger.ErrHas("zarnel-log: COM1 is also open in PID " +
                                  std::to_string(holder.pid()) + " (sleep)\n"))
            << c.name << ": " << logger.err;
        pty.Send(c.bytes);
        ASSERT_TRUE(WaitFor([&] { return AllRead(pty); })) << c.name;
        logger.Signal(SIGINT);
        EXPECT_EQ(logger.Exit(), 0) << c.name << ": " << logger.err;
        EXPECT_EQ(logger.out, ViewLines(parsed.options, c.bytes)) << c.name;
    }
}

// With --timestamps each line starts with the time of its first byte,
// HH:MM:SS.mmm and a blank, and the rest is the view's line.
TEST(LogLinesTest, TimestampsStartEachLine) {
    PortMap map;
    PseudoTerminal pty;
    map.Map("COM1", pty.slavePath());
    LoggerProcess logger({"--format", "HEX", "--columns", "4", "--timestamps", "COM1"});
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
    const Bytes bytes = RandomBytes(10, 4);
    pty.Send(bytes);
    ASSERT_TRUE(WaitFor([&] { return AllRead(pty); }));
    // Complete lines come out at once, without waiting for the end.
    ASSERT_TRUE(logger.ReadUntil([&] { return logger.out.size() >= 2 * (13 + 4 * 3 + 1); }))
        << logger.out;
    logger.Signal(SIGINT);
    EXPECT_EQ(logger.Exit(), 0) << logger.err;
    LogOptions options;
    options.settings.formatIndex = 1;
    options.settings.columns = 4;
    const std::string expected = ViewLines(options, bytes);
    const std::regex stamp("(^|\n)[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} ");
    EXPECT_EQ(std::regex_replace(logger.out, stamp, "$1"), expected) << logger.out;
    EXPECT_EQ(std::distance(std::sregex_iterator(logger.out.begin(), logger.out.end(), stamp),
                            std::sregex_iterator()),
              3);
}

// --timestamps delta: standard output and the log both count from the
// previous line, the first after the open from nothing; the log's lines
// are standard output's.
TEST(LogLinesTest, TimestampStyleGoesToStandardOutputAndTheLog) {
    PortMap map;
    PseudoTerminal pty;
    map.Map("COM1", pty.slavePath());
    TempDir dir;
    const std::string log = dir.File("delta.log");
    LoggerProcess logger(
        {"--columns", "0", "--timestamps", "delta", "--stdout", "--log", log, "COM1"});
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
    pty.Send({'a', '\r', '\n'});
    ASSERT_TRUE(logger.ReadUntil([&] { return logger.out.find('\n') != std::string::npos; }))
        << logger.out;
    std::this_thread::sleep_for(20ms);  // so the second line comes later
    pty.Send({'b', '\r', '\n'});
    ASSERT_TRUE(WaitFor([&] { return AllRead(pty); }));
    ASSERT_TRUE(logger.ReadUntil([&] { return logger.out.size() >= 2 * 12; })) << logger.out;
    logger.Signal(SIGINT);
    EXPECT_EQ(logger.Exit(), 0) << logger.err;
    const std::regex lines("   \\+0\\.000 a\n {3}\\+[0-9]\\.[0-9]{3} b\n");
    EXPECT_TRUE(std::regex_match(logger.out, lines)) << logger.out;
    EXPECT_EQ(logger.out.find("+0.000 b"), std::string::npos) << logger.out;
    const Bytes written = testing::ReadBytes(log);
    EXPECT_EQ(std::string(written.begin(), written.end()), logger.out);
}

// TEXT reads ANSI escape sequences; --color says whether standard output
// keeps them: always does, never does not, and auto (the default) does not
// on a pipe, as here.
TEST(LogLinesTest, ColorKeepsOrLeavesOutTheEscapes) {
    struct Case {
        std::vector<std::string> options;
        std::string expected;
    };
    const std::string sent = "\x1b[31mERR\x1b[0m x\x1b]0;t\x07\r\n";
    const Case cases[] = {
        {{}, "ERR x\n"},
        {{"--color", "auto"}, "ERR x\n"},
        {{"--color=never"}, "ERR x\n"},
        {{"--color", "always"}, "\x1b[31mERR\x1b[0m x\x1b]0;t\x07\n"},
    };
    for (const Case& c : cases) {
        PortMap map;
        PseudoTerminal pty;
        map.Map("COM1", pty.slavePath());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--columns", "0", "COM1"});
        LoggerProcess logger(args);
        ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
        pty.Send(Bytes(sent.begin(), sent.end()));
        ASSERT_TRUE(WaitFor([&] { return AllRead(pty); }));
        logger.Signal(SIGINT);
        EXPECT_EQ(logger.Exit(), 0) << logger.err;
        EXPECT_EQ(logger.out, c.expected) << ::testing::PrintToString(c.options);
    }
    EXPECT_TRUE(KeepsEscapes(LogOptions::Colour::Auto, true));
    EXPECT_FALSE(KeepsEscapes(LogOptions::Colour::Auto, false));
    const auto bad = ParseLogOptions({"--color", "sometimes", "COM1"});
    EXPECT_EQ(bad.error, "--color must be auto, always or never, not 'sometimes'");
}

// --- A device lost and back ---

TEST(LogReconnectTest, BytesAfterTheReopenAreLoggedOnALineOfTheirOwn) {
    PortMap map;
    auto first = std::make_unique<PseudoTerminal>();
    map.Plug("COM1", first->slavePath());
    LoggerProcess logger({"--columns", "0", "COM1"});
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
    first->Send({'a', 'b', 'c'});
    ASSERT_TRUE(WaitFor([&] { return AllRead(*first); }));

    // Unplugged: the open line is complete, and the device is waited for.
    map.Plug("COM1", "");
    first->Close();
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 lost (Port lost !")) << logger.err;
    EXPECT_TRUE(logger.ErrHas("); waiting for it to come back\n")) << logger.err;
    EXPECT_TRUE(logger.ReadUntil([&] { return logger.out == "abc\n"; })) << logger.out;

    // The same device back, on another terminal.
    PseudoTerminal second;
    map.Plug("COM1", second.slavePath());
    ASSERT_TRUE(logger.ReadUntil([&] { return logger.ErrCount("COM1 opened") == 2; }))
        << logger.err;
    second.Send({'d', 'e', 'f', '\r', 'g'});
    ASSERT_TRUE(WaitFor([&] { return AllRead(second); }));
    logger.Signal(SIGINT);
    EXPECT_EQ(logger.Exit(), 0) << logger.err;
    EXPECT_EQ(logger.out, "abc\ndef\ng\n");
    // Each change told once: no word of the half-second retries.
    EXPECT_EQ(logger.ErrCount("COM1 opened"), 2) << logger.err;
    EXPECT_EQ(logger.ErrCount("COM1 lost ("), 1) << logger.err;
    EXPECT_EQ(logger.ErrCount("waiting for COM1:"), 0) << logger.err;
    EXPECT_TRUE(logger.err.ends_with("zarnel-log: stopped by SIGINT; 8 bytes received\n"))
        << logger.err;
}

// After a loss the name leads to another terminal: that is said, and
// never opened.
TEST(LogReconnectTest, ANameThatNowLeadsElsewhereIsNotOpened) {
    PortMap map;
    auto first = std::make_unique<PseudoTerminal>();
    map.Plug("COM1", first->slavePath());
    PseudoTerminal other;
    OpenWatch watch(other.slavePath());
    LoggerProcess logger({"COM1"});
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
    map.Plug("COM1", "");
    first->Close();
    map.Map("COM1", other.slavePath());
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 now leads to " + other.slavePath() +
                              ": start zarnel-log again to use it\n"))
        << logger.err;
    logger.Signal(SIGINT);
    EXPECT_EQ(logger.Exit(), 0) << logger.err;
    EXPECT_FALSE(watch.Opened());
    EXPECT_EQ(logger.ErrCount("now leads to"), 1) << logger.err;
}

// A raw TCP server that hangs up on each connection at once: its first
// open and drop are said, the next drop with a count, and then nothing
// more for a while, however often it is connected to again.
TEST(LogReconnectTest, AServerThatHangsUpAtOnceIsSaidOnceWithACount) {
    PortMap map;
    LoopbackPeer hangUp(LoopbackPeer::HangUp{{'n', 'o'}});
    map.Map("COM1", "tcp://127.0.0.1:" + std::to_string(hangUp.port()));
    LoggerProcess logger({"COM1"});
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 lost again (2 times)")) << logger.err;
    ASSERT_TRUE(logger.ReadUntil([&] { return hangUp.Connections() >= 4; })) << logger.err;
    logger.Signal(SIGINT);
    EXPECT_EQ(logger.Exit(), 0) << logger.err;
    EXPECT_EQ(logger.ErrCount("connecting to COM1"), 1) << logger.err;
    EXPECT_EQ(logger.ErrCount("COM1 opened"), 2) << logger.err;
    EXPECT_EQ(logger.ErrCount("COM1 lost ("), 1) << logger.err;
    EXPECT_EQ(logger.ErrCount("lost again"), 1) << logger.err;
}

// The modem lines are asked for as the window asks for them with the same
// Port Settings: DTR and RTS low unless the handshake drives one. A server
// of the test's own records the requests (pseudo-terminals have no modem
// lines to read back).
TEST(LogPortTest, DtrAndRtsStayLowUnlessAHandshakeDrivesThem) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Bytes controls;
    };
    // SET-CONTROL values (RFC 2217): 1 no flow control, 3 hardware flow
    // control; 8/9 DTR on/off; 11/12 RTS on/off. The handshake's RTS is
    // the server's own to drive.
    const Case cases[] = {
        {"defaults", {}, {1, 9, 12}},
        {"no flow control", {"--flow", "none"}, {1, 9, 12}},
        {"RTS handshake", {"--flow", "rtscts"}, {3, 9}},
        {"DTR handshake", {"--flow", "dsrdtr"}, {1, 8, 12}},
    };
    for (const Case& c : cases) {
        PortMap map;
        testing::ComPortResponder responder;
        LoopbackPeer peer([&](const Bytes& chunk) { return responder.Answer(chunk); });
        map.Map("COM1", "rfc2217://127.0.0.1:" + std::to_string(peer.port()));
        std::vector<std::string> args = c.options;
        args.push_back("COM1");
        LoggerProcess logger(args);
        ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << c.name << ": " << logger.err;
        // The lines are set without waiting for the server's word.
        EXPECT_TRUE(WaitFor([&] { return responder.Controls().size() >= c.controls.size(); }))
            << c.name;
        EXPECT_EQ(responder.Controls(), c.controls) << c.name;
        logger.Signal(SIGINT);
        EXPECT_EQ(logger.Exit(), 0) << c.name << ": " << logger.err;
    }
}

// A COM name whose port map entry leads to nothing yet is waited for, not
// refused (and never leads to /dev/ttyS*: the entry is there).
TEST(LogReconnectTest, ADeviceNotThereYetIsWaitedFor) {
    PortMap map;
    TempDir dir;
    map.Map("COM2", dir.File("ttyUSB7"));
    LoggerProcess logger({"--format", "HEX", "COM2"});
    ASSERT_TRUE(logger.ErrHas(
        "zarnel-log: waiting for COM2: Open Port FAILED !No such file or directory\n"))
        << logger.err;
    PseudoTerminal pty;
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), dir.File("ttyUSB7").c_str()), 0);
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM2 opened\n")) << logger.err;
    pty.Send({0x12, 0x34});
    ASSERT_TRUE(WaitFor([&] { return AllRead(pty); }));
    logger.Signal(SIGTERM);
    EXPECT_EQ(logger.Exit(), 0) << logger.err;
    EXPECT_EQ(logger.out, " 12 34\n");
}

// --- The end ---

// Bytes read just before the signal are in the file: the writers drain
// their queues before the program ends. Standard output stays quiet.
TEST(LogEndTest, SigintWritesEveryByteReceivedAndEndsWithStatus0) {
    struct Case {
        const char* option;
        const char* file;
    };
    const Case cases[] = {{"--raw", "flood.bin"}, {"--log", "flood.log"}};
    for (const Case& c : cases) {
        PortMap map;
        PseudoTerminal pty;
        TempDir dir;
        map.Map("COM1", pty.slavePath());
        const std::string path = dir.File(c.file);
        LoggerProcess logger({"--format", "HEX", "--columns", "16", c.option, path, "COM1"});
        ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
        const Bytes bytes = RandomBytes(200000, 5);
        pty.Send(bytes);
        ASSERT_TRUE(WaitFor([&] { return AllRead(pty); }));
        logger.Signal(SIGINT);
        EXPECT_EQ(logger.Exit(), 0) << logger.err;
        EXPECT_EQ(logger.out, "");
        EXPECT_TRUE(logger.err.ends_with("zarnel-log: stopped by SIGINT; 200000 bytes received\n"))
            << logger.err;
        const Bytes written = testing::ReadBytes(path);
        if (std::string(c.option) == "--raw") {
            EXPECT_TRUE(written == bytes) << written.size() << " bytes";
            continue;
        }
        // Each log line: its time, then what the view shows.
        std::string lines;
        const std::string text(written.begin(), written.end());
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            ASSERT_GE(end - at, 13u);
            ASSERT_EQ(text[at + 2], ':');
            lines.append(text, at + 13, end + 1 - (at + 13));
            at = end + 1;
        }
        LogOptions options;
        options.settings.formatIndex = 1;
        options.settings.columns = 16;
        EXPECT_TRUE(lines == ViewLines(options, bytes)) << "the log's lines are not the view's";
    }
}

// Standard output is a pipe whose reader holds it open and takes nothing,
// while the device sends far more than the bound of what may wait for it:
// the run ends with the reason and status 1, although the output's writer
// is held in a write that never returns.
TEST(LogEndTest, AReaderThatTakesNothingEndsTheRunAtTheQueuesBound) {
    PortMap map;
    PseudoTerminal pty;
    map.Map("COM1", pty.slavePath());
    LoggerProcess logger({"--format", "HEX", "COM1"}, false);
    ASSERT_TRUE(logger.ErrHas("zarnel-log: COM1 opened\n")) << logger.err;
    // The device sends until the run has ended; the fixture keeps its own
    // end of the terminal, so the sender is told to stop rather than left
    // waiting for a reader that is gone.
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const Bytes block = RandomBytes(1 << 20, 6);
        while (!stop.load()) {
            pty.SendUntil(block, stop);
        }
    });
    struct StopDevice {
        std::atomic<bool>& stop;
        std::thread& device;
        ~StopDevice() {
            stop = true;
            device.join();
        }
    } stopDevice{stop, device};
    const std::string reason =
        "zarnel-log: The output to standard output stopped: more than 64 MiB waited to be "
        "written, its reader did not keep up.\n";
    ASSERT_TRUE(logger.ErrHas(reason)) << logger.err;
    EXPECT_EQ(logger.Exit(), 1) << logger.err;
    EXPECT_TRUE(logger.err.ends_with(reason)) << logger.err;
    EXPECT_EQ(logger.ErrCount("stopped:"), 1) << logger.err;
}

// --- Refusals ---

// A port that can not be used for a reason other than not being there
// ends the run with the port layer's text and status 1; a file the program
// must not write ends it before the port is opened.
TEST(LogRefusalTest, PortsAndFilesThatCanNotBeUsedEndWithStatus1) {
    PortMap map;
    TempDir dir;
    PseudoTerminal held;
    // Another program holds the terminal, locked as the port layer locks it.
    const int holder = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    map.Map("COM3", held.slavePath());
    testing::WriteBytes(dir.File("plain"), {1, 2, 3});
    map.Map("COM4", dir.File("plain"));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    PseudoTerminal free;
    map.Map("COM5", free.slavePath());

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"COM3"},
         "zarnel-log: COM3 can not be used: Open Port FAILED !Resource temporarily "
         "unavailable\n"},
        {{"COM4"},
         "zarnel-log: COM4 can not be used: SetPortState FAILED !Inappropriate ioctl for "
         "device\n"},
        {{"--raw", dir.File("fifo"), "COM5"},
         "zarnel-log: " + dir.File("fifo") +
             " is not a regular file; a capture is only written into a file of its own.\n"},
        {{"--log", dir.File("taken.log"), "COM5"},
         "zarnel-log: " + dir.File("taken.log") +
             " is in use by another capture; a capture is only written into a file of its "
             "own.\n"},
    };
    // The last case's file is held as a running capture holds its own.
    testing::WriteBytes(dir.File("taken.log"), {4, 5, 6});
    const int capture = ::open(dir.File("taken.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(capture, LOCK_EX | LOCK_NB), 0);
    for (const Case& c : cases) {
        LoggerProcess logger(c.args);
        EXPECT_EQ(logger.Exit(), 1) << logger.err;
        EXPECT_TRUE(logger.err.ends_with(c.message)) << logger.err;
        EXPECT_EQ(logger.out, "");
    }
    // Nothing was written into what was refused.
    EXPECT_EQ(testing::ReadBytes(dir.File("plain")), Bytes({1, 2, 3}));
    EXPECT_EQ(testing::ReadBytes(dir.File("taken.log")), Bytes({4, 5, 6}));
    ::close(capture);
    ::close(holder);
}

}  // namespace
}  // namespace zarnel
