#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/bytecounter.h"
#include "core/formats.h"
#include "display/unitformatter.h"
#include "send/sendbuffer.h"
#include "support/recordingmessagebox.h"
#include "support/recordingsink.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the monitor shows for one unit, through the real formatter with the
// display settings of a round (format, unit length, byte order).
class Display {
  public:
    Display(std::int32_t format, int length, bool reverse)
        : formatter(settings, bytesRead, bytesWritten, sink) {
        settings.formatIndex = format;
        settings.unitLengthIndex = length - 1;
        settings.reverseBytes = reverse ? 1 : 0;
        settings.columns = 1;  // every unit on a line of its own
        settings.rows = 2;
    }

    std::string Show(const Bytes& unit) {
        for (const std::uint8_t b : unit) {
            formatter.AddByte(b);
        }
        auto lock = formatter.LockLines();
        const LineBuffer& lines = formatter.Lines();
        return std::string(lines[lines.size() - 1]);
    }

  private:
    MonitorSettings settings;
    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    testing::RecordingSink sink;
    UnitFormatter formatter;
};

// What the Send dialog makes of a text with the same format number, unit
// length and byte order.
struct Parsed {
    bool ok = false;
    Bytes bytes;
    std::string caption;
};

Parsed Parse(const std::string& text, std::int32_t format, int length, bool reverse) {
    SendRequest request;
    request.inputText = text;
    request.formatIndex = format;
    request.unitLengthIndex = length - 1;
    request.reverseBytes = reverse;
    SendBuffer buffer;
    testing::RecordingMessageBox box;
    Parsed parsed;
    parsed.ok = BuildSendBuffer(request, buffer, box);
    parsed.bytes.assign(buffer.data(), buffer.data() + buffer.length());
    if (!box.messages.empty()) {
        parsed.caption = box.messages.front().caption;
    }
    return parsed;
}

Bytes UnitOf(std::uint32_t value, int length) {
    Bytes bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// Every 1- and 2-byte unit; a fixed random sample of 3- and 4-byte ones.
std::vector<Bytes> Units(int length) {
    std::vector<Bytes> units;
    if (length <= 2) {
        for (std::uint32_t v = 0; v < (1u << (8 * length)); ++v) {
            units.push_back(UnitOf(v, length));
        }
        return units;
    }
    std::mt19937 random(static_cast<std::uint32_t>(1234 + length));
    for (int i = 0; i < 30000; ++i) {
        units.push_back(UnitOf(random(), length));
    }
    // The edges of the signed range, which the sample rarely hits.
    for (const std::uint32_t v :
         {0u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FFFFFu, 0x800000u, 0x800001u}) {
        units.push_back(UnitOf(v, length));
    }
    return units;
}

struct Round {
    std::int32_t format;
    int length;
    bool reverse;
};

std::string RoundName(const ::testing::TestParamInfo<Round>& info) {
    return std::string(kFormats[static_cast<std::size_t>(info.param.format)].sendName) +
           std::to_string(info.param.length) + (info.param.reverse ? "Reversed" : "InOrder");
}

// The value of a unit as DEC shows it: the bytes in the byte order, sign
// extended from the unit's width.
std::int64_t SignedValue(const Bytes& unit, bool reverse) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        value = value << 8 | unit[reverse ? unit.size() - 1 - i : i];
    }
    const std::int64_t half = std::int64_t{1} << (8 * unit.size() - 1);
    return value >= half ? value - 2 * half : value;
}

class IntegerRoundTrip : public ::testing::TestWithParam<Round> {};

