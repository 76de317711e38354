// Capture files: what a raw and a log capture hold, the count check, a
// full disk, files that are not the capture's to write, and a capture
// coming and going while a worker records.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/blockbus.h"
#include "core/syserror.h"
#include "core/zarnelapp.h"
#include "display/capturefile.h"
#include "display/capturelog.h"
#include "display/unitformatter.h"
#include "serial/portlink.h"
#include "support/fakedriver.h"
#include "support/formatterlines.h"
#include "support/hangwatch.h"
#include "support/openwatch.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace zarnel {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;
using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::TempDir;

Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<CaptureFile> StartOrFail(const std::string& path,
                                         const CaptureFile::Options& options,
                                         const ByteCounter& count) {
    std::string error;
    auto capture = CaptureFile::Start(path, options, count, error);
    EXPECT_NE(capture, nullptr) << error;
    return capture;
}

TEST(CaptureKindTest, SuffixChoosesTheKind) {
    const std::pair<const char*, std::optional<CaptureKind>> cases[] = {
        {"/tmp/a.bin", CaptureKind::Raw},    {"/tmp/a.BIN", CaptureKind::Raw},
        {"/tmp/a.log", CaptureKind::Log},    {"a.b.Log", CaptureKind::Log},
        {"/tmp/a.txt", std::nullopt},        {"/tmp/a", std::nullopt},
        {"/tmp/x.log/capture", std::nullopt}};
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(CaptureKindOfName(path), kind) << path;
    }
}

// The real worker reads a pseudo-terminal and publishes its blocks to the
// capture, a member of the byte path as the window's is.
TEST(RawCaptureTest, HoldsExactlyTheBytesReceivedThroughThePort) {
    testing::PortMap map;
    testing::PseudoTerminal pty;
    map.Map("COM1", pty.slavePath());
    testing::RecordingMessageBox messages;
    CZarnelApp app(messages);
    testing::FakeDriver driver;
    PortLink link(app, driver);
    TempDir dir;
    link.Start();
    ASSERT_TRUE(WaitFor([&] { return app.portOpen.load(); })) << app.StatusText();

    auto capture = StartOrFail(dir.File("c.bin"), {}, app.bytesRead);
    ASSERT_NE(capture, nullptr);
    app.blocks.Join(*capture);
    const Bytes sent = RandomBytes(300000, 7);
    pty.Send(sent);
    ASSERT_TRUE(WaitFor([&] { return app.bytesRead.load() == sent.size(); }));
    app.blocks.Leave(*capture);
    capture->Stop();
    link.Stop();

    EXPECT_EQ(ReadBytes(capture->path()), sent);
    EXPECT_EQ(capture->FileSize(), sent.size());
    EXPECT_EQ(capture->ReceivedBytesWritten(), sent.size());
    EXPECT_EQ(capture->Failure(), "");
    EXPECT_EQ(capture->CountReport(app.bytesRead.load()), "");
}

