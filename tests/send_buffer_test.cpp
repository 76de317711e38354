/*
 * Checks how typed text or a file becomes the bytes to send, which message appears on refusal, and
 * what the buffer holds afterwards. Most tests are tables: a function returns rows, the suite
 * instantiates one test per row, and the body passes the row through Build, which fills a dirty
 * SendBuffer, records the messages and returns both as an Outcome. Later sections skip the request
 * and call PackUnit, GrowBuffer, DigitValue or PortLostText directly. Several cases are sized
 * around 1024 bytes, the buffer's first block, because contents have to survive the move to a
 * larger one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "send/passreport.h"
#include "send/sendbuffer.h"
#include "support/openwatch.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"

namespace zarnel {
namespace {

using testing::RecordingMessageBox;
using testing::TempDir;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// These strings are compared exactly with what the message box recorded, so spacing and
// punctuation count. A string's role depends on the format: kIncorrectString is the message text
// for HEX but the caption for DEC.
constexpr char kSend[] = "Send";
constexpr char kIncorrectString[] = "Incorrect string";
constexpr char kInvalidDataSize[] = "Invalid data size";
// BIN refusals use this caption and FLOAT refusals use kIncorrectToken; the two differ only in the
// trailing " !", so swapping them breaks one table or the other.
constexpr char kIncorrectTokenBang[] = "Incorrect token !";
constexpr char kOverLimit[] = "Token size greater that limit !";
constexpr char kIncorrectToken[] = "Incorrect token";
constexpr char kSelectFormat[] = "Select data format to interpret text input";
constexpr char kInvalidFormat[] = "Invalid format";
constexpr char kCannotOpen[] = "Can not open file !";
constexpr char kNullFile[] = "NULL FILE !";

// What the user set in the Send dialog for a typed text.
struct Input {
    // The tables fill this struct by position, so the field order is part of every row: {kHex, 1,
    // true, "ABC"} means HEX, two-byte units, reversed, then the text.
    std::int32_t format = kHex;
    // Zero-based position in the length list, one less than the unit size: 0 is one byte and 3 is
    // four bytes.
    std::int32_t unitLengthIndex = 0;
    bool reverse = false;
    std::string text;
};

// Everything a test may want to know about one build, copied out so that it outlives the local
// buffer and message box in Build.
struct Outcome {
    bool ok = false;
    Bytes bytes;
    std::size_t capacity = 0;
    // Read back from the request after the call, because building a FLOAT text changes the request
    // it was given.
    std::int32_t unitLengthIndexAfter = 0;
    std::vector<RecordingMessageBox::Message> messages;
};

// Copies the valid part of the buffer, which is length() bytes and not capacity(). The length is
// signed, so the guard also keeps a negative value from forming a backwards pointer range; Build
// reports that case with its own check.
Bytes Contents(const SendBuffer& buffer) {
    if (buffer.length() <= 0) {
        return {};
    }
    return Bytes(buffer.data(), buffer.data() + buffer.length());
}

// Flattens the recorded messages into one line for assertion output, so that an unexpected refusal
// shows its caption and text in the test log.
std::string Describe(const std::vector<RecordingMessageBox::Message>& messages) {
    std::ostringstream out;
    for (const auto& m : messages) {
        out << "[" << m.caption << ": " << m.text << "] ";
    }
    return out.str();
}

// Where two byte strings first differ, for texts too long to print.
std::string FirstDifference(const Bytes& actual, const Bytes& expected) {
    // Both lengths come first because the loop stops at the shorter string: when {1, 2} meets {1,
    // 2, 3} no byte differs, and only "length 2, expected 3" tells them apart.
    std::ostringstream out;
    out << "length " << actual.size() << ", expected " << expected.size();
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            // The int{} conversion matters: a uint8_t would be streamed as a character, possibly
            // an unprintable one, instead of a number.
            out << "; first difference at " << i << ": " << int{actual[i]} << " instead of "
                << int{expected[i]};
            break;
        }
    }
    return out.str();
}

// The dialog reuses one buffer for every transfer, so each build starts
// from a buffer that still holds the bytes of an earlier one.
Outcome Build(SendRequest& request) {
    // Takes the request by non-const reference, since BuildSendBuffer may move its unit length
    // index and the caller's copy must show that.
    SendBuffer buffer;
    // Five 0xEE bytes stand for the earlier transfer. A build that appended without resetting the
    // length would return them in front of its own output, and even the rows that expect no bytes
    // would fail.
    const Bytes stale{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(buffer.Assign(stale.data(), stale.size()));
    RecordingMessageBox messages;
    Outcome outcome;
    outcome.ok = BuildSendBuffer(request, buffer, messages);
    outcome.bytes = Contents(buffer);
    outcome.capacity = buffer.capacity();
    outcome.unitLengthIndexAfter = request.unitLengthIndex;
    outcome.messages = messages.messages;
    // These two hold after every build, refused ones included, so they are checked here once
    // instead of in each test. The sign is tested first because the cast below would turn a
    // negative length into a huge size.
    EXPECT_GE(buffer.length(), 0);
    EXPECT_GE(buffer.capacity(), static_cast<std::size_t>(buffer.length()));
    return outcome;
}

// Turns a table row into a request for typed text. It works on its own SendRequest, so the const
// row stays unchanged even when FLOAT moves the index; the new index is seen only through the
// Outcome.
Outcome Build(const Input& input) {
    SendRequest request;
    request.formatIndex = input.format;
    request.unitLengthIndex = input.unitLengthIndex;
    request.reverseBytes = input.reverse;
    request.inputText = input.text;
    return Build(request);
}

// Expects a refusal that produced exactly one message, with the error icon and this exact text and
// caption. Mind the argument order: text comes before caption, while Describe prints the caption
// first.
void ExpectOneError(const Outcome& outcome, const std::string& text, const std::string& caption) {
    EXPECT_FALSE(outcome.ok);
    // Has to be ASSERT: it leaves this helper when the count is wrong, so messages[0] below is not
    // read from an empty vector. ASSERT needs a void function, which is why the helper returns
    // nothing.
    ASSERT_EQ(outcome.messages.size(), 1u) << Describe(outcome.messages);
    EXPECT_EQ(outcome.messages[0].icon, MessageBox::Icon::Error);
    EXPECT_EQ(outcome.messages[0].text, text);
    EXPECT_EQ(outcome.messages[0].caption, caption);
}

// Reserves the full size up front, as one caller asks for about two megabytes in three-character
// pieces.
std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Makes test bytes that change from each position to the next: 7, 138, 13 and so on, modulo 256.
// As 131 is odd, any 256 consecutive bytes contain every value once, so a shifted, lost or
// repeated stretch shows up in a comparison.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return bytes;
}

// Holds 0 to 255 in order, including NUL, CR and LF, the bytes that text handling would be likely
// to alter.
Bytes EveryByteValue() {
    Bytes bytes;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    return bytes;
}

// 3000 one-byte HEX tokens counting up, and the bytes they stand for.
std::string CountingHexText() {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // Exactly two digits, a space and the terminating NUL. The % 256 below keeps the number to
        // two digits; a third one would be cut off by snprintf along with the space.
        char token[4];
        std::snprintf(token, sizeof token, "%02X ", i % 256);
        // The space after each token is kept after the last one too, so a caller can add "G" and
        // get a separate bad token instead of a longer last one.
        text += token;
    }
    return text;
}

// The bytes CountingHexText describes; both loops must keep the same count and the same modulo. At
// 3000 bytes the result is well past a 1024-byte block and ends with 2999 % 256 = 183.
Bytes CountingBytes() {
    Bytes bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i % 256));
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Texts that build.

struct BuildCase {
    // Becomes part of the test's name through the lambda at the instantiation, so it must be
    // unique within its table and made of letters and digits only.
    std::string name;
    Input input;
    Bytes bytes;
};

// Rows of accepted text with the exact bytes expected. Units go out high byte first unless
// reversed: "ABC" as a two-byte HEX unit is the number 0x0ABC, giving 0A BC, or BC 0A reversed.
// Negative DEC values are two's complement at the unit's width, so -2 in two bytes is FF FE, and
// FE FF reversed.
std::vector<BuildCase> BuildCases() {
    // Mixes all three separators, space, CR and LF, in single and repeated runs. The string is
    // seven characters long, and the ASCII row expects all seven back as data.
    const std::string separators = " \r\n  \r\n";
    return {
        // An empty text is nothing to send, whatever the format says.
        {"EmptyAscii", {kAscii, 0, false, ""}, {}},
        {"EmptyHex", {kHex, 0, false, ""}, {}},
        {"EmptyBin", {kBin, 1, false, ""}, {}},
        {"EmptyDec", {kDec, 2, true, ""}, {}},
        {"EmptyFloat", {kFloat, 3, false, ""}, {}},
        {"EmptyFormatAboveRange", {5, 0, false, ""}, {}},
        {"EmptyFormatNegative", {-1, 0, false, ""}, {}},

        // Separators alone hold no token, except in ASCII where they are data.
        {"SeparatorsOnlyHex", {kHex, 0, false, separators}, {}},
        {"SeparatorsOnlyBin", {kBin, 0, false, separators}, {}},
        {"SeparatorsOnlyDec", {kDec, 0, false, separators}, {}},
        {"SeparatorsOnlyFloat", {kFloat, 3, false, separators}, {}},
        {"SeparatorsOnlyAscii",
         {kAscii, 0, false, separators},
         {0x20, 0x0D, 0x0A, 0x20, 0x20, 0x0D, 0x0A}},

        // ASCII goes out byte for byte.
        {"AsciiLineBreak", {kAscii, 0, false, "AB\r\nC"}, {0x41, 0x42, 0x0D, 0x0A, 0x43}},
        {"AsciiSpacesTabsAndHighBytes",
         {kAscii, 0, false, " a\tb  \x80\xFF\x7F"},
         {0x20, 0x61, 0x09, 0x62, 0x20, 0x20, 0x80, 0xFF, 0x7F}},
        {"AsciiNulByte", {kAscii, 0, false, std::string("a\0b", 3)}, {0x61, 0x00, 0x62}},
        {"AsciiIgnoresUnitAndReverse", {kAscii, 3, true, "ABC"}, {0x41, 0x42, 0x43}},
        {"AsciiDigitsAreNotRead", {kAscii, 0, false, "0a FF"}, {0x30, 0x61, 0x20, 0x46, 0x46}},

        // HEX.
        {"Hex1ByteMixedLengthsAndCase", {kHex, 0, false, "0a FF 7"}, {0x0A, 0xFF, 0x07}},
        {"Hex1ByteEveryDigit",
         {kHex, 0, false, "01 23 45 67 89 ab cd ef AB CD EF"},
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
        {"Hex1ByteSeparatorsEverywhere", {kHex, 0, false, "\r\n 1\r\r\n\n  2 \r\n"}, {0x01, 0x02}},
        {"Hex2ByteThreeDigits", {kHex, 1, false, "ABC"}, {0x0A, 0xBC}},
        {"Hex2ByteThreeDigitsReversed", {kHex, 1, true, "ABC"}, {0xBC, 0x0A}},
        {"Hex2ByteOneDigitIsSmallNumber", {kHex, 1, false, "F"}, {0x00, 0x0F}},
        {"Hex3Byte", {kHex, 2, false, "123456"}, {0x12, 0x34, 0x56}},
        {"Hex3ByteReversed", {kHex, 2, true, "123456"}, {0x56, 0x34, 0x12}},
        {"Hex4Byte",
         {kHex, 3, false, "DEADbeef 1"},
         {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x00, 0x01}},
        {"Hex4ByteReversed", {kHex, 3, true, "DEADBEEF"}, {0xEF, 0xBE, 0xAD, 0xDE}},

        // BIN.
        {"Bin1ByteEightBits", {kBin, 0, false, "10000001"}, {0x81}},
        {"Bin1ByteOneBit", {kBin, 0, false, "1"}, {0x01}},
        {"Bin1ByteZero", {kBin, 0, false, "0"}, {0x00}},
        {"Bin1ByteSeveralTokens", {kBin, 0, false, "1 10\r\n11111111"}, {0x01, 0x02, 0xFF}},
        {"Bin2Byte", {kBin, 1, false, "1111111100000001"}, {0xFF, 0x01}},
        {"Bin2ByteReversed", {kBin, 1, true, "1111111100000001"}, {0x01, 0xFF}},
        {"Bin2ByteShortTokenReversed", {kBin, 1, true, "101"}, {0x05, 0x00}},
        {"Bin3Byte", {kBin, 2, false, "100000000000000000000001"}, {0x80, 0x00, 0x01}},
        {"Bin4ByteAllOnes", {kBin, 3, false, std::string(32, '1')}, {0xFF, 0xFF, 0xFF, 0xFF}},

        // DEC, with the largest magnitude of each unit size.
        {"Dec1ByteMax", {kDec, 0, false, "127"}, {0x7F}},
        {"Dec1ByteMin", {kDec, 0, false, "-127"}, {0x81}},
        {"Dec1ByteMinusOne", {kDec, 0, false, "-1"}, {0xFF}},
        {"Dec1ByteZero", {kDec, 0, false, "0"}, {0x00}},
        {"Dec1ByteMinusZero", {kDec, 0, false, "-0"}, {0x00}},
        {"Dec1ByteLeadingZeros", {kDec, 0, false, "00000000000000000127"}, {0x7F}},
        {"Dec1ByteSeveralTokens", {kDec, 0, false, "1 -2\r\n3"}, {0x01, 0xFE, 0x03}},
        {"Dec2ByteMax", {kDec, 1, false, "32767"}, {0x7F, 0xFF}},
        {"Dec2ByteMin", {kDec, 1, false, "-32767"}, {0x80, 0x01}},
        {"Dec2ByteMinusOne", {kDec, 1, false, "-1"}, {0xFF, 0xFF}},
        {"Dec2Byte", {kDec, 1, false, "4660"}, {0x12, 0x34}},
        {"Dec2ByteReversed", {kDec, 1, true, "4660"}, {0x34, 0x12}},
        {"Dec2ByteNegativeReversed", {kDec, 1, true, "-2"}, {0xFE, 0xFF}},
        {"Dec3ByteMax", {kDec, 2, false, "8388607"}, {0x7F, 0xFF, 0xFF}},
        {"Dec3ByteMin", {kDec, 2, false, "-8388607"}, {0x80, 0x00, 0x01}},
        {"Dec3ByteMinusOne", {kDec, 2, false, "-1"}, {0xFF, 0xFF, 0xFF}},
        {"Dec3ByteReversed", {kDec, 2, true, "1193046"}, {0x56, 0x34, 0x12}},
        {"Dec4ByteMax", {kDec, 3, false, "2147483647"}, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"Dec4ByteMin", {kDec, 3, false, "-2147483647"}, {0x80, 0x00, 0x00, 0x01}},
        {"Dec4ByteMinusOne", {kDec, 3, false, "-1"}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Dec4ByteMaxReversed", {kDec, 3, true, "2147483647"}, {0xFF, 0xFF, 0xFF, 0x7F}},

        // FLOAT packs the IEEE-754 bit pattern, four bytes per token.
        {"FloatTrailingJunkIgnored", {kFloat, 3, false, "1.5x"}, {0x3F, 0xC0, 0x00, 0x00}},
        {"FloatOne", {kFloat, 3, false, "1"}, {0x3F, 0x80, 0x00, 0x00}},
        {"FloatOneReversed", {kFloat, 3, true, "1"}, {0x00, 0x00, 0x80, 0x3F}},
        {"FloatCommaEndsTheNumber", {kFloat, 3, false, "1,5"}, {0x3F, 0x80, 0x00, 0x00}},
        {"FloatExponent", {kFloat, 3, false, "-2.5e1"}, {0xC1, 0xC8, 0x00, 0x00}},
        {"FloatLeadingPoint", {kFloat, 3, false, ".5"}, {0x3F, 0x00, 0x00, 0x00}},
        {"FloatPlusSign", {kFloat, 3, false, "+2"}, {0x40, 0x00, 0x00, 0x00}},
        {"FloatZero", {kFloat, 3, false, "0"}, {0x00, 0x00, 0x00, 0x00}},
        {"FloatSeveralTokens",
         {kFloat, 3, false, "1 -1\r\n0.1"},
         {0x3F, 0x80, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00, 0x3D, 0xCC, 0xCC, 0xCD}},
        // The tab belongs to the token, so this is one number, not two.
        {"FloatTabIsPartOfTheToken", {kFloat, 3, false, "1.5\t2"}, {0x3F, 0xC0, 0x00, 0x00}},
        {"FloatLengthListAtOneStillPacksFourBytes",
         {kFloat, 0, false, "1 2"},
         {0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}},
        {"FloatLengthListAtTwoReversed", {kFloat, 1, true, "1"}, {0x00, 0x00, 0x80, 0x3F}},
        {"FloatLengthListAtThree", {kFloat, 2, false, "3.14159"}, {0x40, 0x49, 0x0F, 0xD0}},
    };
}

class SendBuildTest : public ::testing::TestWithParam<BuildCase> {};

// An accepted text must also be a silent one: the return value, the lack of messages and the bytes
// are checked separately, so a log shows which of the three went wrong.
TEST_P(SendBuildTest, PacksTheExpectedBytes) {
    const BuildCase& c = GetParam();
    const Outcome outcome = Build(c.input);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty()) << Describe(outcome.messages);
    EXPECT_EQ(outcome.bytes, c.bytes);
}

// The lambda names each test after its row instead of its index, so a row can be picked with a
// filter and keeps its name when others are inserted above it.
INSTANTIATE_TEST_SUITE_P(Texts, SendBuildTest, ::testing::ValuesIn(BuildCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Texts that are refused: one error message, and what was built before the
// fault is left in the buffer.

struct RefuseCase {
    std::string name;
    Input input;
    // The full message text. For BIN and DEC this is the offending token only as far as it was
    // read, while for FLOAT it is the whole token.
    std::string text;
    std::string caption;
    // Bytes{} is a real expectation, an empty buffer, and differs from std::nullopt, which turns
    // the comparison off.
    std::optional<Bytes> kept;  // none: the buffer's contents do not matter
};

// Rows pin where reading stops as well as the refusal. In one-byte HEX "1G" fails on the digit,
// but "12G" fails on size, because a third character is too many whatever it is. In one-byte DEC
// "4294967423" stops at "429", as 42 still fits below 127 and 429 does not; the full number is
// 2^32 + 127, which 32-bit arithmetic would wrap to an acceptable 127.
std::vector<RefuseCase> RefuseCases() {
    return {
        // HEX: "Incorrect string" is the text here, "Send" the caption.
        {"Hex1ByteThreeDigits", {kHex, 0, false, "123"}, kInvalidDataSize, kSend, Bytes{}},
        {"Hex1ByteBadSecondDigit", {kHex, 0, false, "1G"}, kIncorrectString, kSend, Bytes{}},
        {"Hex1ByteBadThirdCharacter", {kHex, 0, false, "12G"}, kInvalidDataSize, kSend, Bytes{}},
        {"Hex1ByteBadTokenAfterGoodOnes",
         {kHex, 0, false, "FF 0a G1"},
         kIncorrectString,
         kSend,
         Bytes{0xFF, 0x0A}},
        {"Hex1ByteTabAfterOneDigit", {kHex, 0, false, "1\t"}, kIncorrectString, kSend, Bytes{}},
        {"Hex1ByteTabAfterTwoDigits", {kHex, 0, false, "12\t"}, kInvalidDataSize, kSend, Bytes{}},
        {"Hex1ByteCommaIsNoSeparator", {kHex, 0, false, "1,2"}, kIncorrectString, kSend, Bytes{}},
        {"Hex1ByteLeadingZerosCount", {kHex, 0, false, "001"}, kInvalidDataSize, kSend, Bytes{}},
        {"Hex1BytePrefix", {kHex, 0, false, "0x1"}, kIncorrectString, kSend, Bytes{}},
        {"Hex1ByteMinus", {kHex, 0, false, "-1"}, kIncorrectString, kSend, Bytes{}},
        {"Hex1ByteHighByte", {kHex, 0, false, "\x80"}, kIncorrectString, kSend, Bytes{}},
        {"Hex2ByteFiveDigits",
         {kHex, 1, false, "1234 12345"},
         kInvalidDataSize,
         kSend,
         Bytes{0x12, 0x34}},
        {"Hex3ByteSevenDigits", {kHex, 2, false, "1234567"}, kInvalidDataSize, kSend, Bytes{}},
        {"Hex4ByteNineDigits", {kHex, 3, false, "123456789"}, kInvalidDataSize, kSend, Bytes{}},
        {"Hex4ByteBadLastDigit", {kHex, 3, false, "1234567g"}, kIncorrectString, kSend, Bytes{}},

        // BIN: the token up to the offending character.
        {"Bin1ByteNineBits",
         {kBin, 0, false, "101010101"},
         "101010101",
         kIncorrectTokenBang,
         Bytes{}},
        {"Bin1ByteBadDigit", {kBin, 0, false, "10201"}, "102", kIncorrectTokenBang, Bytes{}},
        {"Bin1ByteBadFirstCharacter", {kBin, 0, false, "2"}, "2", kIncorrectTokenBang, Bytes{}},
        {"Bin1ByteHexLetter", {kBin, 0, false, "1a"}, "1a", kIncorrectTokenBang, Bytes{}},
        {"Bin1ByteTabIsPartOfTheToken",
         {kBin, 0, false, "1\t1"},
         "1\t",
         kIncorrectTokenBang,
         Bytes{}},
        {"Bin1ByteBadTokenAfterGoodOnes",
         {kBin, 0, false, "1 0\r\n12"},
         "12",
         kIncorrectTokenBang,
         Bytes{0x01, 0x00}},
        {"Bin2ByteSeventeenBits",
         {kBin, 1, false, "11111111111111110"},
         "11111111111111110",
         kIncorrectTokenBang,
         Bytes{}},
        {"Bin4ByteThirtyThreeBits",
         {kBin, 3, false, std::string(33, '0')},
         std::string(33, '0'),
         kIncorrectTokenBang,
         Bytes{}},

        // DEC: one past the limit of each unit size, either sign.
        {"Dec1ByteOverMax", {kDec, 0, false, "128"}, "128", kOverLimit, Bytes{}},
        {"Dec1ByteUnderMin", {kDec, 0, false, "-128"}, "-128", kOverLimit, Bytes{}},
        {"Dec2ByteOverMax", {kDec, 1, false, "32768"}, "32768", kOverLimit, Bytes{}},
        {"Dec2ByteUnderMin", {kDec, 1, false, "-32768"}, "-32768", kOverLimit, Bytes{}},
        {"Dec3ByteOverMax", {kDec, 2, false, "8388608"}, "8388608", kOverLimit, Bytes{}},
        {"Dec3ByteUnderMin", {kDec, 2, false, "-8388608"}, "-8388608", kOverLimit, Bytes{}},
        {"Dec4ByteOverMax", {kDec, 3, false, "2147483648"}, "2147483648", kOverLimit, Bytes{}},
        {"Dec4ByteUnderMin", {kDec, 3, false, "-2147483648"}, "-2147483648", kOverLimit, Bytes{}},
        // Values that a 32-bit accumulator would wrap to small numbers.
        {"Dec4ByteTwoToThe32", {kDec, 3, false, "4294967296"}, "4294967296", kOverLimit, Bytes{}},
        {"Dec4ByteTwoToThe32PlusOne",
         {kDec, 3, false, "4294967297"},
         "4294967297",
         kOverLimit,
         Bytes{}},
        {"Dec4ByteAllOnes", {kDec, 3, false, "4294967295"}, "4294967295", kOverLimit, Bytes{}},
        {"Dec4ByteNegativeTwoToThe32",
         {kDec, 3, false, "-4294967296"},
         "-4294967296",
         kOverLimit,
         Bytes{}},
        {"Dec4ByteElevenNines", {kDec, 3, false, "99999999999"}, "9999999999", kOverLimit, Bytes{}},
        // Refused at the digit that went over, not at the end of the token.
        {"Dec1ByteStopsAtTheDigitOver", {kDec, 0, false, "4294967423"}, "429", kOverLimit, Bytes{}},
        {"Dec1ByteOverLimitAfterGoodOnes",
         {kDec, 0, false, "1 -1 256"},
         "256",
         kOverLimit,
         Bytes{0x01, 0xFF}},
        // Characters that are not decimal digits.
        {"Dec1ByteLetterInside", {kDec, 0, false, "12a3"}, "12a", kIncorrectString, Bytes{}},
        {"Dec1ByteHexLetter", {kDec, 0, false, "a"}, "a", kIncorrectString, Bytes{}},
        {"Dec1BytePlusSign", {kDec, 0, false, "+5"}, "+", kIncorrectString, Bytes{}},
        {"Dec1ByteDecimalPoint", {kDec, 0, false, "1.5"}, "1.", kIncorrectString, Bytes{}},
        {"Dec1ByteTwoMinuses", {kDec, 0, false, "--5"}, "--", kIncorrectString, Bytes{}},
        {"Dec1ByteMinusAfterDigit", {kDec, 0, false, "5-"}, "5-", kIncorrectString, Bytes{}},
        {"Dec1ByteTabIsPartOfTheToken", {kDec, 0, false, "5\t"}, "5\t", kIncorrectString, Bytes{}},
        {"Dec1ByteHighByte", {kDec, 0, false, "1\xFF"}, "1\xFF", kIncorrectString, Bytes{}},
        {"Dec1ByteBadTokenAfterGoodOnes",
         {kDec, 0, false, "1 2 -3 x"},
         "x",
         kIncorrectString,
         Bytes{0x01, 0x02, 0xFD}},
        // A minus sign on its own.
        {"Dec1ByteMinusEndsTheText", {kDec, 0, false, "5 -"}, "-", kIncorrectString, Bytes{0x05}},
        {"Dec1ByteMinusAlone", {kDec, 0, false, "-"}, "-", kIncorrectString, Bytes{}},
        {"Dec1ByteMinusThenSpace", {kDec, 0, false, "- 5"}, "- ", kIncorrectString, Bytes{}},
        {"Dec1ByteMinusThenCarriageReturn",
         {kDec, 0, false, "-\r\n5"},
         "-\r",
         kIncorrectString,
         Bytes{}},
        {"Dec1ByteMinusThenTrailingSpace",
         {kDec, 0, false, "5 - "},
         "- ",
         kIncorrectString,
         Bytes{0x05}},

        // FLOAT: the whole token.
        {"FloatLetterFirst", {kFloat, 3, false, "x1"}, "x1", kIncorrectToken, Bytes{}},
        {"FloatBadTokenAfterGoodOnes",
         {kFloat, 3, false, "1 x1"},
         "x1",
         kIncorrectToken,
         Bytes{0x3F, 0x80, 0x00, 0x00}},
        {"FloatMinusAlone", {kFloat, 3, false, "-"}, "-", kIncorrectToken, Bytes{}},
        {"FloatPointAlone", {kFloat, 3, false, "."}, ".", kIncorrectToken, Bytes{}},
        {"FloatCommaFirst", {kFloat, 3, false, ",5"}, ",5", kIncorrectToken, Bytes{}},
        {"FloatTabInsideTheToken",
         {kFloat, 3, false, "abc\tdef 1"},
         "abc\tdef",
         kIncorrectToken,
         Bytes{}},
        {"FloatLengthListAtOneFirstTokenFails",
         {kFloat, 0, false, "1 x"},
         "x",
         kIncorrectToken,
         Bytes{0x3F, 0x80, 0x00, 0x00}},

        // A format the list does not have; only an empty text escapes this.
        {"FormatAboveRange", {5, 0, false, "12"}, kSelectFormat, kInvalidFormat, std::nullopt},
        {"FormatNegative", {-1, 0, false, "12"}, kSelectFormat, kInvalidFormat, std::nullopt},
        {"FormatFarAboveRange", {100, 3, true, "A"}, kSelectFormat, kInvalidFormat, std::nullopt},
        {"FormatAboveRangeSeparatorsOnly",
         {5, 0, false, " \r\n"},
         kSelectFormat,
         kInvalidFormat,
         std::nullopt},

        // A fault after the buffer outgrew its first block keeps all before it.
        {"Hex1ByteFaultAfterThreeThousandTokens",
         {kHex, 0, false, CountingHexText() + "G"},
         kIncorrectString,
         kSend,
         CountingBytes()},
    };
}

class SendRefuseTest : public ::testing::TestWithParam<RefuseCase> {};

// Checks the message first and the buffer second. Tokens before the bad one must remain: "FF 0a
// G1" is refused, yet FF 0A is still held.
TEST_P(SendRefuseTest, ShowsOneErrorAndAnswersFalse) {
    const RefuseCase& c = GetParam();
    const Outcome outcome = Build(c.input);
    ExpectOneError(outcome, c.text, c.caption);
    if (c.kept) {
        // Compared inside EXPECT_TRUE so that a mismatch in the 3000-byte row prints its first
        // difference and not both byte lists; EXPECT_EQ would print the values themselves.
        EXPECT_TRUE(outcome.bytes == *c.kept) << FirstDifference(outcome.bytes, *c.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SendRefuseTest, ::testing::ValuesIn(RefuseCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// FLOAT moves the length list to 4 bytes; no other format touches it.

struct UnitLengthCase {
    std::string name;
    Input input;
    // Expected answer of the build. The index is checked for refused rows as well, because the
    // move to four bytes is expected even when the first FLOAT token fails.
    bool ok;
    std::int32_t unitLengthIndexAfter;
    // Number of bytes built. Refused rows carry a 0 here that is not compared.
    std::int32_t length;  // when ok
};

// Separates the text's format from the amount of text scanned. FLOAT with "1 2" ends at index 3
// with 2 * 4 = 8 bytes, and separators alone still move the index although nothing is packed. A
// completely empty text leaves it at 0, since the build succeeds before FLOAT is looked at.
std::vector<UnitLengthCase> UnitLengthCases() {
    return {
        {"FloatFromOneByte", {kFloat, 0, false, "1 2"}, true, 3, 8},
        {"FloatFromTwoBytes", {kFloat, 1, false, "1"}, true, 3, 4},
        {"FloatFromThreeBytes", {kFloat, 2, true, "1"}, true, 3, 4},
        {"FloatAlreadyFourBytes", {kFloat, 3, false, "1"}, true, 3, 4},
        {"FloatFirstTokenFails", {kFloat, 0, false, "x"}, false, 3, 0},
        {"FloatSeparatorsOnly", {kFloat, 1, false, "  "}, true, 3, 0},
        {"FloatEmptyTextScansNothing", {kFloat, 0, false, ""}, true, 0, 0},
        {"HexKeepsOneByte", {kHex, 0, false, "1"}, true, 0, 1},
        {"DecKeepsTwoBytes", {kDec, 1, false, "1"}, true, 1, 2},
        {"BinKeepsThreeBytes", {kBin, 2, false, "1"}, true, 2, 3},
        {"AsciiKeepsOneByte", {kAscii, 0, false, "12"}, true, 0, 2},
    };
}

class SendUnitLengthTest : public ::testing::TestWithParam<UnitLengthCase> {};

// The index is compared outside the condition, so refused rows are covered too; only the length
// depends on success.
TEST_P(SendUnitLengthTest, LengthListAfterBuilding) {
    const UnitLengthCase& c = GetParam();
    const Outcome outcome = Build(c.input);
    EXPECT_EQ(outcome.ok, c.ok) << Describe(outcome.messages);
    EXPECT_EQ(outcome.unitLengthIndexAfter, c.unitLengthIndexAfter);
    if (c.ok) {
        EXPECT_EQ(outcome.bytes.size(), static_cast<std::size_t>(c.length));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SendUnitLengthTest, ::testing::ValuesIn(UnitLengthCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Texts that outgrow the buffer's first block.

struct LongCase {
    std::string name;
    Input input;
    Bytes bytes;
};

// Builds its rows in code, computing the expected bytes next to the text and without calling the
// code under test. Each row yields more than 1024 bytes, so the buffer has to grow at least once
// while tokens are being added.
std::vector<LongCase> LongCases() {
    std::vector<LongCase> cases;
    cases.push_back(
        {"Hex1ByteThreeThousandTokens", {kHex, 0, false, CountingHexText()}, CountingBytes()});

    // 1000 signed 4-byte numbers spread over the whole range.
    for (const bool reverse : {false, true}) {
        std::string text;
        Bytes bytes;
        for (std::uint32_t i = 0; i < 1000; ++i) {
            // Unsigned multiplication wraps modulo 2^32, which scatters small counters over the
            // whole signed range: i = 1 gives 2654435761, read as -1640531535. The u suffix
            // matters, as signed overflow would be undefined.
            auto value = static_cast<std::int32_t>(i * 2654435761u);
            // DEC limits the magnitude to 2147483647 for either sign, so -2147483648 would not be
            // an accepted token; the table of refused texts has it as Dec4ByteUnderMin.
            if (value == INT32_MIN) {
                value += 1;
            }
            // Every seventh number is followed by CR LF and the others by a space, so both kinds
            // of separator occur throughout the long text.
            text += std::to_string(value) + (i % 7 == 0 ? "\r\n" : " ");
            // Converted to unsigned before shifting so that the bytes come straight from the two's
            // complement pattern, with no sign extension to think about.
            const auto bits = static_cast<std::uint32_t>(value);
            for (int k = 0; k < 4; ++k) {
                // Picks which byte goes out at step k. For 0x9E3779B1 the normal order shifts by
                // 24, 16, 8, 0 and gives 9E 37 79 B1; reversed, it shifts by 0, 8, 16, 24 and
                // gives B1 79 37 9E.
                const int shift = reverse ? 8 * k : 8 * (3 - k);
                bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
            }
        }
        cases.push_back({reverse ? "Dec4ByteThousandTokensReversed" : "Dec4ByteThousandTokens",
                         {kDec, 3, reverse, text},
                         bytes});
    }

    {
        std::string text;
        Bytes bytes;
        for (int i = 0; i < 700; ++i) {
            // The product stays within int, at most 699 * 40503, and the cast keeps its low 16
            // bits. For i = 1 that is 0x9E37, written as 1001111000110111 and expected as 9E 37.
            const auto value = static_cast<std::uint16_t>(i * 40503);
            // Writes the highest bit first and always all 16 digits, leading zeros included, so
            // every token has the full length allowed for a two-byte unit.
            for (int bit = 15; bit >= 0; --bit) {
                text += ((value >> bit) & 1) != 0 ? '1' : '0';
            }
            text += ' ';
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        cases.push_back({"Bin2ByteSevenHundredTokens", {kBin, 1, false, text}, bytes});
    }

    {
        Bytes bytes;
        for (int i = 0; i < 300; ++i) {
            // The bit pattern of 1.5f, high byte first. Three hundred of them make 1200 bytes,
            // enough to pass the first block.
            bytes.insert(bytes.end(), {0x3F, 0xC0, 0x00, 0x00});
        }
        // The length index is 0 on purpose: FLOAT must pack four bytes per token here as well, so
        // the result is 1200 bytes and not 300.
        cases.push_back(
            {"FloatThreeHundredTokens", {kFloat, 0, false, Repeat("1.5 ", 300)}, bytes});
    }

    {
        // The pattern contains every byte value, NUL included. Building the string from iterators
        // keeps those NULs, where a C string would end at the first one.
        const Bytes bytes = Pattern(5000);
        cases.push_back({"AsciiFiveThousandBytes",
                         {kAscii, 0, false, std::string(bytes.begin(), bytes.end())},
                         bytes});
    }

    // About two megabytes of text.
    constexpr std::size_t kTokens = 2 * 1024 * 1024 / 3 + 1;
    // kTokens is 2097152 / 3 + 1 = 699051, so the text has 699051 * 3 = 2097153 characters, just
    // over two megabytes, and gives one byte per token.
    cases.push_back({"Hex1ByteTwoMegabytesOfText",
                     {kHex, 0, false, Repeat("FF ", kTokens)},
                     Bytes(kTokens, 0xFF)});
    return cases;
}

class SendLongTextTest : public ::testing::TestWithParam<LongCase> {};

// Same checks as for the short texts, but the bytes are compared through FirstDifference, because
// printing hundreds of thousands of values would bury the failure.
TEST_P(SendLongTextTest, ComesOutByteExact) {
    const LongCase& c = GetParam();
    const Outcome outcome = Build(c.input);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.messages.empty()) << Describe(outcome.messages);
    EXPECT_TRUE(outcome.bytes == c.bytes) << FirstDifference(outcome.bytes, c.bytes);
    EXPECT_GE(outcome.capacity, outcome.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, SendLongTextTest, ::testing::ValuesIn(LongCases()),
                         [](const auto& info) { return info.param.name; });

// The dialog builds every transfer into the same buffer.
TEST(SendBuffer, ReusedBufferHoldsOnlyTheLatestBuild) {
    // One buffer and one request go through all the steps, unlike in Build, so each build meets
    // what the previous one left. The order long, short, ASCII, empty, long is the point of the
    // test.
    SendBuffer buffer;
    RecordingMessageBox messages;
    SendRequest request;
    request.formatIndex = kHex;
    request.inputText = CountingHexText();
    // ASSERT because the later steps compare against the state this build leaves; without the
    // grown buffer they would prove nothing.
    ASSERT_TRUE(BuildSendBuffer(request, buffer, messages));
    ASSERT_EQ(Contents(buffer), CountingBytes());
    // Taken after 3000 bytes were built, so it is the enlarged capacity that the two-byte build
    // below must not reduce.
    const std::size_t grown = buffer.capacity();

    request.inputText = "01 02";
    ASSERT_TRUE(BuildSendBuffer(request, buffer, messages));
    EXPECT_EQ(Contents(buffer), (Bytes{0x01, 0x02}));
    EXPECT_GE(buffer.capacity(), grown) << "the block never shrinks";

    request.formatIndex = kAscii;
    request.inputText = "xyz";
    ASSERT_TRUE(BuildSendBuffer(request, buffer, messages));
    EXPECT_EQ(Contents(buffer), (Bytes{'x', 'y', 'z'}));

    request.formatIndex = kDec;
    // Separators alone are a successful build of zero bytes, and success must still discard the
    // three bytes of "xyz".
    request.inputText = "\r\n";
    ASSERT_TRUE(BuildSendBuffer(request, buffer, messages));
    EXPECT_EQ(buffer.length(), 0);

    request.inputText = CountingHexText();
    request.formatIndex = kHex;
    ASSERT_TRUE(BuildSendBuffer(request, buffer, messages));
    EXPECT_EQ(Contents(buffer), CountingBytes());
    // The message box is shared by all five builds, so this one check at the end covers each of
    // them.
    EXPECT_TRUE(messages.messages.empty()) << Describe(messages.messages);
}

// Numbers are read with a decimal point whatever the user's locale says.
TEST(SendBuffer, FloatIgnoresACommaLocale) {
    // A null second argument only queries the setting. The result is copied into a string because
    // the memory it points to may be overwritten by the next setlocale call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    // Locale names vary between systems, so several spellings are tried. A failed setlocale
    // returns null and leaves the current locale as it was, so skipping below needs no restoring.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
        chosen = std::setlocale(LC_NUMERIC, name);
        if (chosen != nullptr) {
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The text tells the two readings apart. With a decimal point "1.5" is 1.5 and "2,5" stops at
    // the comma as 2; under the comma locale they would be 1 and 2.5, with other bytes.
    const Outcome outcome = Build(Input{kFloat, 3, false, "1.5 2,5"});
    // The locale belongs to the whole process, so it is put back before the checks and before any
    // other test runs.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(outcome.ok) << Describe(outcome.messages);
    EXPECT_EQ(outcome.bytes, (Bytes{0x3F, 0xC0, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}));
}

// ---------------------------------------------------------------------------
// Sending a file: the file's bytes go out unchanged, and the text and its
// format play no part.

struct FileCase {
    std::string name;
    // Bytes{} makes an empty file and std::nullopt makes none; the two are refused under different
    // captions.
    std::optional<Bytes> content;  // none: no file at all
    Input input;
    bool ok;
    std::string caption;      // when refused; the text is the file name
    // Has a default so that rows may leave it out. For an empty file the message is just the file
    // name, and for a missing one the system's error text follows on a new line.
    std::string reason = {};  // what follows the name in the text
};

// The typed texts and formats are ones that would be refused if they were read: "zz" in HEX, "2"
// in BIN, "x" in FLOAT, format 5. The rows that succeed therefore show that only the file counts.
std::vector<FileCase> FileCases() {
    return {
        {"Missing",
         std::nullopt,
         {kHex, 0, false, "12"},
         false,
         kCannotOpen,
         "\nNo such file or directory"},
        {"Empty", Bytes{}, {kHex, 0, false, ""}, false, kNullFile},
        {"EmptyWithTypedText", Bytes{}, {kAscii, 0, false, "abc"}, false, kNullFile},
        {"EveryByteValueHex", EveryByteValue(), {kHex, 0, false, "zz"}, true, ""},
        {"EveryByteValueDecReversed", EveryByteValue(), {kDec, 1, true, ""}, true, ""},
        {"EveryByteValueBadFormat", EveryByteValue(), {5, 0, false, "12"}, true, ""},
        {"EveryByteValueFloat", EveryByteValue(), {kFloat, 0, false, "x"}, true, ""},
        {"HundredThousandBytes", Pattern(100000), {kBin, 3, true, "2"}, true, ""},
        {"SingleLineFeed", Bytes{0x0A}, {kHex, 0, false, ""}, true, ""},
        {"HexLookingTextIsNotRead", Bytes{'0', 'a', ' ', 'F', 'F'}, {kHex, 0, false, ""}, true, ""},
    };
}

class SendFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SendFileTest, SendsTheFileAsItIs) {
    const FileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("data.bin");
    if (c.content) {
        // Runs only for rows with content, so a missing file is simply a path in the fresh
        // directory that nobody created.
        WriteBytes(path, *c.content);
    }
    SendRequest request;
    request.sendFile = true;
    request.fileName = path;
    request.formatIndex = c.input.format;
    request.unitLengthIndex = c.input.unitLengthIndex;
    request.reverseBytes = c.input.reverse;
    request.inputText = c.input.text;
    const Outcome outcome = Build(request);
    if (c.ok) {
        EXPECT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.messages.empty()) << Describe(outcome.messages);
        EXPECT_TRUE(outcome.bytes == *c.content) << FirstDifference(outcome.bytes, *c.content);
    } else {
        // The text is the exact path plus the row's reason, so the expected string can only be put
        // together here, once the temporary directory is known.
        ExpectOneError(outcome, path + c.reason, c.caption);
    }
    // Holds for every row, FLOAT at index 0 included: the move to index 3 happens only when a text
    // is scanned, and a file is not.
    EXPECT_EQ(outcome.unitLengthIndexAfter, c.input.unitLengthIndex);
}

INSTANTIATE_TEST_SUITE_P(Files, SendFileTest, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) { return info.param.name; });

struct NotSelectedCase {
    std::string name;
    // When false, the same name must fail like any other missing file; the words "Not selected"
    // get no special treatment.
    bool fileExists;
};

class SendNotSelectedTest : public ::testing::TestWithParam<NotSelectedCase> {};

// Before the user chose a file the name is "Not selected", taken relative
// to the current directory like any other name.
TEST_P(SendNotSelectedTest, OpensTheNameInTheCurrentDirectory) {
    const NotSelectedCase& c = GetParam();
    TempDir dir;
    const Bytes content = Pattern(300);
    if (c.fileExists) {
        WriteBytes(dir.File("Not selected"), content);
    }
    // Created before the directory changes. As it is declared after dir, it is also destroyed
    // before dir is, so the two are undone in the opposite order.
    testing::CurrentDirectoryGuard guard;
    fs::current_path(dir.path());

    SendRequest request;
    request.sendFile = true;
    // A bare relative name: it is found only through the current directory, and the refusal is
    // expected to repeat it without a directory in front.
    request.fileName = "Not selected";
    const Outcome outcome = Build(request);
    if (c.fileExists) {
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.bytes, content);
    } else {
        ExpectOneError(outcome, "Not selected\nNo such file or directory", kCannotOpen);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SendNotSelectedTest,
                         ::testing::Values(NotSelectedCase{"NoSuchFile", false},
                                           NotSelectedCase{"FileOfThatName", true}),
                         [](const auto& info) { return info.param.name; });

// Only a regular file is sent. Anything else is refused at once, and
// without being opened: opening a FIFO waits for a writer, opening a serial
// device raises its modem lines. The user hears about it once.
struct NotRegularCase {
    std::string name;
    // Makes the thing to send inside dir (or picks pty) and returns its path.
    std::string (*make)(const TempDir& dir, const testing::PseudoTerminal& pty);
    bool watched;  // /dev/null is everyone's: others may open it meanwhile
};

class SendNotRegularTest : public ::testing::TestWithParam<NotRegularCase> {};

// A build that opened the FIFO would wait for a writer and hang here, so merely finishing is part
// of the result. The watch covers openings that return at once and would otherwise go unnoticed.
TEST_P(SendNotRegularTest, IsRefusedAtOnceWithoutBeingOpened) {
    TempDir dir;
    testing::PseudoTerminal pty;
    const std::string path = GetParam().make(dir, pty);
    // Starts only after make has created the object, so nothing done during the setup is counted.
    // It is optional because the row for /dev/null must do without one.
    std::optional<testing::OpenWatch> watch;
    if (GetParam().watched) {
        watch.emplace(path);
    }
    SendRequest request;
    request.sendFile = true;
    request.fileName = path;
    // Expects the reason on a second line under the same caption as a missing file, and only one
    // message, so the refusal is not reported again further up.
    ExpectOneError(Build(request), path + "\nnot a regular file", kCannotOpen);
    if (watch) {
        EXPECT_FALSE(watch->Opened()) << "opened before it was refused";
    }
}

// Uses EXPECT and not ASSERT because the function returns a string, which ASSERT does not allow;
// on failure the test goes on and fails at the message check.
std::string MakeFifo(const TempDir& dir) {
    const std::string path = dir.File("fifo");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// The lambdas capture nothing, so they convert to the plain function pointer in the row. What they
// need, the directory and the terminal, arrives as arguments, because neither exists yet when the
// rows are built.
INSTANTIATE_TEST_SUITE_P(
    Files, SendNotRegularTest,
    ::testing::Values(
        NotRegularCase{
            "Directory",
            [](const TempDir& dir, const testing::PseudoTerminal&) { return dir.path(); }, true},
        NotRegularCase{
            "Fifo",
            [](const TempDir& dir, const testing::PseudoTerminal&) { return MakeFifo(dir); }, true},
        NotRegularCase{"LinkToFifo",
                       [](const TempDir& dir, const testing::PseudoTerminal&) {
                           // The target comes first and the new link second. The link's own path
                           // is returned, so the message must name the link, while the refusal has
                           // to come from what it points to.
                           fs::create_symlink(MakeFifo(dir), dir.File("link"));
                           return dir.File("link");
                       },
                       true},
        NotRegularCase{
            "SerialDevice",
            [](const TempDir&, const testing::PseudoTerminal& pty) { return pty.slavePath(); },
            true},
        NotRegularCase{
            "CharacterDevice",
            [](const TempDir&, const testing::PseudoTerminal&) { return std::string("/dev/null"); },
            false}),
    [](const auto& info) { return info.param.name; });

// What the Send dialog says after a pass was cut by a lost port.
TEST(SendBuffer, PortLostTextGroupsThousands) {
    // Local to this test. The counts are 64-bit, so totals are not limited to what a 32-bit length
    // can hold.
    struct Case {
        std::uint64_t written;
        std::uint64_t total;
        std::string text;
    };
    // Covers both sides of the first comma, 999 and 1,000, and a number with three commas. The
    // second row pins that the wording stays "bytes" even for a total of 1.
    const Case cases[] = {
        {12288, 50000, "Port lost: 12,288 of 50,000 bytes sent"},
        {0, 1, "Port lost: 0 of 1 bytes sent"},
        {999, 1000, "Port lost: 999 of 1,000 bytes sent"},
        {123456, 2147483647, "Port lost: 123,456 of 2,147,483,647 bytes sent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortLostText(c.written, c.total), c.text);
    }
}

// ---------------------------------------------------------------------------
// Packing one unit.

struct Unit {
    // Only the low n bytes are sent; higher bits are dropped without an error. That is how
    // 0xFFFFFFFF serves as -1 at any width.
    std::uint32_t value;
    // Size in bytes, from 1 to 4 in these rows. It is the size itself and not the zero-based index
    // used by the requests.
    int n;
    bool reverse;
};

struct PackCase {
    std::string name;
    // Packed one after the other into the same buffer, so a row can mix sizes and byte orders.
    std::vector<Unit> units;
    Bytes bytes;
};

// Dropping high bits comes before reversing: 0xABCDEF in two bytes keeps CD EF and, reversed,
// gives EF CD, not CD AB.
std::vector<PackCase> PackCases() {
    std::vector<PackCase> cases = {
        {"TwoBytes", {{0x1234, 2, false}}, {0x12, 0x34}},
        {"TwoBytesReversed", {{0x1234, 2, true}}, {0x34, 0x12}},
        {"ThreeBytes", {{0x123456, 3, false}}, {0x12, 0x34, 0x56}},
        {"ThreeBytesReversed", {{0x123456, 3, true}}, {0x56, 0x34, 0x12}},
        {"FourBytes", {{0x12345678, 4, false}}, {0x12, 0x34, 0x56, 0x78}},
        {"FourBytesReversed", {{0x12345678, 4, true}}, {0x78, 0x56, 0x34, 0x12}},
        {"MinusOneInOneByte", {{0xFFFFFFFF, 1, false}}, {0xFF}},
        {"MinusOneInTwoBytes", {{0xFFFFFFFF, 2, false}}, {0xFF, 0xFF}},
        {"HighBitsDroppedOneByte", {{0x1234, 1, false}}, {0x34}},
        {"HighBitsDroppedReversed", {{0xABCDEF, 2, true}}, {0xEF, 0xCD}},
        {"HighBitsDroppedThreeBytes", {{0x12345678, 3, false}}, {0x34, 0x56, 0x78}},
        {"UnitsFollowEachOther",
         {{0x01, 1, false}, {0x0203, 2, false}, {0x040506, 3, true}},
         {0x01, 0x02, 0x03, 0x06, 0x05, 0x04}},
    };

    // A four-byte unit that starts just inside the first block and ends
    // outside it.
    PackCase straddle{"UnitStraddlingTheFirstBlock", {}, {}};
    // Leaves one free byte in a 1024-byte block. The four-byte unit that follows puts A1 at offset
    // 1023 and the other three bytes beyond the block, so room must be made for the whole unit and
    // not just for its first byte.
    for (int i = 0; i < 1023; ++i) {
        straddle.units.push_back({static_cast<std::uint32_t>(i), 1, false});
        // Values above 255 keep only their low byte, as the packing does: 1022 is 0x3FE and goes
        // out as FE.
        straddle.bytes.push_back(static_cast<std::uint8_t>(i));
    }
    straddle.units.push_back({0xA1B2C3D4, 4, false});
    straddle.bytes.insert(straddle.bytes.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    cases.push_back(straddle);

    PackCase many{"ThreeByteUnitsPastTheFirstBlock", {}, {}};
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // Gives the three bytes of a unit different values, so a wrong order shows: i = 1 goes out
        // reversed as 03 02 01. From i = 255 on, the product no longer fits in 24 bits and its top
        // byte must be dropped.
        const std::uint32_t value = i * 0x010203u;
        many.units.push_back({value, 3, true});
        many.bytes.insert(many.bytes.end(),
                          {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16)});
    }
    cases.push_back(many);
    return cases;
}

class PackUnitTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackUnitTest, AppendsTheUnits) {
    const PackCase& c = GetParam();
    SendBuffer buffer;
    for (const Unit& unit : c.units) {
        ASSERT_TRUE(buffer.PackUnit(unit.value, unit.n, unit.reverse));
        // Checked after each unit and not only at the end, so the failure appears at the append
        // that outgrew the block.
        ASSERT_GE(buffer.capacity(), static_cast<std::size_t>(buffer.length()));
    }
    const Bytes bytes = Contents(buffer);
    EXPECT_TRUE(bytes == c.bytes) << FirstDifference(bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Units, PackUnitTest, ::testing::ValuesIn(PackCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Growing keeps what the buffer holds.

struct GrowCase {
    std::string name;
    // The capacity asked for, which may be less than what the buffer already has or holds.
    std::size_t size;
};

class GrowBufferTest : public ::testing::TestWithParam<GrowCase> {};

// Fills the buffer with 1000 bytes, asks for more room and expects the capacity to reach the
// request without ever going down. Asking for 0 must therefore change nothing, even though 1000
// bytes are held.
TEST_P(GrowBufferTest, KeepsTheContents) {
    const GrowCase& c = GetParam();
    SendBuffer buffer;
    const Bytes held = Pattern(1000);
    ASSERT_TRUE(buffer.Assign(held.data(), held.size()));
    const std::size_t before = buffer.capacity();
    ASSERT_TRUE(buffer.GrowBuffer(c.size));
    EXPECT_GE(buffer.capacity(), c.size);
    EXPECT_GE(buffer.capacity(), before);
    // Contents reads length() bytes, so this covers the length as well as the data copied to a new
    // block.
    EXPECT_EQ(Contents(buffer), held);
}

// The sizes sit around the 1024-byte block: exactly that size, one byte more, double, and one far
// beyond, where a single doubling would not be enough.
INSTANTIATE_TEST_SUITE_P(Sizes, GrowBufferTest,
                         ::testing::Values(GrowCase{"Zero", 0}, GrowCase{"FirstBlock", 1024},
                                           GrowCase{"OneMore", 1025}, GrowCase{"Double", 2048},
                                           GrowCase{"Large", 1000000}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Digit characters.

struct DigitCase {
    std::string name;
    char c;
    std::int32_t format;
    bool digit;
    int value;  // when a digit
};

// Crosses 20 characters with 5 formats into 100 rows. The refused characters are mostly neighbours
// of the accepted ranges, such as '/' and ':' around the decimal digits, '@' before 'A' and 'G'
// after 'F'. Byte B0 is '0' with the top bit set, so it catches a comparison that masks that bit.
std::vector<DigitCase> DigitCases() {
    // Decimal digits count in every format, BIN included: '5' is a digit there too, so DigitValue
    // alone does not tell whether a BIN token is valid.
    enum Where { kEveryFormat, kHexOnly, kNever };
    struct Character {
        std::string name;
        char c;
        Where where;
        int value;
    };
    const std::vector<Character> characters = {
        {"Zero", '0', kEveryFormat, 0}, {"Five", '5', kEveryFormat, 5},
        {"Nine", '9', kEveryFormat, 9}, {"UpperA", 'A', kHexOnly, 10},
        {"UpperC", 'C', kHexOnly, 12},  {"UpperF", 'F', kHexOnly, 15},
        {"LowerA", 'a', kHexOnly, 10},  {"LowerD", 'd', kHexOnly, 13},
        {"LowerF", 'f', kHexOnly, 15},  {"UpperG", 'G', kNever, 0},
        {"LowerG", 'g', kNever, 0},     {"Slash", '/', kNever, 0},
        {"Colon", ':', kNever, 0},      {"At", '@', kNever, 0},
        {"Backquote", '`', kNever, 0},  {"Space", ' ', kNever, 0},
        {"Nul", '\0', kNever, 0},       {"Byte80", '\x80', kNever, 0},
        {"ByteB0", '\xB0', kNever, 0},  {"ByteFF", '\xFF', kNever, 0},
    };
    const std::vector<std::pair<std::string, std::int32_t>> formats = {
        {"Ascii", kAscii}, {"Hex", kHex}, {"Bin", kBin}, {"Dec", kDec}, {"Float", kFloat}};
    std::vector<DigitCase> cases;
    for (const auto& ch : characters) {
        for (const auto& [formatName, format] : formats) {
            // Letters A to F count only when the format is HEX: 'A' is expected to be a digit in
            // the row UpperAInHex and not in UpperAInDec.
            const bool digit = ch.where == kEveryFormat || (ch.where == kHexOnly && format == kHex);
            cases.push_back({ch.name + "In" + formatName, ch.c, format, digit, ch.value});
        }
    }
    return cases;
}

class DigitValueTest : public ::testing::TestWithParam<DigitCase> {};

TEST_P(DigitValueTest, RecognisesDigits) {
    const DigitCase& c = GetParam();
    // DigitValue writes the digit's value over the character it is given, so 'A' becomes 10. The
    // row is const, hence the local copy.
    char ch = c.c;
    EXPECT_EQ(DigitValue(ch, c.format), c.digit);
    // The value is compared only for digits. What the character holds after a refusal is left
    // open, and the 0 in those rows has no meaning.
    if (c.digit) {
        EXPECT_EQ(static_cast<int>(ch), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, DigitValueTest, ::testing::ValuesIn(DigitCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarnel
