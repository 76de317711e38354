/*
 * Holds the hex, binary, decimal and float renderers to results worked out another way: printf's
 * text, or the bits recovered by parsing the output. BigEndian and Mask turn a sample into the
 * bytes and value of one unit, and Render passes both to a renderer and returns what it appended.
 * The integer tests run for unit lengths of one to four bytes, while the float tests use four.
 * Random samples come from generators with fixed seeds, so a failure shows up again on the next
 * run. The last test pins the index by which each renderer is looked up.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/formats.h"
#include "display/formats/displayformats.h"

namespace zarnel {
namespace {

// The formats write their text without the C library's formatted output;
// these tests hold them to what printf gives for the same value.

std::string Render(UnitRenderer render, std::vector<std::uint8_t> bytes, std::uint32_t value) {
    // Renderers append to a line that already holds text, so one character is put in first and cut
    // off afterwards: 0xAB in hex makes "x AB" and returns " AB". The bytes must not be empty,
    // because the last one is read.
    std::string line = "x";
    render(Unit{bytes, value, bytes.back(), 8}, line);
    return line.substr(1);
}

std::vector<std::uint8_t> BigEndian(std::uint32_t value, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The lowest byte goes to the end: 0x1234 with length 2 stores 0x34 at index 1, then 0x12
        // at index 0. Lengths stay at four or below, as a shift by 32 is undefined.
        bytes[length - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

std::uint32_t Mask(std::size_t length) {
    // Four bytes are a case of their own because shifting a 32-bit one by 32 is undefined. Three
    // bytes give (1 << 24) - 1 = 0xFFFFFF.
    return length == 4 ? 0xFFFFFFFFu : (1u << (8 * length)) - 1;
}

std::vector<std::uint32_t> SampleValues() {
    // The fixed values sit on both sides of the sign bit and at the top of each unit length.
    // Callers mask them, so 0x7FFF becomes 0xFF in a one-byte unit.
    std::vector<std::uint32_t> values = {0,        1,          0x7F,       0x80,      0xFF,
                                         0x7FFF,   0x8000,     0xFFFF,     0x7FFFFF,  0x800000,
                                         0xFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(random());
    }
    return values;
}

class IntegerFormatTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IntegerFormatTest, HexMatchesPrintf) {
    const std::size_t length = GetParam();
    for (const std::uint32_t raw : SampleValues()) {
        const std::uint32_t value = raw & Mask(length);
        char expected[16];
        // The width is two digits per byte, so 0xA in a two-byte unit has to appear as " 000A".
        std::snprintf(expected, sizeof expected, " %0*X", static_cast<int>(2 * length), value);
        ASSERT_EQ(Render(RenderHex, BigEndian(value, length), value), expected) << value;
    }
}

TEST_P(IntegerFormatTest, DecMatchesPrintfOfTheSignExtendedValue) {
    const std::size_t length = GetParam();
    for (const std::uint32_t raw : SampleValues()) {
        const std::uint32_t value = raw & Mask(length);
        const int bits = static_cast<int>(8 * length);
        // A set top bit means the value stands for itself minus 2^bits: in one byte, 0x80 gives
        // 128 - 256 = -128. The sum needs 64 bits because 2^32 does not fit in 32, but the result
        // fits an int again.
        const std::int64_t signedValue =
            (value >> (bits - 1)) != 0
                ? static_cast<std::int64_t>(value) - (std::int64_t{1} << bits)
                : static_cast<std::int64_t>(value);
        char expected[24];
        std::snprintf(expected, sizeof expected, " %d", static_cast<int>(signedValue));
        ASSERT_EQ(Render(RenderDec, BigEndian(value, length), value), expected) << value;
    }
}

TEST_P(IntegerFormatTest, BinaryGivesEveryBitOfEveryByteInOrder) {
    const std::size_t length = GetParam();
    for (const std::uint32_t raw : SampleValues()) {
        const auto bytes = BigEndian(raw & Mask(length), length);
        // The value is passed as 0 so that the digits can only come from the bytes.
        const std::string text = Render(RenderBinary, bytes, 0);
        ASSERT_EQ(text.size(), 1 + 8 * length);
        ASSERT_EQ(text[0], ' ');
        for (std::size_t i = 0; i < length; ++i) {
            // Each group of eight digits follows the leading space without gaps, so byte i starts
            // at 1 + 8 * i.
            ASSERT_EQ(std::stoul(text.substr(1 + 8 * i, 8), nullptr, 2), bytes[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UnitLengths, IntegerFormatTest, ::testing::Values(1, 2, 3, 4));

TEST(FloatFormat, MatchesPrintfForEveryKindOfBitPattern) {
    std::vector<std::uint32_t> patterns = {
        0x00000000, 0x80000000,              // zeros
        0x00000001, 0x807FFFFF,              // subnormals
        0x7F7FFFFF, 0xFF7FFFFF,              // the largest finite
        0x7F800000, 0xFF800000,              // infinities
        0x7FC00000, 0xFFC00000, 0x7F800001,  // not-a-numbers
        0x3FC00000, 0x3DCCCCCD, 0x358637BD,  // 1.5, 0.1, a value that rounds to 0.000001
        0x4B000000, 0xCB7FFFFF,
    };
    std::mt19937 random(11);
    for (int i = 0; i < 50000; ++i) {
        patterns.push_back(random());
    }
    for (const std::uint32_t bits : patterns) {
        char expected[64];
        // The buffer has room for the longest case: a space, a sign, 39 digits, the point, six
        // decimals and the closing null come to 49 characters.
        std::snprintf(expected, sizeof expected, " %f",
                      static_cast<double>(std::bit_cast<float>(bits)));
        ASSERT_EQ(Render(RenderFloat, BigEndian(bits, 4), bits), expected) << std::hex << bits;
    }
}

// The shortest style reads back to the same single for every finite value
// (NaN and the infinities as the fixed style writes them).
TEST(FloatFormat, ShortestReadsBackToTheSameValue) {
    const struct {
        std::uint32_t bits;
        const char* text;
    } cases[] = {
        {0x3FC00000, " 1.5"},     {0x3DCCCCCD, " 0.1"},           {0x34210FB0, " 1.5e-07"},
        {0x00000001, " 1e-45"},   {0x7F7FFFFF, " 3.4028235e+38"}, {0x80000000, " -0"},
        {0x7F800000, " inf"},     {0xFFC00000, " -nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Render(RenderFloatShortest, BigEndian(c.bits, 4), c.bits), c.text)
            << std::hex << c.bits;
    }
    std::mt19937 random(12);
    for (int i = 0; i < 50000; ++i) {
        const std::uint32_t bits = random();
        const float value = std::bit_cast<float>(bits);
        // Many bit patterns share the text of a NaN, so the original bits cannot be read back from
        // it.
        if (std::isnan(value)) {
            continue;
        }
        const std::string text = Render(RenderFloatShortest, BigEndian(bits, 4), bits);
        // Bits are compared and not floats, since 0 and -0 are equal as floats. The leading space
        // does no harm, as strtof skips it.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)), bits)
            << text;
    }
    // The second argument asks for the shortest style. It changes the float renderer only, and hex
    // stays as it was.
    EXPECT_EQ(RendererFor(kFormatFloat, true), RenderFloatShortest);
    EXPECT_EQ(RendererFor(kFormatHex, true), RenderHex);
}

TEST(FormatTable, IndexesTheFiveFormatsAndNothingElse) {
    EXPECT_EQ(RendererFor(0), RenderText);
    EXPECT_EQ(RendererFor(1), RenderHex);
    EXPECT_EQ(RendererFor(2), RenderBinary);
    EXPECT_EQ(RendererFor(3), RenderDec);
    EXPECT_EQ(RendererFor(4), RenderFloat);
    // Indexes past the end and below zero both have to reach the fallback renderer, so a check of
    // the upper bound alone on a signed index would not do.
    for (const std::int32_t index : {5, -1, 1000, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(RendererFor(index), RenderUnknown) << index;
    }
}

}  // namespace
}  // namespace zarnel
