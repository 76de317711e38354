// Any bytes are a settings file: a damaged or foreign file must load into a
// record that every reader of the settings survives, and the record must
// save back exactly what was read.

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/monitorsettings.h"
#include "core/repaintsink.h"
#include "display/unitformatter.h"
#include "fuzz/fuzzcheck.h"
#include "serial/lineparams.h"
#include "serial/porttables.h"
#include "serial/ttysettings.h"

namespace zarnel {
namespace {

// Loads arbitrary bytes over a default settings record, then puts that record through the code
// that reads it: saving and reloading, serial line parameters, the port description and the
// display formatter. Each check works out what it expects from the raw bytes or the stored indexes
// and aborts through FUZZ_CHECK on a mismatch. The checks take the loaded record by const
// reference and pass nothing to one another, so the overlay must come first but their own order is
// free. The sink ignores repaint requests, which lets the formatter run with no view behind it.
class NullSink final : public RepaintSink {
  public:
    void RequestRepaint() override {}
    void RequestRepaint(const Rect&) override {}
};

// The position when index lies inside a list of count entries.
std::optional<std::size_t> InList(std::int32_t index, std::size_t count) {
    // The sign is tested before the cast, so the unsigned comparison only sees values from 0 up.
    // An index equal to count is already outside.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

// Empty fields are kept: "a;;b" gives three fields and an empty text gives one. The views point
// into the caller's text, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        // For the last field end is npos, and substr cuts the oversized count down to what is
        // left. After a trailing ';' start equals the text's size, which substr still accepts and
        // answers with an empty field.
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

void CheckImage(const MonitorSettings& settings, std::span<const std::uint8_t> file) {
    // A file shorter than the record changes only its leading bytes; the
    // rest keeps the defaults.
    const MonitorSettings::Image defaults = MonitorSettings().Encode();
    const MonitorSettings::Image image = settings.Encode();
    // Bytes past the record size take no part in the image; CheckFormatter uses them as received
    // data instead.
    const std::size_t read = std::min(file.size(), MonitorSettings::kRecordSize);
    FUZZ_CHECK(
        std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(read), image.begin()));
    FUZZ_CHECK(std::equal(image.begin() + static_cast<std::ptrdiff_t>(read), image.end(),
                          defaults.begin() + static_cast<std::ptrdiff_t>(read)));

    // Whatever the bytes mean, a save of a copy and a reload change nothing.
    const MonitorSettings copy = settings;
    FUZZ_CHECK(copy.Encode() == image);
    MonitorSettings reloaded;
    // The full image replaces every encoded byte of the default record, so the comparison below
    // shows any byte that Decode loses or normalises.
    reloaded.Decode(image);
    FUZZ_CHECK(reloaded.Encode() == image);

    // The height is read here as four little-endian bytes, independently of the font accessor: F4
    // FF FF FF becomes 0xFFFFFFF4, which is -12. Widening each byte before its shift keeps a top
    // byte of 0x80 or more out of a signed int's sign bit.
    const std::int32_t height = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(image[40]) | static_cast<std::uint32_t>(image[41]) << 8 |
        static_cast<std::uint32_t>(image[42]) << 16 | static_cast<std::uint32_t>(image[43]) << 24);
    FUZZ_CHECK(settings.font.lfHeight() == height);
    const std::string face = settings.font.lfFaceName();
    // Equality is allowed, so a name may fill the whole field; it must still end before the first
    // NUL.
    FUZZ_CHECK(face.size() <= LogFont::kFaceNameSize);
    FUZZ_CHECK(face.find('\0') == std::string::npos);
}

void CheckLineParams(const MonitorSettings& settings) {
    // The lists as the settings dialog shows them.
    constexpr std::array<std::uint8_t, 3> kStopCodes = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
    // The position in the array is the stored index, so the order matters: index 1 stands for
    // SPACEPARITY and index 3 for EVENPARITY.
    constexpr std::array<std::uint8_t, 5> kParityCodes = {NOPARITY, SPACEPARITY, MARKPARITY,
                                                          EVENPARITY, ODDPARITY};
    const auto rates = BaudRates();
    const auto baud = InList(settings.baudIndex, rates.size());
    const auto dataBits = InList(settings.dataBitsIndex, 4);
    const auto stop = InList(settings.stopBitsIndex, kStopCodes.size());
    const auto parity = InList(settings.parityIndex, kParityCodes.size());
    const auto dtr = InList(settings.dtrControlIndex, 3);
    const auto rts = InList(settings.rtsControlIndex, 4);

    LineParams params;
    const bool valid = BuildLineParams(settings, params);
    // One index outside its list is enough to make the build report failure, whatever the other
    // five hold.
    FUZZ_CHECK(valid == (baud && dataBits && stop && parity && dtr && rts));
    FUZZ_CHECK(params.DCBlength == LineParams::kSize);
    FUZZ_CHECK(params.fBinary());
    // These tests hang on their own index and not on valid: a field whose index is in range must
    // be filled in correctly even when another one made the build fail.
    if (baud) {
        FUZZ_CHECK(params.BaudRate == rates[*baud]);
    }
    if (dataBits) {
        // Indexes 0 to 3 stand for 5 to 8 data bits.
        FUZZ_CHECK(params.ByteSize == *dataBits + 5);
    }
    if (stop) {
        FUZZ_CHECK(params.StopBits == kStopCodes[*stop]);
    }
    if (parity) {
        FUZZ_CHECK(params.Parity == kParityCodes[*parity]);
    }
    if (dtr) {
        FUZZ_CHECK(params.fDtrControl() == *dtr);
    }
    if (rts) {
        FUZZ_CHECK(params.fRtsControl() == *rts);
    }

    TtySettings tty;
    // The conversion also runs on parameters from a failed build, where either result is accepted
    // but no other error code.
    const int error = ToTtySettings(params, tty);
    FUZZ_CHECK(error == 0 || error == EINVAL);
    if (!valid) {
        return;
    }
    // From settings inside every table only 1.5 stop bits with more than
    // five data bits is beyond a driver.
    const bool driverCanTakeIt = !(params.StopBits == ONE5STOPBITS && params.ByteSize > 5);
    FUZZ_CHECK((error == 0) == driverCanTakeIt);
    if (error == 0) {
        FUZZ_CHECK(tty.baudRate == params.BaudRate);
        FUZZ_CHECK(tty.dataBits == params.ByteSize);
        // 1.5 stop bits, accepted only with five data bits, must also set the two stop bits flag.
        FUZZ_CHECK(tty.twoStopBits == (params.StopBits != ONESTOPBIT));
        FUZZ_CHECK(tty.rtsCtsFlow == (params.fRtsControl() == RTS_CONTROL_HANDSHAKE));
    }
}

void CheckDescription(const MonitorSettings& settings) {
    const std::string name = DeviceName(settings.portIndex);
    const auto port = InList(settings.portIndex, 8);
    if (port) {
        // Port indexes 0 to 7 give COM1 to COM8, so a single digit is enough.
        FUZZ_CHECK(name == std::string("COM") + static_cast<char>('1' + *port));
    } else {
        FUZZ_CHECK(name.empty());
    }

    const std::string text = BuildPortDescription(settings);
    FUZZ_CHECK(!text.empty());
    const std::vector<std::string_view> fields = SplitFields(text);
    // The count is settled first because the tests below index up to fields[8].
    FUZZ_CHECK(fields.size() == 9);
    FUZZ_CHECK(fields[0] == (port ? std::string_view(name) : std::string_view("COM?")));
    const auto rates = BaudRates();
    const auto baud = InList(settings.baudIndex, rates.size());
    FUZZ_CHECK(fields[1] == (baud ? std::to_string(rates[*baud]) : std::string("?")));
    // The sum is made in 64 bits because the stored index can be the largest int32, where adding 5
    // would overflow. This field has no "?" form: an index of -1 must read "4 bits".
    FUZZ_CHECK(fields[2] ==
               std::to_string(static_cast<std::int64_t>(settings.dataBitsIndex) + 5) + " bits");
    const auto startsWith = [](std::string_view field, std::string_view head) {
        return field.substr(0, head.size()) == head;
    };
    FUZZ_CHECK(fields[3].ends_with(" stop"));
    FUZZ_CHECK(startsWith(fields[4], "PARITY="));
    FUZZ_CHECK(startsWith(fields[5], "DTR="));
    FUZZ_CHECK(startsWith(fields[6], "RTS="));
    FUZZ_CHECK(fields[7] == "use DSR=yes" || fields[7] == "use DSR=no");
    FUZZ_CHECK(fields[8] == "use CTS=yes" || fields[8] == "use CTS=no");
    // A field outside its table shows as "?", inside it never does.
    FUZZ_CHECK((fields[3] == "? stop") == !InList(settings.stopBitsIndex, 3));
    FUZZ_CHECK((fields[4] == "PARITY=?") == !InList(settings.parityIndex, 5));
    FUZZ_CHECK((fields[5] == "DTR=?") == !InList(settings.dtrControlIndex, 3));
    FUZZ_CHECK((fields[6] == "RTS=?") == !InList(settings.rtsControlIndex, 4));
}

// The record's display fields drive the formatter; the bytes after the
// record (or the file itself, repeated, when it is no longer) are received.
void CheckFormatter(const MonitorSettings& settings, std::span<const std::uint8_t> file) {
    // The cap bounds the work, since the line count is checked again after every byte.
    constexpr std::size_t kMaxReceived = 4096;
    constexpr std::size_t kRepeated = 300;
    std::vector<std::uint8_t> received;
    if (file.size() > MonitorSettings::kRecordSize) {
        const auto tail = file.subspan(MonitorSettings::kRecordSize);
        received.assign(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(tail.size(), kMaxReceived)));
    } else {
        for (std::size_t i = 0; i < kRepeated; ++i) {
            // An empty file has no bytes to repeat and would make the remainder divide by zero, so
            // the counter's low byte is fed instead: 0 to 255, then 0 to 43.
            received.push_back(file.empty() ? static_cast<std::uint8_t>(i) : file[i % file.size()]);
        }
    }

    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    NullSink sink;
    UnitFormatter formatter(settings, bytesRead, bytesWritten, sink);
    // Zero or negative rows still keep one line.
    const std::size_t rowsKept = static_cast<std::size_t>(std::max<std::int32_t>(settings.rows, 1));
    for (const std::uint8_t byte : received) {
        formatter.AddByte(byte);
        // The lock lasts for one pass of the loop and is released before the next byte is added.
        const auto lock = formatter.LockLines();
        FUZZ_CHECK(formatter.Lines().size() <= rowsKept);
    }
    const auto lock = formatter.LockLines();
    const LineBuffer& lines = formatter.Lines();
    const std::int32_t format = settings.formatIndex;
    if (format == 0) {
        return;  // TEXT lines hold the received bytes themselves
    }
    // Outside TEXT a stored 0 columns acts as one unit a line.
    const std::int32_t storedColumns = settings.columns;
    const std::int32_t columns = storedColumns == 0 ? 1 : storedColumns;
    // Every other format renders each unit as a blank and some text, the
    // same length for every unit of a HEX or BINARY line.
    const std::size_t unitLength =
        static_cast<std::size_t>(std::clamp<std::int32_t>(settings.unitLengthIndex, 0, 3)) + 1;
    // A unit left incomplete at the end shows nothing: 300 bytes in units of 4 make 75 units, and
    // so would 303.
    const std::size_t units = received.size() / unitLength;
    if (columns > 0) {
        // Rounds up, since a partly filled line counts: 75 units in 20 columns start (75 + 19) /
        // 20 = 4 lines. With 3 rows kept, 3 remain.
        const std::size_t started =
            (units + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns);
        FUZZ_CHECK(lines.size() == std::min(started, rowsKept));
    }
    // Stays 0 for formats whose units vary in length, which skips the per-unit tests in the loop
    // below.
    std::size_t unitText = 0;
    std::string_view alphabet;
    if (format == 1) {
        // A blank and two digits a byte: a 2-byte unit takes 5 characters here and 17 in the
        // binary case.
        unitText = 1 + 2 * unitLength;
        alphabet = " 0123456789ABCDEF";
    } else if (format == 2) {
        unitText = 1 + 8 * unitLength;
        alphabet = " 01";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(line[0] == ' ' || line == "Unknown Format");
        if (format < 0 || format > 4) {
            FUZZ_CHECK(line == "Unknown Format");
        }
        if (unitText == 0) {
            continue;
        }
        FUZZ_CHECK(line.find_first_not_of(alphabet) == std::string::npos);
        // A remainder would mean a unit was cut or split between lines.
        FUZZ_CHECK(line.size() % unitText == 0);
        const std::size_t unitsOnLine = line.size() / unitText;
        if (columns > 0) {
            FUZZ_CHECK(unitsOnLine <= static_cast<std::size_t>(columns));
        } else if (columns < 0) {
            // Negative columns put each unit on its own line.
            FUZZ_CHECK(unitsOnLine == 1);
        }
    }
}

}  // namespace
}  // namespace zarnel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarnel;
    const std::span<const std::uint8_t> file(data, size);
    MonitorSettings settings;
    // The overlay goes onto a default record, so an empty or short input is still a complete test
    // case.
    settings.OverlayPrefix(file);
    CheckImage(settings, file);
    CheckLineParams(settings);
    CheckDescription(settings);
    CheckFormatter(settings, file);
    return 0;
}