TEST(RawCaptureTest, LeavesSentBytesOut) {
    TempDir dir;
    ByteCounter count{0};
    auto capture = StartOrFail(dir.File("c.bin"), {}, count);
    ASSERT_NE(capture, nullptr);
    const Bytes a{1, 2, 3}, sent{0x41, 0x54, 0x0D}, b{4, 5};
    count += a.size();
    capture->Record(ByteDirection::Received, a.data(), a.size(), 0);
    capture->Record(ByteDirection::Sent, sent.data(), sent.size(), 0);
    count += b.size();
    capture->Record(ByteDirection::Received, b.data(), b.size(), 0);
    capture->Stop();
    EXPECT_EQ(ReadBytes(capture->path()), Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(capture->CountReport(count.load()), "");
}

struct TimedBlock {
    ByteDirection direction;
    Bytes bytes;
    std::int64_t msAfterStart;
};

struct LogCase {
    const char* name;
    std::int32_t formatIndex;
    std::int32_t unitLengthIndex;
    std::int32_t columns;
    bool reverse;
    TextEncoding encoding;
    std::vector<TimedBlock> blocks;
    const char* expected;
};

// Names a case in test output instead of dumping its bytes.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr auto kIn = ByteDirection::Received;
constexpr auto kOut = ByteDirection::Sent;

// 1700000000 s is 22:13:20 UTC.
constexpr std::int64_t kStartUs = 1700000000LL * 1000000;

class LogCaptureTest : public ::testing::TestWithParam<LogCase> {
  protected:
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_P(LogCaptureTest, WritesTheDisplayedLinesWithTheTimeOfTheirFirstByte) {
    const LogCase& c = GetParam();
    TempDir dir;
    ByteCounter count{0};
    CaptureFile::Options options;
    options.kind = CaptureKind::Log;
    options.display.formatIndex = c.formatIndex;
    options.display.unitLengthIndex = c.unitLengthIndex;
    options.display.columns = c.columns;
    options.display.reverseBytes = c.reverse ? 1 : 0;
    options.display.rows = 1;  // the view's row count must not limit the log
    options.encoding = c.encoding;
    auto capture = StartOrFail(dir.File("c.log"), options, count);
    ASSERT_NE(capture, nullptr);
    for (const TimedBlock& block : c.blocks) {
        if (block.direction == kIn) {
            count += block.bytes.size();
        }
        capture->Record(block.direction, block.bytes.data(), block.bytes.size(),
                        kStartUs + block.msAfterStart * 1000 + 999);
    }
    capture->Stop();
    EXPECT_EQ(ReadText(capture->path()), c.expected);
    EXPECT_EQ(capture->CountReport(count.load()), "");
}

// A log started from the window hears of a reconnection as every member of
// the bus does: its open line ends there, as the view's does, and a unit
// half built is dropped.
TEST_F(LogCaptureTest, AReopenedPortEndsTheOpenLineAsTheViewDoes) {
    TempDir dir;
    ByteCounter count{0};
    CaptureFile::Options options;
    options.kind = CaptureKind::Log;
    options.display.formatIndex = kFormatHex;
    options.display.unitLengthIndex = 1;  // 2-byte units
    options.display.columns = 8;
    auto capture = StartOrFail(dir.File("c.log"), options, count);
    ASSERT_NE(capture, nullptr);
    const Bytes before{0x41, 0x42, 0x43};
    const Bytes after{0x44, 0x45};
    count += before.size() + after.size();
    ByteTap& member = *capture;
    member.Record(kIn, before.data(), before.size(), kStartUs);
    member.PortReopened(kStartUs + 1000000);
    member.Record(kIn, after.data(), after.size(), kStartUs + 2000000);
    capture->Stop();
    EXPECT_EQ(ReadText(capture->path()), "22:13:20.000  4142\n22:13:22.000  4445\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, LogCaptureTest,
                         ::testing::Values(
                             // A line's time is its first byte's, though it is written only when
                             // complete; a sent block is written when it comes.
                             LogCase{"HexLinesAndSentData",
                                     1,
                                     0,
                                     4,
                                     false,
                                     TextEncoding::Latin1,
                                     {{kIn, {1, 2, 3}, 123},
                                      {kIn, {4, 5}, 1500},
                                      {kOut, {0xAA, 0xBB}, 2000},
                                      {kIn, {6, 7, 8, 9}, 3250}},
                                     "22:13:20.123  01 02 03 04\n"
                                     "22:13:22.000 >>  AA BB\n"
                                     "22:13:21.500  05 06 07 08\n"
                                     "22:13:23.250  09\n"},
                             // A unit split over two blocks is timed by its first byte; a unit
                             // left incomplete is not shown.
                             LogCase{"ReversedTwoByteUnits",
                                     1,
                                     1,
                                     2,
                                     true,
                                     TextEncoding::Latin1,
                                     {{kIn, {1}, 59999}, {kIn, {2, 3, 4, 5}, 61000}},
                                     "22:14:19.999  0201 0403\n"},
                             LogCase{"TextEndsLinesAtCarriageReturnLatin1",
                                     0,
                                     0,
                                     0,
                                     false,
                                     TextEncoding::Latin1,
                                     {{kIn, {'a', 'b', '\r', '\n', 'c', 'd', 0xE9, '\r'}, 0},
                                      {kOut, {'A', 'T', '\r'}, 10}},
                                     "22:13:20.000 ab\n"
                                     "22:13:20.000 cd\xC3\xA9\n"
                                     "22:13:20.010 >> AT\n"},
                             LogCase{"TextInUtf8KeepsSequencesAndMarksBadBytes",
                                     0,
                                     0,
                                     0,
                                     false,
                                     TextEncoding::Utf8,
                                     {{kIn, {0xC3, 0xA9, 0xFF, '!'}, 3600000}},
                                     "23:13:20.000 \xC3\xA9\xEF\xBF\xBD!\n"},
                             LogCase{"DecWithoutColumnsIsOneUnitALine",
                                     3,
                                     0,
                                     0,
                                     false,
                                     TextEncoding::Latin1,
                                     {{kIn, {7, 255}, 1}},
                                     "22:13:20.001  7\n22:13:20.001  -1\n"}),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.name);
                         });

class NoRepaint final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

// The log breaks lines by rules of its own for speed; they must give the
// view's lines exactly, whatever the settings, the line breaks in force and
// however the bytes come in blocks. The view is given the same block times
// and shows its own timestamps, which must then be the log's line times.
TEST(CaptureLogTest, LinesAreTheViewsLines) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        std::int32_t formatIndex, unitLengthIndex, columns;
        bool reverse;
        std::int32_t silenceMs = 0;   // 0: no silence break
        std::int32_t breakByte = -1;  // -1: no byte break
    };
    const Case cases[] = {
        {0, 0, 0, false},
        {0, 0, 5, false},
        {0, 1, 0, false},
        {1, 0, 8, false},
        {1, 0, 0, false},
        {1, 1, 3, true},
        {2, 0, 4, false},
        {3, 1, 6, true},
        {3, 2, 2, false},
        {4, 3, 4, false},
        {4, 3, 0, true},
        {9, 0, 3, false},
        // Byte-table units, each break alone and both together.
        {0, 0, 0, false, 50},
        {0, 0, 0, false, 0, 'Z'},
        {1, 0, 8, false, 0, 'a'},
        {2, 0, 6, false, 50, ' '},
        // Longer units: a silence inside a unit, a break byte in any place.
        {1, 1, 3, true, 50},
        {0, 1, 0, false, 0, 'b'},
        {4, 3, 0, true, 50, '\n'},
        {3, 2, 5, false, 50, 0},
        // A format outside the table.
        {9, 0, 3, false, 50, 'Z'},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        MonitorSettings settings;
        settings.formatIndex = c.formatIndex;
        settings.unitLengthIndex = c.unitLengthIndex;
        settings.columns = c.columns;
        settings.reverseBytes = c.reverse ? 1 : 0;
        settings.rows = 1 << 20;
        LineFraming framing;
        framing.silenceMs = c.silenceMs;
        framing.breakByte = c.breakByte;
        // TEXT gets line ends often; the bytes stay ASCII so that the log's
        // UTF-8 is the view's bytes.
        const Bytes text{'a', 'b', 'Z', ' ', '\r', '\n', 0};
        Bytes data(4000);
        for (auto& byte : data) {
            byte = c.formatIndex == 0 ? text[random() % text.size()]
                                      : static_cast<std::uint8_t>(random());
        }
        // Block lengths and the gaps before them, just short of the silence,
        // at it and well past it among them.
        const std::int64_t gapsUs[] = {0, 1000, 49999, 50000, 120000};
        struct Block {
            std::size_t at, length;
            std::int64_t timeUs;
        };
        std::vector<Block> blocks;
        std::int64_t timeUs = kStartUs;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t length = std::min<std::size_t>(data.size() - at, 1 + random() % 37);
            blocks.push_back({at, length, timeUs});
            at += length;
            timeUs += gapsUs[random() % std::size(gapsUs)];
        }

        ByteCounter read{0}, written{0};
        NoRepaint sink;
        UnitFormatter view(settings, read, written, sink);
        LineFraming shown = framing;
        shown.timestamps = true;
        view.SetFraming(shown);
        for (const Block& block : blocks) {
            view.NoteBlockTime(block.timeUs);
            for (std::size_t i = 0; i < block.length; ++i) {
                view.AddByte(data[block.at + i]);
            }
        }
        std::string expected;
        for (const std::string& line : testing::LinesOf(view)) {
            expected += line + "\n";
        }

        CaptureLog log(settings, TextEncoding::Latin1, framing);
        std::string out;
        for (const Block& block : blocks) {
            log.AddReceived(data.data() + block.at, block.length, block.timeUs, out);
        }
        log.Finish(out);
        EXPECT_EQ(out, expected) << "format " << c.formatIndex << " length " << c.unitLengthIndex
                                 << " columns " << c.columns << " silence " << c.silenceMs
                                 << " break " << c.breakByte;
    }
}

