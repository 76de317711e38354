// Open Capture of a log: a log written in HEX by the log capture itself
// gives back exactly the received bytes; logs of other formats, sent lines
// aside, are refused with the program's message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/historyfile.h"
#include "core/historytexts.h"
#include "core/receivehistory.h"
#include "display/capturefile.h"
#include "display/hexlogread.h"
#include "support/historycopy.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempDir;

struct LogSetup {
    const char* name;
    std::int32_t format = kFormatHex;
    std::int32_t unitLengthIndex = 0;
    bool reverse = false;
    std::int32_t columns = 16;
    bool stampAlways = true;
    bool charColumn = false;
    TextEncoding encoding = TextEncoding::Latin1;
};

void PrintTo(const LogSetup& s, std::ostream* os) {
    *os << s.name;
}

// Every byte value twice, in blocks of uneven sizes, with sent blocks and
// a break of the port between them.
Bytes AllValues() {
    Bytes bytes;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<std::uint8_t>(round == 0 ? b : 255 - b));
        }
    }
    return bytes;
}

// Writes bytes through a log capture as the program does, returning its path.
std::string WriteLog(const TempDir& dir, const LogSetup& s, const Bytes& bytes) {
    CaptureFile::Options options;
    options.kind = CaptureKind::Log;
    options.display.formatIndex = s.format;
    options.display.unitLengthIndex = s.unitLengthIndex;
    options.display.reverseBytes = s.reverse ? 1 : 0;
    options.display.columns = s.columns;
    options.encoding = s.encoding;
    options.framing.charColumn = s.charColumn;
    options.framing.breakByte = 0x0A;  // lines of any length
    options.stampAlways = s.stampAlways;
    ByteCounter count{0};
    std::string error;
    const std::string path = dir.File(std::string(s.name) + ".log");
    auto capture = CaptureFile::Start(path, options, count, error);
    EXPECT_NE(capture, nullptr) << error;
    if (capture == nullptr) {
        return path;
    }
    std::int64_t timeUs = std::int64_t{1'700'000'000} * 1'000'000;
    const Bytes sent = {'A', 'T', '\r', 0xFF};
    for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size % 37 + 5) {
        size = std::min(size, bytes.size() - at);
        count += size;
        capture->Record(ByteDirection::Received, bytes.data() + at, size, timeUs);
        if (at % 3 == 0) {
            capture->Record(ByteDirection::Sent, sent.data(), sent.size(), timeUs);
        }
        // A break drops a half-built unit, as the view does: only
        // between whole units here.
        if (at % 7 == 0 && (at + size) % 4 == 0) {
            capture->RecordBreak();
        }
        timeUs += 1000;
    }
    capture->Stop();
    return path;
}

// The received bytes of a history, in order.
Bytes Received(const ReceiveHistory& history) {
    Bytes joined;
    testing::CopyOf(history).ForEach([&](const HistoryBlock& b) {
        if (b.direction == ByteDirection::Received) {
            joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
        }
    });
    return joined;
}

HistoryFileLoad Read(const std::string& path, ReceiveHistory& into, bool reverse) {
    const HistoryFileOpen open = OpenHistoryFile(path);
    EXPECT_EQ(open.error, "");
    return ReadHexLog(open.file, "the.log", into, 0, reverse);
}

class HexLogReadTest : public ::testing::TestWithParam<LogSetup> {};

