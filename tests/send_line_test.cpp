// The send line's plain parts, without a display: the bytes a line gives,
// the history of lines sent, and the sender whose jobs share the send queue
// with the Send dialog's (the worker is played by hand, one byte a step).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/sendqueue.h"
#include "core/workercontrol.h"
#include "send/linesender.h"
#include "send/sendhistory.h"
#include "support/recordingmessagebox.h"

namespace zarnel {
namespace {

using testing::RecordingMessageBox;
using Bytes = std::vector<std::uint8_t>;

Bytes Contents(const SendBuffer& buffer) {
    return Bytes(buffer.data(), buffer.data() + buffer.length());
}

// ---- The bytes of a line ----

struct LineCase {
    const char* name;
    SendLineRequest request;
    Bytes bytes;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class LineBytesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineBytesTest, GivesTheBytesOfTheFormatAndEnding) {
    const LineCase& c = GetParam();
    SendBuffer out;
    RecordingMessageBox messages;
    ASSERT_TRUE(BuildLineBytes(c.request, out, messages));
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(Contents(out), c.bytes);
}

SendLineRequest Line(std::string text, std::int32_t format, LineEnding ending,
                     std::int32_t unitLengthIndex = 0, bool reverse = false) {
    return SendLineRequest{std::move(text), format, unitLengthIndex, reverse, ending};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBytesTest,
    ::testing::Values(
        LineCase{"AsciiNone", Line("AT", kAscii, LineEnding::None), {'A', 'T'}},
        LineCase{"AsciiCr", Line("AT", kAscii, LineEnding::Cr), {'A', 'T', 13}},
        LineCase{"AsciiLf", Line("AT", kAscii, LineEnding::Lf), {'A', 'T', 10}},
        LineCase{"AsciiCrLf", Line("AT", kAscii, LineEnding::CrLf), {'A', 'T', 13, 10}},
        // An empty line still sends its ending: Return alone wakes a prompt.
        LineCase{"EmptyAsciiLineSendsTheEnding", Line("", kAscii, LineEnding::CrLf), {13, 10}},
        LineCase{"AsciiKeepsBlanks",
                 Line(" a  b ", kAscii, LineEnding::None),
                 {' ', 'a', ' ', ' ', 'b', ' '}},
        // Numbers never get an ending, whatever the list says.
        LineCase{"HexNoEnding", Line("01 fF", kHex, LineEnding::CrLf), {0x01, 0xFF}},
        LineCase{"HexTwoByteUnits", Line("1234", kHex, LineEnding::Lf, 1), {0x12, 0x34}},
        LineCase{"HexReversed", Line("1234", kHex, LineEnding::Lf, 1, true), {0x34, 0x12}},
        LineCase{"Bin", Line("101 11111111", kBin, LineEnding::Lf), {0x05, 0xFF}},
        LineCase{"Dec", Line("-1 127", kDec, LineEnding::Lf), {0xFF, 0x7F}},
        LineCase{"DecTwoBytes", Line("-2", kDec, LineEnding::Cr, 1), {0xFF, 0xFE}},
        // FLOAT takes four bytes whatever unit length the dialog holds.
        LineCase{"Float", Line("1.5", kFloat, LineEnding::Lf), {0x3F, 0xC0, 0x00, 0x00}},
        LineCase{"FloatReversed",
                 Line("1.5", kFloat, LineEnding::Lf, 0, true),
                 {0x00, 0x00, 0xC0, 0x3F}},
        LineCase{"EmptyHexIsNothing", Line("", kHex, LineEnding::Lf), {}},
        // The send line also takes C's prefix and pairs run together.
        LineCase{"HexPrefixed", Line("0x41 0X42 43", kHex, LineEnding::Lf), {0x41, 0x42, 0x43}},
        LineCase{"HexRunOfPairs", Line("414243", kHex, LineEnding::Lf), {0x41, 0x42, 0x43}},
        LineCase{"HexPrefixedRun", Line("0x0d0a", kHex, LineEnding::Lf), {0x0D, 0x0A}},
        LineCase{"HexRunOfTwoByteUnits",
                 Line("12345678", kHex, LineEnding::Lf, 1),
                 {0x12, 0x34, 0x56, 0x78}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A refused line says why in the parser's words; an "Incorrect string"
// names the whole token that failed, whichever of its characters did.
TEST(LineBytesTest, AParseErrorShowsTheParsersMessageAndFails) {
    struct Case {
        SendLineRequest request;
        std::string text;
        std::string caption;
    };
    const std::string longToken = "x" + std::string(49, '7');
    const Case cases[] = {
        {Line("zz", kHex, LineEnding::Lf), "Incorrect string: \"zz\"", "Send"},
        {Line("12 0xZZ 34", kHex, LineEnding::Lf), "Incorrect string: \"0xZZ\"", "Send"},
        {Line("1\t2", kHex, LineEnding::Lf), "Incorrect string: \"1\t2\"", "Send"},
        {Line("5 12a3\r\n", kDec, LineEnding::Lf), "Incorrect string: \"12a3\"",
         "Incorrect string"},
        {Line("5 -", kDec, LineEnding::Lf), "Incorrect string: \"-\"", "Incorrect string"},
        {Line("- 5", kDec, LineEnding::Lf), "Incorrect string: \"-\"", "Incorrect string"},
        {Line(longToken, kHex, LineEnding::Lf),
         "Incorrect string: \"" + longToken.substr(0, 40) + "...\"", "Send"},
        // Cut before a character, not inside its UTF-8 bytes.
        {Line("g" + std::string(38, 'a') + "\xC3\xA9" + "b", kHex, LineEnding::Lf),
         "Incorrect string: \"g" + std::string(38, 'a') + "...\"", "Send"},
        {Line("123", kHex, LineEnding::Lf), "Invalid data size", "Send"},
        // A run that is no whole number of units is left to the parser.
        {Line("41424", kHex, LineEnding::Lf), "Invalid data size", "Send"},
        {Line("0x", kHex, LineEnding::Lf), "Incorrect string: \"0x\"", "Send"},
        {Line("1.5x", kBin, LineEnding::Lf), "1.", "Incorrect token !"},
        {Line("300", kDec, LineEnding::Lf), "300", "Token size greater that limit !"},
        {Line("one", kFloat, LineEnding::Lf), "one", "Incorrect token"},
    };
    for (const Case& c : cases) {
        SendBuffer out;
        RecordingMessageBox messages;
        EXPECT_FALSE(BuildLineBytes(c.request, out, messages)) << c.request.text;
        ASSERT_EQ(messages.messages.size(), 1u) << c.request.text;
        EXPECT_EQ(messages.messages[0].text, c.text) << c.request.text;
        EXPECT_EQ(messages.messages[0].caption, c.caption) << c.request.text;
    }
}

// ---- History ----

std::vector<std::string> Sent(const std::vector<std::string>& lines) {
    SendHistory history;
    for (const std::string& line : lines) {
        history.Add(line);
    }
    return history.Lines();
}

TEST(SendHistoryTest, KeepsTheOrderAndDropsRepeatsInARowAndEmptyLines) {
    EXPECT_EQ(Sent({"a", "b", "b", "a", "", "c", "c"}),
              (std::vector<std::string>{"a", "b", "a", "c"}));
}

TEST(SendHistoryTest, KeepsTheNewestHundred) {
    std::vector<std::string> lines;
    for (int i = 0; i < 130; ++i) {
        lines.push_back(std::to_string(i));
    }
    const std::vector<std::string> kept = Sent(lines);
    ASSERT_EQ(kept.size(), SendHistory::kMaxLines);
    EXPECT_EQ(kept.front(), "30");
    EXPECT_EQ(kept.back(), "129");

    // A file holding more, or repeats, is read the same way.
    SendHistory loaded;
    lines.push_back("129");
    loaded.Assign(lines);
    EXPECT_EQ(loaded.Lines(), kept);
}

TEST(SendHistoryTest, UpAndDownWalkTheLinesAndGiveBackWhatWasTyped) {
    SendHistory history;
    EXPECT_EQ(history.Older("typed"), std::nullopt);  // nothing sent yet
    for (const char* line : {"one", "two", "three"}) {
        history.Add(line);
    }
    EXPECT_EQ(history.Newer(), std::nullopt);  // not walking: Down does nothing
    EXPECT_EQ(history.Older("typed"), "three");
    EXPECT_EQ(history.Older("three"), "two");
    EXPECT_EQ(history.Older("two"), "one");
    EXPECT_EQ(history.Older("one"), std::nullopt);  // the oldest stays
    EXPECT_EQ(history.Newer(), "two");
    EXPECT_EQ(history.Newer(), "three");
    EXPECT_EQ(history.Newer(), "typed");
    EXPECT_EQ(history.Newer(), std::nullopt);

    // Sending ends a walk: the next Up starts at the newest line again.
    EXPECT_EQ(history.Older(""), "three");
    EXPECT_EQ(history.Older("three"), "two");
    history.Add("two");
    EXPECT_EQ(history.Older(""), "two");
    EXPECT_EQ(history.Lines().size(), 4u);
}

// ---- The lines as jobs of the send queue ----

class NoWorker final : public WorkerControl {
  public:
    void Start() override {}
    void Stop() override {}
    void Wake() override { ++wakes; }
    int wakes = 0;
};

// Plays the worker: writes up to count bytes of the front job, ending it
// when it has nothing more to write.
Bytes Write(SendQueue& queue, int count) {
    Bytes written;
    SendJob* job = queue.Front();
    for (int i = 0; job != nullptr && i <= count; ++i) {
        if (job->Finished()) {
            const std::int32_t done = job->Written();
            queue.EndFront(done >= job->length() ? SendJob::State::Done : SendJob::State::CutOff,
                           done);
            break;
        }
        if (i < count) {
            written.push_back(job->data()[job->Written()]);
            job->Advance();
        }
    }
    return written;
}

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::shared_ptr<SendJob> DialogJob(const std::string& text) {
    return SendJob::Copy(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool Submit(LineSender& sender, const std::string& text) {
    return sender.Submit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(LineSenderTest, LinesGoOneJobEachInOrder) {
    SendQueue queue;
    NoWorker worker;
    LineSender sender(queue, worker);
    ASSERT_TRUE(Submit(sender, "first\n"));
    EXPECT_EQ(worker.wakes, 1);
    EXPECT_EQ(sender.Waiting(), 1u);

    EXPECT_EQ(Write(queue, 2), Of("fi"));
    EXPECT_TRUE(sender.PassOut());
    // More lines while the first is out: they wait behind it.
    ASSERT_TRUE(Submit(sender, "second\n"));
    ASSERT_TRUE(Submit(sender, "third\n"));
    sender.Pump();
    EXPECT_EQ(sender.Waiting(), 2u);
    EXPECT_EQ(Write(queue, 100), Of("rst\n"));

    sender.Pump();
    EXPECT_EQ(Write(queue, 100), Of("second\n"));
    EXPECT_EQ(Write(queue, 100), Of("third\n"));
    sender.Pump();
    EXPECT_FALSE(sender.PassOut());
    EXPECT_EQ(sender.Waiting(), 0u);
    EXPECT_TRUE(queue.Idle());
}

TEST(LineSenderTest, ALineWaitsForTheDialogsJobAndADialogStartGoesAheadOfIt) {
    SendQueue queue;
    NoWorker worker;
    LineSender sender(queue, worker);
    queue.SubmitFirst(DialogJob("DIALOG"));

    ASSERT_TRUE(Submit(sender, "AT\r"));
    EXPECT_EQ(Write(queue, 3), Of("DIA"));
    sender.Pump();
    EXPECT_FALSE(sender.PassOut());
    EXPECT_EQ(sender.Waiting(), 1u);

    // A new transfer of the dialog cuts off its pass that is out and goes
    // ahead of the line.
    queue.SubmitFirst(DialogJob("NEW"));
    EXPECT_TRUE(Write(queue, 100).empty());
    EXPECT_EQ(Write(queue, 100), Of("NEW"));
    EXPECT_EQ(sender.Waiting(), 1u);
    EXPECT_EQ(Write(queue, 100), Of("AT\r"));
    sender.Pump();
    EXPECT_EQ(sender.Waiting(), 0u);
    EXPECT_TRUE(queue.Idle());
}

TEST(LineSenderTest, CancelDropsTheWaitingLinesAndCutsItsOwnPassOnly) {
    SendQueue queue;
    NoWorker worker;
    LineSender sender(queue, worker);
    ASSERT_TRUE(Submit(sender, "held"));
    ASSERT_TRUE(Submit(sender, "waiting"));
    EXPECT_EQ(Write(queue, 1), Of("h"));
    sender.Cancel();
    EXPECT_EQ(sender.Waiting(), 0u);
    EXPECT_LE(Write(queue, 100).size(), 1u);  // at most a byte more of the line out
    EXPECT_TRUE(queue.Idle());
    sender.Pump();
    EXPECT_FALSE(sender.PassOut());

    // The dialog's job is not the line's to cut.
    queue.Submit(DialogJob("DIALOG"));
    ASSERT_TRUE(Submit(sender, "later"));
    EXPECT_EQ(Write(queue, 1), Of("D"));
    sender.Cancel();
    EXPECT_EQ(sender.Waiting(), 0u);
    EXPECT_EQ(Write(queue, 100), Of("IALOG"));
    EXPECT_TRUE(queue.Idle());
}

TEST(LineSenderTest, AFullQueueRefusesAndALostPassIsReported) {
    SendQueue queue;
    NoWorker worker;
    LineSender sender(queue, worker);
    for (std::size_t i = 0; i < LineSender::kMaxWaiting; ++i) {
        ASSERT_TRUE(Submit(sender, "x"));
    }
    EXPECT_FALSE(Submit(sender, "one too many"));

    ASSERT_NE(queue.Front(), nullptr);  // the worker takes the first line
    ASSERT_TRUE(sender.PassOut());
    EXPECT_TRUE(Submit(sender, "room again"));
    // The port goes away before the byte was taken.
    queue.EndFront(SendJob::State::Lost, 0);
    EXPECT_EQ(sender.TakeLostPass().written, -1);  // not seen until the next look
    sender.Pump();
    const LineSender::LostPass lost = sender.TakeLostPass();
    EXPECT_EQ(lost.written, 0);
    EXPECT_EQ(lost.length, 1);
    EXPECT_EQ(sender.TakeLostPass().written, -1);
    EXPECT_EQ(sender.Waiting(), LineSender::kMaxWaiting);
}

}  // namespace
}  // namespace zarnel