// Lines as the view shows them (no time unless the framing asks), across
// reconnections (a break drops a half-built unit and ends the line), each
// given out as soon as it is complete.
TEST(CaptureLogTest, UntimedLinesAcrossReconnectionsAreTheViewsAsSoonAsComplete) {
    struct Case {
        std::int32_t formatIndex, unitLengthIndex, columns;
        std::int32_t breakByte = -1;
    };
    const Case cases[] = {
        {0, 0, 0}, {0, 0, 5},      {1, 0, 8},      {1, 1, 3},      {3, 2, 2},
        {4, 3, 0}, {0, 0, 0, 'Z'}, {2, 0, 6, ' '}, {1, 1, 0, 'b'},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        MonitorSettings settings;
        settings.formatIndex = c.formatIndex;
        settings.unitLengthIndex = c.unitLengthIndex;
        settings.columns = c.columns;
        settings.rows = 1 << 20;
        LineFraming framing;
        framing.breakByte = c.breakByte;
        const Bytes text{'a', 'b', 'Z', ' ', '\r', '\n'};
        ByteCounter read{0}, written{0};
        NoRepaint sink;
        UnitFormatter view(settings, read, written, sink);
        view.SetFraming(framing);
        CaptureLog log(settings, TextEncoding::Latin1, framing, false);
        std::string out;
        std::int64_t timeUs = kStartUs;
        for (int block = 0; block < 300; ++block) {
            if (random() % 8 == 0) {
                view.BreakUnit();
                log.BreakReceived(out);
            }
            Bytes bytes(1 + random() % 9);
            for (auto& byte : bytes) {
                byte = c.formatIndex == 0 ? text[random() % text.size()]
                                          : static_cast<std::uint8_t>(random());
            }
            timeUs += 1000;
            view.NoteBlockTime(timeUs);
            for (const std::uint8_t byte : bytes) {
                view.AddByte(byte);
            }
            log.AddReceived(bytes.data(), bytes.size(), timeUs, out);
            // Every line the view has is out, but the last, which may
            // still grow.
            std::string complete;
            const auto lines = testing::LinesOf(view);
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                complete += lines[i] + "\n";
            }
            ASSERT_TRUE(out == complete || out == complete + lines.back() + "\n")
                << "format " << c.formatIndex << " columns " << c.columns << " block " << block
                << ":\n"
                << out << "--- the view's complete lines:\n"
                << complete;
        }
        log.Finish(out);
        std::string expected;
        for (const std::string& line : testing::LinesOf(view)) {
            expected += line + "\n";
        }
        EXPECT_EQ(out, expected) << "format " << c.formatIndex << " columns " << c.columns;
    }

    // A line its last unit ended, or filled, is out before another byte.
    MonitorSettings text;
    text.columns = 0;
    CaptureLog textLog(text, TextEncoding::Latin1, {}, false);
    std::string out;
    const Bytes line{'o', 'k', '\r'};
    textLog.AddReceived(line.data(), line.size(), kStartUs, out);
    EXPECT_EQ(out, "ok\n");
    MonitorSettings hex;
    hex.formatIndex = 1;
    hex.columns = 2;
    CaptureLog hexLog(hex, TextEncoding::Latin1, {}, false);
    out.clear();
    const Bytes two{1, 2};
    hexLog.AddReceived(two.data(), two.size(), kStartUs, out);
    EXPECT_EQ(out, " 01 02\n");
}

