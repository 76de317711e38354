/*
 * Turns the list positions stored in the monitor settings into line parameters and into a one-line
 * description. Both builders read the same constant tables, so a position means the same code in
 * the parameters as it does in the text. RowAt checks an index before it reads a table, and
 * BaudRateAt adds the typed-in rate of the last list entry on top of it. A bad position therefore
 * becomes an empty result, which BuildLineParams reports as false and BuildPortDescription shows
 * as a question mark. Nothing here changes after compilation, so the functions can be called in
 * any order.
 */
#include "serial/porttables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

namespace zarnel {

namespace {

// The classic fifteen keep their positions (files written before read the
// same); the rates of today's USB adapters and development boards follow.
constexpr std::array<std::uint32_t, kOtherBaudIndex> kBaudRates = {
    110,    300,    600,    1200,   2400,    4800,    9600,    14400,
    19200,  38400,  56000,  57600,  115200,  128000,  256000,  230400,
    460800, 500000, 576000, 921600, 1000000, 1500000, 2000000, 3000000,
};

// The stored positions by rate, "Other..." last.
constexpr std::array<std::int32_t, kOtherBaudIndex + 1> kBaudListOrder = [] {
    std::array<std::int32_t, kOtherBaudIndex + 1> order{};
    for (std::int32_t i = 0; i <= kOtherBaudIndex; ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    // The last element stays out of the sort: its value, kOtherBaudIndex, is one past the end of
    // kBaudRates, so comparing it would read outside the table. The visible effect is at positions
    // 14 (256000) and 15 (230400), which come out as 15, 14.
    std::sort(order.begin(), order.end() - 1, [](std::int32_t a, std::int32_t b) {
        return kBaudRates[static_cast<std::size_t>(a)] < kBaudRates[static_cast<std::size_t>(b)];
    });
    return order;
}();

struct StopBitsRow {
    std::uint8_t code;
    std::string_view piece;
};
// The settings index selects the row, so moving a row changes what saved settings mean. Each piece
// carries its own leading semicolon because BuildPortDescription appends it as it stands.
constexpr std::array<StopBitsRow, 3> kStopBits = {{
    {ONESTOPBIT, ";1 stop"},
    {ONE5STOPBITS, ";1.5 stop"},
    {TWOSTOPBITS, ";2 stop"},
}};

// The list order is not the parity codes' order.
struct ParityRow {
    std::uint8_t code;
    std::string_view piece;
};
// NOPARITY has to stay in row 0: BuildLineParams turns the parity flag on for every other index.
constexpr std::array<ParityRow, 5> kParity = {{
    {NOPARITY, ";PARITY=NO"},
    {SPACEPARITY, ";PARITY=SPACE"},
    {MARKPARITY, ";PARITY=MARK"},
    {EVENPARITY, ";PARITY=EVEN"},
    {ODDPARITY, ";PARITY=ODD"},
}};

// The control value is unshifted; BuildLineParams moves it to its place within the flags word.
struct LineControlRow {
    unsigned control;
    std::string_view piece;
};
constexpr std::array<LineControlRow, 3> kDtrControl = {{
    {DTR_CONTROL_DISABLE, ";DTR=DISABLE"},
    {DTR_CONTROL_ENABLE, ";DTR=ENABLE"},
    {DTR_CONTROL_HANDSHAKE, ";DTR=HANDSHAKE"},
}};
constexpr std::array<LineControlRow, 4> kRtsControl = {{
    {RTS_CONTROL_DISABLE, ";RTS=DISABLE"},
    {RTS_CONTROL_ENABLE, ";RTS=ENABLE"},
    {RTS_CONTROL_HANDSHAKE, ";RTS=HANDSHAKE"},
    {RTS_CONTROL_TOGGLE, ";RTS=TOGGLE"},
}};

constexpr std::int32_t kPortCount = 8;
constexpr std::int32_t kDataBitsCount = 4;

// The row at index, or nothing when the index is outside the table.
template <typename Row, std::size_t N>
std::optional<Row> RowAt(const std::array<Row, N>& table, std::int32_t index) {
    // The sign is tested first, since a negative index cast to size_t would turn into a huge
    // number.
    if (index < 0 || static_cast<std::size_t>(index) >= N) {
        return std::nullopt;
    }
    return table[static_cast<std::size_t>(index)];
}

}  // namespace

std::span<const std::uint32_t> BaudRates() {
    return kBaudRates;
}

std::span<const std::int32_t> BaudListOrder() {
    return kBaudListOrder;
}

// otherRate counts only at position kOtherBaudIndex and is ignored for the fixed rates. Its range
// is checked here again, so a stored rate that never went through ParseOtherBaudRate is still
// refused.
std::optional<std::uint32_t> BaudRateAt(std::int32_t baudIndex, std::uint32_t otherRate) {
    if (baudIndex == kOtherBaudIndex) {
        if (otherRate < kMinOtherBaudRate || otherRate > kMaxOtherBaudRate) {
            return std::nullopt;
        }
        return otherRate;
    }
    return RowAt(kBaudRates, baudIndex);
}

std::optional<std::uint32_t> ParseOtherBaudRate(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // from_chars accepts neither a sign nor leading blanks for an unsigned type, so "+9600" and
    // "-5" fail. A number too large for 64 bits gives an error instead of wrapping, and stop !=
    // end refuses trailing text such as "9600x" or "9 600".
    std::uint64_t rate = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, rate);
    if (text.empty() || error != std::errc() || stop != end || rate < kMinOtherBaudRate ||
        rate > kMaxOtherBaudRate) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(rate);
}

std::string DeviceName(std::int32_t portIndex) {
    if (portIndex < 0 || portIndex >= kPortCount) {
        return {};
    }
    // A single character is enough because kPortCount is 8: index 7 gives '7' + 1, that is "COM8".
    return std::string("COM") + static_cast<char>('1' + portIndex);
}

bool BuildLineParams(const MonitorSettings& settings, LineParams& params, std::uint32_t otherRate) {
    // Starting from a fresh value leaves nothing of the caller's earlier parameters. A bad field
    // then only clears valid and the work goes on, so the remaining fields are still filled in.
    params = LineParams{};
    params.DCBlength = LineParams::kSize;
    bool valid = true;

    if (const auto rate = BaudRateAt(settings.baudIndex, otherRate)) {
        params.BaudRate = *rate;
    } else {
        valid = false;
    }
    const std::int32_t dataBitsIndex = settings.dataBitsIndex;
    if (dataBitsIndex >= 0 && dataBitsIndex < kDataBitsCount) {
        // Indexes 0 to 3 stand for 5 to 8 data bits.
        params.ByteSize = static_cast<std::uint8_t>(dataBitsIndex + 5);
    } else {
        valid = false;
    }
    if (const auto row = RowAt(kStopBits, settings.stopBitsIndex)) {
        params.StopBits = row->code;
    } else {
        valid = false;
    }
    const std::int32_t parityIndex = settings.parityIndex;
    if (const auto row = RowAt(kParity, parityIndex)) {
        params.Parity = row->code;
    } else {
        valid = false;
    }

    std::uint32_t flags = LineParams::kBinary;
    if (parityIndex != 0) {
        flags |= LineParams::kParity;
    }
    if ((settings.useCts & 1) != 0) {
        flags |= LineParams::kOutxCtsFlow;
    }
    if ((settings.useDsr & 1) != 0) {
        flags |= LineParams::kOutxDsrFlow;
    }
    if (const auto row = RowAt(kDtrControl, settings.dtrControlIndex)) {
        // The DTR and RTS modes are multi-bit fields, unlike the single-bit flags around them.
        // OR-ing them in works because flags starts without bits in those fields and each is
        // written once.
        flags |= row->control << LineParams::kDtrControlShift;
    } else {
        valid = false;
    }
    if ((settings.dsrSensitivity & 1) != 0) {
        flags |= LineParams::kDsrSensitivity;
    }
    if (const auto row = RowAt(kRtsControl, settings.rtsControlIndex)) {
        flags |= row->control << LineParams::kRtsControlShift;
    } else {
        valid = false;
    }
    params.flags = flags;
    return valid;
}

// Unlike BuildLineParams this has no failure result: each part is looked up separately, so one bad
// index leaves the others readable. Baud index 6 gives ";9600", while a port index of 8 gives
// "COM?". The data bits index is widened to 64 bits before five is added, so even the largest
// stored value cannot overflow.
std::string BuildPortDescription(const MonitorSettings& settings, std::uint32_t otherRate) {
    std::string text = DeviceName(settings.portIndex);
    if (text.empty()) {
        text = "COM?";
    }
    const auto rate = BaudRateAt(settings.baudIndex, otherRate);
    text += ";" + (rate ? std::to_string(*rate) : std::string("?"));
    // The data bits are the index plus five, with no table behind them.
    text += ";" + std::to_string(static_cast<std::int64_t>(settings.dataBitsIndex) + 5) + " bits";
    const auto stop = RowAt(kStopBits, settings.stopBitsIndex);
    text += stop ? stop->piece : ";? stop";
    const auto parity = RowAt(kParity, settings.parityIndex);
    text += parity ? parity->piece : ";PARITY=?";
    const auto dtr = RowAt(kDtrControl, settings.dtrControlIndex);
    text += dtr ? dtr->piece : ";DTR=?";
    const auto rts = RowAt(kRtsControl, settings.rtsControlIndex);
    text += rts ? rts->piece : ";RTS=?";
    text += settings.useDsr != 0 ? ";use DSR=yes" : ";use DSR=no";
    text += settings.useCts != 0 ? ";use CTS=yes" : ";use CTS=no";
    return text;
}

}  // namespace zarnel