// Parsing what the display shows gives the unit's bytes back, with two
// exceptions that the two sides state on purpose: BINARY shows the bytes in
// the order received whatever the byte order, while the parser applies it
// (so with the byte order reversed the bytes come back reversed); and the
// parser's DEC limit is the same for both signs, so the most negative value
// of a width (-128 for one byte) is shown but refused.
TEST_P(IntegerRoundTrip, ParsingTheShownTextGivesTheUnitBack) {
    const Round round = GetParam();
    Display display(round.format, round.length, round.reverse);
    for (const Bytes& unit : Units(round.length)) {
        const std::string shown = display.Show(unit);
        const Parsed parsed = Parse(shown, round.format, round.length, round.reverse);
        const std::int64_t lowest = -(std::int64_t{1} << (8 * round.length - 1));
        if (round.format == kFormatDec && SignedValue(unit, round.reverse) == lowest) {
            ASSERT_FALSE(parsed.ok) << shown;
            ASSERT_EQ(parsed.caption, "Token size greater that limit !") << shown;
            continue;
        }
        Bytes expected = unit;
        if (round.format == kFormatBinary && round.reverse) {
            expected.assign(unit.rbegin(), unit.rend());
        }
        ASSERT_TRUE(parsed.ok) << "'" << shown << "': " << parsed.caption;
        ASSERT_EQ(parsed.bytes, expected) << "'" << shown << "'";
    }
}

std::vector<Round> IntegerRounds() {
    std::vector<Round> rounds;
    for (const std::int32_t format : {kFormatHex, kFormatBinary, kFormatDec}) {
        for (int length = 1; length <= 4; ++length) {
            for (const bool reverse : {false, true}) {
                rounds.push_back({format, length, reverse});
            }
        }
    }
    return rounds;
}

INSTANTIATE_TEST_SUITE_P(Formats, IntegerRoundTrip, ::testing::ValuesIn(IntegerRounds()),
                         RoundName);

class FloatRoundTrip : public ::testing::TestWithParam<bool> {};

Bytes UnitOfFloat(float value, bool reverse) {
    Bytes bytes = UnitOf(std::bit_cast<std::uint32_t>(value), 4);  // least significant first
    if (!reverse) {
        std::reverse(bytes.begin(), bytes.end());
    }
    return bytes;
}

float FloatOf(const Bytes& unit, bool reverse) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits = bits << 8 | unit[reverse ? 3 - i : i];
    }
    return std::bit_cast<float>(bits);
}

// FLOAT shows six decimals, so its text holds the whole value only for
// some numbers. Where the text is exact (it reads back as the very same
// number), the parser must give the unit's bytes back. Where it is not, the
// parser gives the single nearest to the text, which the display must show
// with the same text again. NaN keeps only its sign: the text has no payload.
TEST_P(FloatRoundTrip, ExactTextsGiveTheUnitBackAndOthersShowTheSameText) {
    const bool reverse = GetParam();
    Display display(kFormatFloat, 4, reverse);
    Display again(kFormatFloat, 4, reverse);

    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.5f,
                                 -2.25f,
                                 16777216.0f,
                                 -16777215.0f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min()};
    std::mt19937 random(99);
    // Multiples of 1/64 have at most six decimals, so their text is exact.
    std::uniform_int_distribution<std::int32_t> sixtyFourths(-(1 << 23), 1 << 23);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<float>(sixtyFourths(random)) / 64.0f);
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    }

    int exact = 0;
    for (const float value : values) {
        const Bytes unit = UnitOfFloat(value, reverse);
        const std::string shown = display.Show(unit);
        const Parsed parsed = Parse(shown, kFormatFloat, 4, reverse);
        ASSERT_TRUE(parsed.ok) << "'" << shown << "': " << parsed.caption;
        ASSERT_EQ(parsed.bytes.size(), 4u) << shown;
        if (std::isnan(value)) {
            const float back = FloatOf(parsed.bytes, reverse);
            ASSERT_TRUE(std::isnan(back)) << shown;
            ASSERT_EQ(std::signbit(back), std::signbit(value)) << shown;
            continue;
        }
        if (std::strtod(shown.c_str(), nullptr) == static_cast<double>(value)) {
            ++exact;
            ASSERT_EQ(parsed.bytes, unit) << "'" << shown << "'";
        } else {
            ASSERT_EQ(again.Show(parsed.bytes), shown);
        }
    }
    // The sample must exercise the exact case, not only the fallback.
    EXPECT_GT(exact, 20000);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FloatRoundTrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Reversed" : "InOrder");
                         });

}  // namespace
}  // namespace zarnel