TEST_P(HexLogReadTest, GivesBackTheReceivedBytes) {
    const LogSetup& s = GetParam();
    TempDir dir;
    const Bytes bytes = AllValues();
    const std::string path = WriteLog(dir, s, bytes);
    ReceiveHistory history(1 << 20);
    const HistoryFileLoad load = Read(path, history, s.reverse);
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(Received(history), bytes);
    EXPECT_EQ(load.fileBytes, bytes.size());
    EXPECT_EQ(load.keptBytes, bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Logs, HexLogReadTest,
    ::testing::Values(LogSetup{"Stamped"}, LogSetup{"Unstamped", kFormatHex, 0, false, 16, false},
                      LogSetup{"CharacterColumn", kFormatHex, 0, false, 16, true, true},
                      LogSetup{"CharacterColumnUtf8", kFormatHex, 0, false, 5, false, true,
                               TextEncoding::Utf8},
                      LogSetup{"TwoByteUnits", kFormatHex, 1, false, 8},
                      LogSetup{"FourByteUnitsReversed", kFormatHex, 3, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines keep their recorded times, not the time of the load: each
// line's bytes come as a block of the line's time, on the date that puts
// the line at or before the file's last change, so a log that ran across
// midnight gives its early lines the day before.
TEST(HexLogRead, LinesKeepTheirRecordedTimes) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TempDir dir;
    const std::string path = dir.File("midnight.log");
    const std::string text =
        "23:59:58.250  41 42\n23:59:58.250  43\n23:59:59.500  44\n00:00:01.004  45\n 46\n";
    testing::WriteBytes(path, Bytes(text.begin(), text.end()));
    // 1700006430 s is 2023-11-15 00:00:30 UTC: the last change.
    constexpr std::int64_t kMidnight = 1700006400;
    const timespec times[2] = {{kMidnight + 30, 0}, {kMidnight + 30, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    ReceiveHistory history(1 << 20);
    const HistoryFileLoad load = Read(path, history, false);
    ASSERT_TRUE(load.ok) << load.error;
    struct Timed {
        Bytes bytes;
        std::int64_t timeUs;
        bool operator==(const Timed&) const = default;
    };
    std::vector<Timed> blocks;
    testing::CopyOf(history).ForEach([&](const HistoryBlock& b) {
        blocks.push_back({Bytes(b.bytes.begin(), b.bytes.end()), b.timeUs});
    });
    constexpr std::int64_t kUs = 1000000;
    const std::vector<Timed> expected = {
        {{0x41, 0x42, 0x43}, (kMidnight - 2) * kUs + 250000},
        {{0x44}, (kMidnight - 1) * kUs + 500000},
        {{0x45, 0x46}, (kMidnight + 1) * kUs + 4000},
    };
    ASSERT_EQ(blocks.size(), expected.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(blocks[i].timeUs, expected[i].timeUs) << i;
    }
}

// Values that do not give the bytes back: the whole file is refused with
// the program's words and the file's name, and the history is not touched
// by the caller (the reader's history is its own).
TEST(HexLogRead, RefusesLogsOfOtherFormats) {
    TempDir dir;
    const LogSetup others[] = {
        {"Dec", kFormatDec},        {"Text", kFormatText, 0, false, 0},
        {"Binary", kFormatBinary},  {"BinaryWithColumn", kFormatBinary, 0, false, 16, true, true},
        {"Float", kFormatFloat, 3},
    };
    for (const LogSetup& s : others) {
        SCOPED_TRACE(s.name);
        const std::string path = WriteLog(dir, s, AllValues());
        ReceiveHistory history(1 << 20);
        const HistoryFileLoad load = Read(path, history, false);
        EXPECT_FALSE(load.ok);
        EXPECT_EQ(load.error.substr(0, load.error.find('\n')), texts::kLogNotHex);
        EXPECT_NE(load.error.find("\nthe.log"), std::string::npos) << load.error;
    }
    // Hand-made lines: a time alone is no unit, units must keep one
    // width, and a column must show the line's bytes.
    const std::string damaged[] = {
        " 41 42\n 4\n", " 41 42\n 4142\n", " 41 42  AC\n", " 41 42 x\n", " 41 42\nhello\n", " 4a\n",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        const std::string path = dir.File("hand.log");
        testing::WriteBytes(path, Bytes(text.begin(), text.end()));
        ReceiveHistory history(1 << 20);
        EXPECT_FALSE(Read(path, history, false).ok);
    }
}

// A last line cut while a capture writes it is left out; the history keeps
// the end of what its bound holds, counted in bytes of the log.
TEST(HexLogRead, CutLastLineAndTheBound) {
    TempDir dir;
    const std::string path = dir.File("cut.log");
    const std::string text = "12:00:00.000  00 01 02\n12:00:00.000 >>  41\n 03 04\n 0";
    testing::WriteBytes(path, Bytes(text.begin(), text.end()));
    ReceiveHistory history(1 << 20);
    HistoryFileLoad load = Read(path, history, false);
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(Received(history), (Bytes{0, 1, 2, 3, 4}));

    const Bytes bytes(200000, 0x5A);
    const std::string big = WriteLog(dir, LogSetup{"Big"}, bytes);
    ReceiveHistory small(ReceiveHistory::kLoadBlock * 2);
    load = Read(big, small, false);
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.fileBytes, bytes.size());
    EXPECT_LT(load.keptBytes, bytes.size());
    EXPECT_EQ(load.keptFrom + load.keptBytes, bytes.size());
    EXPECT_EQ(Received(small).size(), load.keptBytes);
}

}  // namespace
}  // namespace zarnel
