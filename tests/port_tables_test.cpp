/*
 * Checks the conversions from stored settings to a serial line, on plain values without opening a
 * device. List positions in MonitorSettings go through BuildLineParams into a LineParams block,
 * and BuildPortDescription words the same settings separately, so both are compared for each case.
 * ToTtySettings then turns such a block into terminal settings or an error number. The baud rate
 * tests tie together the stored position, the rate it stands for, the order shown to the user and
 * the freely entered rate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/porttables.h"
#include "serial/ttysettings.h"

namespace zarnel {
namespace {

// One change to otherwise default settings, with the block fields and the description expected
// from it.
struct ParamsCase {
    std::string name;
    std::function<void(MonitorSettings&)> change;
    std::uint32_t baudRate;
    std::uint8_t byteSize;
    std::uint8_t stopBits;
    std::uint8_t parity;
    std::uint32_t flags;
    std::string description;
};

// Part of the expected flags in each case below, the defaults included.
constexpr std::uint32_t kBinary = LineParams::kBinary;

// The positions are not the parity codes: parityIndex 1 is SPACEPARITY, whose code is 4, and 3 is
// EVENPARITY, whose code is 2. Choosing a parity other than none also sets kParity in the flags.
std::vector<ParamsCase> ParamsCases() {
    return {
        {"Defaults", [](MonitorSettings&) {}, 9600, 8, ONESTOPBIT, NOPARITY, kBinary,
         "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
        {"Even", [](MonitorSettings& s) { s.parityIndex = 3; }, 9600, 8, ONESTOPBIT, EVENPARITY,
         kBinary | LineParams::kParity,
         "COM1;9600;8 bits;1 stop;PARITY=EVEN;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
        {"SpaceIsCodeFour", [](MonitorSettings& s) { s.parityIndex = 1; }, 9600, 8, ONESTOPBIT,
         SPACEPARITY, kBinary | LineParams::kParity,
         "COM1;9600;8 bits;1 stop;PARITY=SPACE;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
        {"MarkAndOdd", [](MonitorSettings& s) { s.parityIndex = 2; }, 9600, 8, ONESTOPBIT,
         MARKPARITY, kBinary | LineParams::kParity,
         "COM1;9600;8 bits;1 stop;PARITY=MARK;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
        {"DsrSensitivityIsNotDescribed", [](MonitorSettings& s) { s.dsrSensitivity = 1; }, 9600, 8,
         ONESTOPBIT, NOPARITY, kBinary | LineParams::kDsrSensitivity,
         "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
        {"Com8", [](MonitorSettings& s) { s.portIndex = 7; }, 9600, 8, ONESTOPBIT, NOPARITY,
         kBinary,
         "COM8;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
        {"CtsWithoutDsr", [](MonitorSettings& s) { s.useCts = 1; }, 9600, 8, ONESTOPBIT, NOPARITY,
         kBinary | LineParams::kOutxCtsFlow,
         "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=yes"},
        {"FlagsTakeTheLowestBit",
         [](MonitorSettings& s) {
             // The block takes bit 0 of each value: 2 is binary 10 and leaves CTS flow off, 3 is
             // binary 11 and turns DSR flow on. The description says yes for both.
             s.useCts = 2;
             s.useDsr = 3;
         },
         9600, 8, ONESTOPBIT, NOPARITY, kBinary | LineParams::kOutxDsrFlow,
         "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=yes;use CTS=yes"},
        {"LineControls",
         [](MonitorSettings& s) {
             // Here the position equals the control code, 2 for handshake and 3 for toggle, and is
             // shifted into its own field of the flags.
             s.dtrControlIndex = 2;
             s.rtsControlIndex = 3;
         },
         9600, 8, ONESTOPBIT, NOPARITY,
         kBinary | (DTR_CONTROL_HANDSHAKE << LineParams::kDtrControlShift) |
             (RTS_CONTROL_TOGGLE << LineParams::kRtsControlShift),
         "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=HANDSHAKE;RTS=TOGGLE;use DSR=no;use CTS=no"},
        {"FastAndShort",
         [](MonitorSettings& s) {
             // Position 14 is the last of the classic fifteen rates. Data bits count up from five,
             // so 0 means 5 and the default 8 is position 3; port position 2 is COM3.
             s.baudIndex = 14;
             s.dataBitsIndex = 0;
             s.stopBitsIndex = 1;
             s.portIndex = 2;
         },
         256000, 5, ONE5STOPBITS, NOPARITY, kBinary,
         "COM3;256000;5 bits;1.5 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no"},
    };
}

class LineParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(LineParamsTest, BlockAndDescription) {
    const ParamsCase& c = GetParam();
    MonitorSettings settings;
    c.change(settings);
    LineParams params;
    ASSERT_TRUE(BuildLineParams(settings, params));
    // The size of the Win32 DCB structure, which the block's first field carries.
    EXPECT_EQ(params.DCBlength, 28u);
    EXPECT_EQ(params.BaudRate, c.baudRate);
    EXPECT_EQ(params.ByteSize, c.byteSize);
    EXPECT_EQ(params.StopBits, c.stopBits);
    EXPECT_EQ(params.Parity, c.parity);
    EXPECT_EQ(params.flags, c.flags);
    // Nothing else is set: no software flow control, no special characters.
    LineParams rest = params;
    // With the fields checked above cleared in a copy, whatever remains must equal a default
    // block, so a stray value in another field fails the test.
    rest.DCBlength = rest.BaudRate = rest.flags = 0;
    rest.ByteSize = rest.StopBits = rest.Parity = 0;
    EXPECT_EQ(rest, LineParams{});
    // Built from the settings, not from the block, so an error in one does not hide in the other.
    EXPECT_EQ(BuildPortDescription(settings), c.description);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineParamsTest, ::testing::ValuesIn(ParamsCases()),
                         [](const auto& info) { return info.param.name; });

TEST(LineParams, EveryIndexOutsideItsTableIsRefusedAndShownAsUnknown) {
    using Field = SettingInt MonitorSettings::*;
    // Pointers to members let one loop put a bad value into any field. The values are one past the
    // end of a table or below zero; position 24 fails because no rate is passed along with it.
    const std::vector<std::pair<Field, std::int32_t>> outside = {
        {&MonitorSettings::baudIndex, 25},      {&MonitorSettings::baudIndex, -1},
        {&MonitorSettings::baudIndex, 24},  // "Other..." with no rate chosen
        {&MonitorSettings::dataBitsIndex, 4},   {&MonitorSettings::stopBitsIndex, 3},
        {&MonitorSettings::parityIndex, 5},     {&MonitorSettings::dtrControlIndex, 3},
        {&MonitorSettings::rtsControlIndex, 4}, {&MonitorSettings::rtsControlIndex, -7},
    };
    for (const auto& [field, value] : outside) {
        MonitorSettings settings;
        settings.*field = value;
        LineParams params;
        EXPECT_FALSE(BuildLineParams(settings, params)) << value;
        // The data bits are a count, not a table row: the description
        // shows the count it stands for.
        if (field != &MonitorSettings::dataBitsIndex) {
            EXPECT_NE(BuildPortDescription(settings).find('?'), std::string::npos)
                << BuildPortDescription(settings);
        }
    }
    MonitorSettings settings;
    // Ports run from 0 to 7, so 8 is the first without a device name.
    settings.portIndex = 8;
    EXPECT_EQ(DeviceName(8), "");
    EXPECT_EQ(BuildPortDescription(settings).substr(0, 5), "COM?;");
}

// Every row of the Baud rate list: the classic fifteen where files written
// before put them, the fast rates after, and "Other..." with its own rate.
TEST(BaudRates, EachRowGivesItsRateToTheLineAndTheDescription) {
    // The place in this list is the number stored in settings files, so a new rate must not shift
    // the ones before it. The last entry is not a table row but the rate passed in as the user's
    // own.
    const std::vector<std::uint32_t> expected = {
        110,    300,    600,     1200,    2400,    4800,    9600,   14400,  19200,
        38400,  56000,  57600,   115200,  128000,  256000,  230400, 460800, 500000,
        576000, 921600, 1000000, 1500000, 2000000, 3000000, 250000,
    };
    ASSERT_EQ(BaudRates().size() + 1, expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        MonitorSettings settings;
        settings.baudIndex = static_cast<std::int32_t>(index);
        LineParams params;
        // The extra rate is passed for each row, yet it must take effect at position 24 and leave
        // the table rows alone.
        ASSERT_TRUE(BuildLineParams(settings, params, 250000)) << index;
        EXPECT_EQ(params.BaudRate, expected[index]) << index;
        EXPECT_EQ(BuildPortDescription(settings, 250000),
                  "COM1;" + std::to_string(expected[index]) +
                      ";8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no");
    }
}

// The list shows the rates lowest first and "Other..." last; every stored
// position appears once, so each row still saves the position it always had.
TEST(BaudRates, ListOrderIsByRateWithOtherLast) {
    // Maps a row on screen to a stored position. The two differ: 230400 is stored at 15 but shown
    // ahead of 256000, which is stored at 14.
    const auto order = BaudListOrder();
    ASSERT_EQ(order.size(), BaudRates().size() + 1);
    EXPECT_EQ(order.back(), kOtherBaudIndex);
    std::vector<bool> seen(order.size());
    std::uint32_t previous = 0;
    for (const std::int32_t index : order.first(order.size() - 1)) {
        // An assertion that ends the test, because the position is next used as a subscript and to
        // look up a rate that is dereferenced unchecked.
        ASSERT_TRUE(index >= 0 && index < kOtherBaudIndex) << index;
        EXPECT_FALSE(seen[static_cast<std::size_t>(index)]) << index;
        seen[static_cast<std::size_t>(index)] = true;
        const std::uint32_t rate = *BaudRateAt(index, 0);
        // Strictly rising, so equal rates fail too. Together with the size, range and duplicate
        // checks, this leaves no stored position out.
        EXPECT_LT(previous, rate) << index;
        previous = rate;
    }
}

TEST(BaudRates, OtherRateEntries) {
    // The limits 50 and 12000000 are themselves accepted, and blanks around the number are
    // ignored. The rest must be digits to the end, so "9600x" and "1e6" are refused, not cut short
    // to 9600 or 1. The twenty nines do not fit even 64 bits and must be refused, not wrapped
    // round.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"250000", 250000},
        {" 921600\t", 921600},
        {"50", 50},
        {"12000000", 12000000},
        {"49", std::nullopt},
        {"0", std::nullopt},
        {"12000001", std::nullopt},
        {"", std::nullopt},
        {"fast", std::nullopt},
        {"9600x", std::nullopt},
        {"-9600", std::nullopt},
        {"1e6", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, rate] : cases) {
        // The quotes make empty text and blanks visible in a failure message.
        EXPECT_EQ(ParseOtherBaudRate(text), rate) << '"' << text << '"';
    }
    // A rate outside the range (a hand-edited Zarnel.ini) is not used.
    MonitorSettings settings;
    settings.baudIndex = kOtherBaudIndex;
    LineParams params;
    // A rate read from the file does not pass through the text parser, so the limits apply here
    // again: 49 is one below the lowest, and 12000001 in the next check is one above the highest.
    EXPECT_FALSE(BuildLineParams(settings, params, 49));
    EXPECT_EQ(BuildPortDescription(settings, 12000001).substr(0, 7), "COM1;?;");
}

// An adapter that divides its clock may miss the rate by up to 2%.
TEST(BaudRates, RateReachedWithinTwoPercent) {
    struct Case {
        std::uint32_t requested;
        std::uint32_t reached;
        int result;
    };
    // The limit is inclusive on both sides: 2% of 250000 is 5000, so 245000 and 255000 pass while
    // 244999 and 255001 do not. 2941176 misses 3000000 by 58824, about 1.96%. A reached rate of 0
    // is a miss like any other.
    const Case cases[] = {
        {115200, 115200, 0},
        {3000000, 2941176, 0},  // 48 MHz / 16 / 1.02
        {250000, 255000, 0},
        {250000, 245000, 0},
        {250000, 255001, kRateNotReached},
        {250000, 244999, kRateNotReached},
        {3500000, 3000000, kRateNotReached},
        {12000000, 0, kRateNotReached},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckReachedRate(c.requested, c.reached), c.result)
            << c.requested << " -> " << c.reached;
    }
}

// One block to convert, with either error 0 and the settings expected, or an error number.
struct TtyCase {
    std::string name;
    std::uint8_t byteSize;
    std::uint8_t stopBits;
    std::uint8_t parity;
    unsigned rtsControl;
    int error;
    TtySettings expected;
};

class TtySettingsTest : public ::testing::TestWithParam<TtyCase> {};

TEST_P(TtySettingsTest, Converts) {
    const TtyCase& c = GetParam();
    LineParams params;
    // The same rate for each case, which is why the expected settings below begin with 14400.
    params.BaudRate = 14400;
    params.ByteSize = c.byteSize;
    params.StopBits = c.stopBits;
    params.Parity = c.parity;
    // Just the RTS field is filled in; kParity stays clear even for the cases with parity. The
    // conversion therefore has to go by the Parity code.
    params.flags = c.rtsControl << LineParams::kRtsControlShift;
    TtySettings tty;
    // The error is the return value, not errno, and a mismatch ends the test before the settings
    // are compared.
    ASSERT_EQ(ToTtySettings(params, tty), c.error);
    if (c.error == 0) {
        EXPECT_EQ(tty, c.expected);
    }
}

using P = TtySettings::Parity;
// One and a half stop bits are accepted with five data bits, where they turn on the same setting
// as two stop bits; with six they give EINVAL. RTS handshake turns on the last field, the kernel's
// flow control. A parity code of 9 and nine data bits are refused, not replaced by a default.
INSTANTIATE_TEST_SUITE_P(
    Combinations, TtySettingsTest,
    ::testing::Values(
        TtyCase{"EightNoneOne", 8, ONESTOPBIT, NOPARITY, 0, 0, {14400, 8, P::None, false, false}},
        TtyCase{"SevenEvenTwo", 7, TWOSTOPBITS, EVENPARITY, 0, 0, {14400, 7, P::Even, true, false}},
        TtyCase{"OneAndHalfWithFiveBits",
                5,
                ONE5STOPBITS,
                ODDPARITY,
                0,
                0,
                {14400, 5, P::Odd, true, false}},
        TtyCase{"OneAndHalfWithSixBitsRefused", 6, ONE5STOPBITS, NOPARITY, 0, EINVAL, {}},
        TtyCase{
            "MarkAndSpace", 8, ONESTOPBIT, SPACEPARITY, 0, 0, {14400, 8, P::Space, false, false}},
        TtyCase{"RtsHandshakeIsKernelFlow",
                8,
                ONESTOPBIT,
                MARKPARITY,
                RTS_CONTROL_HANDSHAKE,
                0,
                {14400, 8, P::Mark, false, true}},
        TtyCase{"UnknownParityRefused", 8, ONESTOPBIT, 9, 0, EINVAL, {}},
        TtyCase{"NineDataBitsRefused", 9, ONESTOPBIT, NOPARITY, 0, EINVAL, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarnel
