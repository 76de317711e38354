/*
 * Checks the 132-byte settings record against fixed byte offsets: values go in through
 * MonitorSettings' fields or as raw bytes, and Encode's image is inspected. A table of 32-bit
 * fields drives one parameterized test of defaults and placement, while the font's single-byte
 * fields and face name, bytes 60 to 99, have tests of their own. The remaining tests feed bytes
 * the other way, through Decode for a whole image and OverlayPrefix for a partial or overlong one.
 * Every test builds its own settings object, so they share no state and run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/monitorsettings.h"

namespace zarnel {
namespace {

// Assembles four bytes, lowest first, so 5D 6C 7B 8A reads as 0x8A7B6C5D. The offset must leave
// three more bytes inside the image.
std::uint32_t WordAt(const MonitorSettings::Image& image, std::size_t offset) {
    // The last byte is widened to unsigned before the shift, because a byte promotes to int and
    // 0x80 or more shifted by 24 would reach the sign bit.
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
           static_cast<std::uint32_t>(image[offset + 3]) << 24;
}

// Each 32-bit field: its name, its offset in the file, its default and a
// way to set it.
struct FieldCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string name;
    std::size_t offset;
    std::uint32_t defaultValue;
    // Takes the raw 32 bits, so signed and unsigned fields can be driven by one test value.
    std::function<void(MonitorSettings&, std::uint32_t)> set;
};

// The entries cover bytes 0 to 59 and 100 to 131 without a gap. A field moved or given another
// default must be changed here as well.
std::vector<FieldCase> Fields() {
    // Captures a pointer to member, which lets one lambda serve every signed field. The cast keeps
    // the bits, so a value above 0x7FFFFFFF arrives as a negative number.
    auto signedField = [](SettingInt MonitorSettings::*member) {
        return [member](MonitorSettings& s, std::uint32_t v) {
            (s.*member) = static_cast<std::int32_t>(v);
        };
    };
    auto wordField = [](SettingWord MonitorSettings::*member) {
        return [member](MonitorSettings& s, std::uint32_t v) { (s.*member) = v; };
    };
    return {
        {"portIndex", 0, 0, signedField(&MonitorSettings::portIndex)},
        {"baudIndex", 4, 6, signedField(&MonitorSettings::baudIndex)},
        {"dataBitsIndex", 8, 3, signedField(&MonitorSettings::dataBitsIndex)},
        {"stopBitsIndex", 12, 0, signedField(&MonitorSettings::stopBitsIndex)},
        {"parityIndex", 16, 0, signedField(&MonitorSettings::parityIndex)},
        {"useDsr", 20, 0, signedField(&MonitorSettings::useDsr)},
        {"dsrSensitivity", 24, 0, signedField(&MonitorSettings::dsrSensitivity)},
        {"useCts", 28, 0, signedField(&MonitorSettings::useCts)},
        {"dtrControlIndex", 32, 0, signedField(&MonitorSettings::dtrControlIndex)},
        {"rtsControlIndex", 36, 0, signedField(&MonitorSettings::rtsControlIndex)},
        {"lfHeight", 40, 20,
         [](MonitorSettings& s, std::uint32_t v) {
             // The font's values are reached through setters, not member pointers, so each of them
             // needs a lambda of its own.
             s.font.setLfHeight(static_cast<std::int32_t>(v));
         }},
        {"lfWidth", 44, 0,
         [](MonitorSettings& s, std::uint32_t v) {
             s.font.setLfWidth(static_cast<std::int32_t>(v));
         }},
        {"lfEscapement", 48, 0,
         [](MonitorSettings& s, std::uint32_t v) {
             s.font.setLfEscapement(static_cast<std::int32_t>(v));
         }},
        {"lfOrientation", 52, 0,
         [](MonitorSettings& s, std::uint32_t v) {
             s.font.setLfOrientation(static_cast<std::int32_t>(v));
         }},
        {"lfWeight", 56, 0,
         [](MonitorSettings& s, std::uint32_t v) {
             s.font.setLfWeight(static_cast<std::int32_t>(v));
         }},
        {"reserved", 100, 0, wordField(&MonitorSettings::reserved)},
        {"textColor", 104, 0, wordField(&MonitorSettings::textColor)},
        {"backColor", 108, 0x00FFFFFF, wordField(&MonitorSettings::backColor)},
        {"columns", 112, 8, signedField(&MonitorSettings::columns)},
        {"rows", 116, 8, signedField(&MonitorSettings::rows)},
        {"reverseBytes", 120, 0, signedField(&MonitorSettings::reverseBytes)},
        {"unitLengthIndex", 124, 0, signedField(&MonitorSettings::unitLengthIndex)},
        {"formatIndex", 128, 0, signedField(&MonitorSettings::formatIndex)},
    };
}

class SettingsFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SettingsFieldTest, DefaultsAndOffset) {
    const FieldCase& field = GetParam();
    MonitorSettings settings;
    EXPECT_EQ(WordAt(settings.Encode(), field.offset), field.defaultValue);

    // A value with four different bytes lands at the field's offset, least
    // significant byte first, and nowhere else.
    const MonitorSettings::Image before = settings.Encode();
    // The top bit is set, so signed fields are also tested with a negative value.
    field.set(settings, 0x8A7B6C5D);
    const MonitorSettings::Image after = settings.Encode();
    EXPECT_EQ(after[field.offset], 0x5D);
    EXPECT_EQ(after[field.offset + 3], 0x8A);
    for (std::size_t i = 0; i < MonitorSettings::kRecordSize; ++i) {
        // For offset 40 this skips bytes 40 to 43 and compares the other 128 with the image taken
        // before the change.
        if (i < field.offset || i >= field.offset + 4) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllWordFields, SettingsFieldTest, ::testing::ValuesIn(Fields()),
                         [](const auto& info) { return info.param.name; });

// Comparing the whole image also catches a stray nonzero byte in the font bytes that the field
// table leaves out.
TEST(SettingsRecord, DefaultImageHasOnlyTheDocumentedBytesSet) {
    MonitorSettings::Image expected{};
    expected[4] = 6;       // 9600 baud
    expected[8] = 3;       // 8 data bits
    expected[40] = 20;     // font height
    // 0x00FFFFFF is stored low byte first, so its zero byte is 111 and stays unset here.
    expected[108] = 0xFF;  // white background
    expected[109] = 0xFF;
    expected[110] = 0xFF;
    expected[112] = 8;  // columns
    expected[116] = 8;  // rows
    EXPECT_EQ(MonitorSettings().Encode(), expected);
}

TEST(SettingsRecord, EveryByteSurvivesDecodeAndEncode) {
    MonitorSettings::Image image;
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Steps down by 7 modulo 256: 255, 248, 241 and so on, wrapping from 3 at index 36 to 252
        // at index 37. As 7 and 256 share no factor, all 132 bytes differ, and two swapped bytes
        // would show. Many fields get values far outside their usual range, which Decode must keep
        // unchanged.
        image[i] = static_cast<std::uint8_t>(0xFF - i * 7);
    }
    MonitorSettings settings;
    settings.Decode(image);
    EXPECT_EQ(settings.Encode(), image);

    // A copy has to carry the complete record too, not just the fields that differ from their
    // defaults.
    const MonitorSettings copy = settings;
    EXPECT_EQ(copy.Encode(), image);
}

TEST(SettingsRecord, FontByteFieldsAndFaceNameSitAtTheirOffsets) {
    MonitorSettings settings;
    settings.font.setLfItalic(1);
    settings.font.setLfUnderline(2);
    settings.font.setLfStrikeOut(3);
    settings.font.setLfCharSet(4);
    settings.font.setLfOutPrecision(5);
    settings.font.setLfClipPrecision(6);
    settings.font.setLfQuality(7);
    settings.font.setLfPitchAndFamily(8);
    settings.font.setLfFaceName("DejaVu Sans Mono");
    const auto image = settings.Encode();
    // The setters above were given 1 to 8 in record order, so byte 60 + i holds i + 1; quality,
    // for example, is 7 at byte 66.
    for (std::uint8_t i = 0; i < 8; ++i) {
        EXPECT_EQ(image[60 + i], i + 1);
    }
    // This string constructor reads up to the first zero byte, so the comparison also depends on
    // the name being terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[68])), "DejaVu Sans Mono");
    EXPECT_EQ(settings.font.lfFaceName(), "DejaVu Sans Mono");
    EXPECT_EQ(settings.font.lfItalic(), 1);
    EXPECT_EQ(settings.font.lfPitchAndFamily(), 8);
}

// The name has 32 bytes, 68 to 99. Setting it keeps at most 31 characters so that byte 99 remains
// the terminator.
TEST(SettingsRecord, FaceNameIsBoundedAndTerminated) {
    MonitorSettings settings;
    const std::string longName(40, 'x');
    settings.font.setLfFaceName(longName);
    EXPECT_EQ(settings.font.lfFaceName(), std::string(31, 'x'));
    EXPECT_EQ(settings.Encode()[99], 0);

    // A damaged file with no terminator still reads as at most 32 bytes.
    MonitorSettings::Image image = settings.Encode();
    for (std::size_t i = 68; i < 100; ++i) {
        image[i] = 'y';
    }
    settings.Decode(image);
    // Decoding keeps all 32 bytes as they came, so the getter must stop at the field's end by
    // itself and can return one character more than the setter would store.
    EXPECT_EQ(settings.font.lfFaceName(), std::string(32, 'y'));
}

TEST(SettingsRecord, PrefixReplacesOnlyLeadingBytes) {
    // Two bytes cut inside the first field change only its low bytes.
    MonitorSettings settings;
    // Stored as 44 33 22 11. Overlaying AA BB leaves AA BB 22 11, which reads back as 0x1122BBAA.
    settings.portIndex = 0x11223344;
    const std::vector<std::uint8_t> prefix = {0xAA, 0xBB};
    settings.OverlayPrefix(prefix);
    EXPECT_EQ(static_cast<std::uint32_t>(settings.portIndex.get()), 0x1122BBAAu);
    EXPECT_EQ(settings.baudIndex, 6);

    // More than 132 bytes: only the first 132 count.
    std::vector<std::uint8_t> longer(200, 0x01);
    // The field checked next is the record's last, bytes 128 to 131, so four 0x01 bytes there show
    // that the overlay reached the end.
    settings.OverlayPrefix(longer);
    EXPECT_EQ(settings.formatIndex, 0x01010101);
}

}  // namespace
}  // namespace zarnel