// The writer on a descriptor it was given (standard output): a reader that
// takes nothing holds only the writer, and the queue's limit ends the
// output with a message; a reader that went away ends it with the
// system's text.
TEST(CaptureStreamTest, AReaderThatDoesNotTakeTheLinesNeverHoldsTheWorker) {
    ::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        bool readerCloses;
        const char* failure;
    };
    const Case cases[] = {
        {"stalled", false,
         "The output to standard output stopped: more than 1 MiB waited to be written, its "
         "reader did not keep up."},
        {"gone", true, "The output to standard output stopped: Broken pipe."},
    };
    for (const Case& c : cases) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        ByteCounter count{0};
        CaptureFile::Options options;
        options.queueLimit = std::size_t{1} << 20;
        std::string error;
        auto output =
            CaptureFile::StartOnDescriptor(pipeEnds[1], "standard output", options, count, error);
        ASSERT_NE(output, nullptr) << error;
        // The output writes through its own copy.
        ::close(pipeEnds[1]);
        if (c.readerCloses) {
            ::close(pipeEnds[0]);
        }
        // Four times the queue's limit, far more than the pipe holds: each
        // call only queues (or drops once the output has ended) and returns.
        const Bytes block = RandomBytes(64 << 10, 3);
        for (int i = 0; i < 64; ++i) {
            output->Record(kIn, block.data(), block.size(), 0);
            count += block.size();
        }
        Bytes taken;
        if (!c.readerCloses) {
            // The output is known to have stopped before the reader took
            // anything, and its end waits for nothing from that reader: the
            // writer gives up the write the pipe does not take.
            EXPECT_EQ(output->Failure(), c.failure) << c.name << ", before the reader took any";
            {
                const testing::HangWatch watch("the end of an output whose reader takes nothing",
                                               10s);
                output->Stop();
            }
            // Now the reader takes what the writer put into the pipe.
            std::uint8_t buffer[1 << 16];
            ssize_t n = 0;
            while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
                taken.insert(taken.end(), buffer, buffer + n);
            }
            ::close(pipeEnds[0]);
        }
        ASSERT_TRUE(WaitFor([&] { return output->Finished(); })) << c.name;
        output->Stop();
        EXPECT_EQ(output->Failure(), c.failure) << c.name;
        // What came out is what went in, as far as it went: the batches the
        // writer held, not the rest.
        ASSERT_LT(taken.size(), 64 * block.size()) << c.name;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            ASSERT_EQ(taken[i], block[i % block.size()]) << c.name << " byte " << i;
        }
    }
}

// The count check compares the capture with the port's count, read at each
// block on the worker's side, where the block is already counted.
TEST(CaptureCountTest, ReportsBytesCountedButNotCaptured) {
    struct Case {
        const char* name;
        std::uint64_t countedBetween;  // bytes the port counted after the first block
        bool clearBetween;
        const char* expectedPart;  // "" = no report
    };
    const Case cases[] = {
        {"exact", 0, false, ""},
        {"missed", 100, false, "lacks 100 bytes"},
        {"cleared", 0, true, "counters were cleared"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ByteCounter count{5000};
        auto capture = StartOrFail(dir.File("c.bin"), {}, count);
        ASSERT_NE(capture, nullptr);
        const Bytes block{1, 2, 3, 4};
        count += block.size();
        capture->Record(kIn, block.data(), block.size(), 0);
        if (c.clearBetween) {
            count = 0;
        }
        count += c.countedBetween;
        count += block.size();
        capture->Record(kIn, block.data(), block.size(), 0);
        capture->Stop();
        const std::string report = capture->CountReport(count.load());
        if (c.expectedPart[0] == '\0') {
            EXPECT_EQ(report, "") << c.name;
        } else {
            EXPECT_NE(report.find(c.expectedPart), std::string::npos) << c.name << ": " << report;
        }
    }
}

// A file size limit stands in for a full disk: the writer meets EFBIG (the
// signal it would raise is ignored, as a full disk raises none).
TEST(CaptureFailureTest, FullFileStopsWithTheSystemTextAndKeepsAReadablePrefix) {
    TempDir dir;
    const std::string path = dir.File("full.bin");
    const Bytes data = RandomBytes(30000, 11);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10000, 10000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ByteCounter count{0};
        std::string error;
        auto capture = CaptureFile::Start(path, {}, count, error);
        if (capture == nullptr) {
            _exit(2);
        }
        for (std::size_t at = 0; at < data.size(); at += 1000) {
            count += 1000;
            capture->Record(kIn, data.data() + at, 1000, 0);
        }
        // The writer ends by itself; Stop only waits for it.
        for (int i = 0; i < 500 && capture->Failure().empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        capture->Stop();
        const std::string failure = capture->Failure();
        if (::write(pipeFds[1], failure.data(), failure.size()) < 0) {
            _exit(3);
        }
        _exit(0);
    }
    ::close(pipeFds[1]);
    std::string failure;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        failure.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(failure.find("stopped: " + SystemErrorText(EFBIG) +
                           ". The 10000 bytes written before stay in the file."),
              std::string::npos)
        << failure;
    EXPECT_EQ(ReadBytes(path), Bytes(data.begin(), data.begin() + 10000));
}

TEST(CaptureFailureTest, QueueBeyondItsLimitStopsTheCaptureWithAMessage) {
    TempDir dir;
    ByteCounter count{0};
    CaptureFile::Options options;
    options.queueLimit = 100;
    auto capture = StartOrFail(dir.File("c.bin"), options, count);
    ASSERT_NE(capture, nullptr);
    const Bytes small(50, 1), large(1000, 2);
    capture->Record(kIn, small.data(), small.size(), 0);
    capture->Record(kIn, large.data(), large.size(), 0);
    ASSERT_TRUE(WaitFor([&] { return !capture->Failure().empty(); }));
    capture->Stop();
    EXPECT_NE(capture->Failure().find("did not keep up"), std::string::npos) << capture->Failure();
    EXPECT_EQ(ReadBytes(capture->path()), small);
}

// None of these may be opened for writing, emptied, created or waited on:
// the name is refused as it is, and a link is never followed (one planted
// in a shared folder must not make the capture create or empty a file
// elsewhere).
TEST(CaptureFileTest, RefusesWhatIsNotAFileOfItsOwnWithoutOpeningIt) {
    TempDir dir;
    testing::PseudoTerminal pty;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string kept = dir.File("kept.bin");
    testing::WriteBytes(kept, Bytes(300, 5));
    const std::string planted = dir.File("planted.bin");
    struct Case {
        std::string path;
        std::string linkTo;   // the path is made a symbolic link to this
        std::string watched;  // what must not be opened; "" when it is everyone's
        std::string reason;
    };
    const std::string notRegular = "is not a regular file;";
    const std::string link = "is a symbolic link; a capture is only written into a file of its own";
    const Case cases[] = {
        {fifo, "", fifo, notRegular},
        {folder, "", "", notRegular},
        {pty.slavePath(), "", pty.slavePath(), notRegular},
        {"/dev/null", "", "", notRegular},
        {dir.File("fifo.bin"), fifo, fifo, link},
        {dir.File("kept-link.bin"), kept, kept, link},
        {dir.File("dangling.bin"), planted, "",
         "is a symbolic link to a file that does not exist; a capture never creates a file "
         "through a link."},
    };
    ByteCounter count{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (!c.linkTo.empty()) {
            ASSERT_EQ(::symlink(c.linkTo.c_str(), c.path.c_str()), 0);
        }
        std::optional<testing::OpenWatch> watch;
        if (!c.watched.empty()) {
            watch.emplace(c.watched);
        }
        std::string error;
        EXPECT_EQ(CaptureFile::Start(c.path, {}, count, error), nullptr);
        EXPECT_EQ(error.rfind(c.path + " " + c.reason, 0), 0u) << error;
        if (watch) {
            EXPECT_FALSE(watch->Opened()) << "opened before it was refused";
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(ReadBytes(kept), Bytes(300, 5));
    EXPECT_NE(::access(planted.c_str(), F_OK), 0) << "the link's target was created";
}

// A second capture of a file that one writes (in this program or another)
// is refused, and the first's bytes stay whole: nothing is emptied before
// the lock is held.
TEST(CaptureFileTest, SecondCaptureOfAFileInUseIsRefusedAndChangesNothing) {
    TempDir dir;
    const std::string path = dir.File("shared.bin");
    ByteCounter count{0};
    auto first = StartOrFail(path, {}, count);
    ASSERT_NE(first, nullptr);
    const Bytes a = RandomBytes(100000, 21), b = RandomBytes(50000, 22);
    count += a.size();
    first->Record(kIn, a.data(), a.size(), 0);
    ASSERT_TRUE(WaitFor([&] { return first->FileSize() == a.size(); }));

    std::string error;
    EXPECT_EQ(CaptureFile::Start(path, {}, count, error), nullptr);
    EXPECT_EQ(error, path +
                         " is in use by another capture; a capture is only written into a "
                         "file of its own.");
    EXPECT_EQ(ReadBytes(path), a);

    count += b.size();
    first->Record(kIn, b.data(), b.size(), 0);
    first->Stop();
    EXPECT_EQ(first->Failure(), "");
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(ReadBytes(path), both);

    // Once the first has closed the file, it is free again.
    auto next = StartOrFail(path, {}, count);
    EXPECT_NE(next, nullptr);
}

// What becomes of the file while the capture writes it is told, with the
// bytes and where they are: a deleted or truncated file ends the capture
// at its next write (writing on would lose every byte, or leave a hole of
// zeros); a file renamed away keeps them, which the stop tells.
TEST(CaptureFileTest, FileDeletedReplacedOrTruncatedUnderTheCaptureIsTold) {
    struct Case {
        const char* name;
        void (*act)(const std::string& path, const TempDir& dir);
        const char* expected;  // P stands for the capture's path
        const char* holder;    // the file holding the first bytes captured; "" for none
        std::size_t held;      // how many
    };
    const auto renameOther = [](const std::string& path, const TempDir& dir) {
        testing::WriteBytes(dir.File("other.bin"), Bytes{7, 7, 7});
        ASSERT_EQ(::rename(dir.File("other.bin").c_str(), path.c_str()), 0);
    };
    const Case cases[] = {
        {"deleted", [](const std::string& path, const TempDir&) { ::unlink(path.c_str()); },
         "The capture P was deleted while it ran: the 1000 bytes written to it are lost. The "
         "capture was stopped.",
         "", 0},
        {"renamed over", renameOther,
         "Another file was renamed over the capture P while it ran: the 1000 bytes written to "
         "the capture are lost. The capture was stopped.",
         "", 0},
        {"truncated",
         [](const std::string& path, const TempDir&) {
             ASSERT_EQ(::truncate(path.c_str(), 100), 0);
         },
         "The capture P was truncated while it ran: it holds 100 of the 1000 bytes written to "
         "it. The capture was stopped.",
         "c.bin", 100},
        {"moved",
         [](const std::string& path, const TempDir& dir) {
             ASSERT_EQ(::rename(path.c_str(), dir.File("moved.bin").c_str()), 0);
         },
         "The capture P was renamed or moved while it ran: its 2000 bytes are in the file under "
         "its new name.",
         "moved.bin", 2000},
        {"replaced, kept elsewhere",
         [](const std::string& path, const TempDir& dir) {
             ASSERT_EQ(::link(path.c_str(), dir.File("kept.bin").c_str()), 0);
             testing::WriteBytes(dir.File("other.bin"), Bytes{7, 7, 7});
             ASSERT_EQ(::rename(dir.File("other.bin").c_str(), path.c_str()), 0);
         },
         "Another file took the name of the capture P while it ran: the 2000 bytes written are "
         "in the capture under its new name.",
         "kept.bin", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("c.bin");
        ByteCounter count{0};
        auto capture = StartOrFail(path, {}, count);
        ASSERT_NE(capture, nullptr);
        const Bytes a = RandomBytes(1000, 31), b = RandomBytes(1000, 32);
        count += a.size();
        capture->Record(kIn, a.data(), a.size(), 0);
        ASSERT_TRUE(WaitFor([&] { return capture->FileSize() == a.size(); }));
        c.act(path, dir);
        count += b.size();
        capture->Record(kIn, b.data(), b.size(), 0);
        capture->Stop();

        std::string expected = c.expected;
        expected.replace(expected.find('P'), 1, path);
        EXPECT_EQ(capture->Failure(), expected);
        if (c.holder[0] != '\0') {
            Bytes both = a;
            both.insert(both.end(), b.begin(), b.end());
            EXPECT_EQ(ReadBytes(dir.File(c.holder)), Bytes(both.begin(), both.begin() + c.held));
        }
    }
}

TEST(CaptureFileTest, ReplacesAnExistingRegularFileAndReportsAFolderThatIsMissing) {
    TempDir dir;
    const std::string path = dir.File("old.bin");
    testing::WriteBytes(path, Bytes(5000, 9));
    ByteCounter count{0};
    auto capture = StartOrFail(path, {}, count);
    ASSERT_NE(capture, nullptr);
    const Bytes block{1, 2};
    capture->Record(kIn, block.data(), block.size(), 0);
    capture->Stop();
    EXPECT_EQ(ReadBytes(path), block);

    std::string error;
    EXPECT_EQ(CaptureFile::Start(dir.File("none/c.bin"), {}, count, error), nullptr);
    EXPECT_NE(error.find(SystemErrorText(ENOENT)), std::string::npos) << error;
}

// A worker publishes without pause while captures join and leave the bus;
// each capture must hold whole, consecutive blocks and agree with the
// count, and a capture is destroyed as soon as it has left (the sanitizers
// see that the worker is never inside it then).
TEST(CaptureBusTest, CapturesComeAndGoWhileTheWorkerPublishes) {
    TempDir dir;
    BlockBus bus;
    ByteCounter count{0};
    std::atomic<bool> running{true};
    constexpr std::size_t kBlock = 64;
    std::thread worker([&] {
        std::array<std::uint8_t, kBlock> block{};
        std::uint8_t next = 0;
        while (running.load(std::memory_order_acquire)) {
            for (auto& byte : block) {
                byte = next++;
            }
            count.fetch_add(block.size(), std::memory_order_relaxed);
            bus.Publish(kIn, block.data(), block.size(), 0);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 60; ++round) {
        auto capture = StartOrFail(dir.File("c" + std::to_string(round) + ".bin"), {}, count);
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(bus.Join(*capture));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 7)));
        bus.Leave(*capture);
        capture->Stop();
        EXPECT_EQ(capture->CountReport(count.load()), "") << round;
        const Bytes kept = ReadBytes(capture->path());
        capture.reset();
        ASSERT_EQ(kept.size() % kBlock, 0u) << round;
        for (std::size_t i = 1; i < kept.size(); ++i) {
            ASSERT_EQ(kept[i], static_cast<std::uint8_t>(kept[i - 1] + 1)) << round << " at " << i;
        }
    }
    running.store(false, std::memory_order_release);
    worker.join();
}

}  // namespace
}  // namespace zarnel
