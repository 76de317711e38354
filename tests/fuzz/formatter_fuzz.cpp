// Received bytes interleaved with display setting changes, resets and
// reads, as the worker and the user-interface thread produce them (here on
// one thread, so that every step can be checked).
//
// The input is a command stream. A byte below 0x80 feeds the next
// (byte & 0x1F) + 1 bytes to the formatter. A byte from 0x80 up is the
// command byte % 9: 0 to 4 set, from the next byte, the format (-1..6), the
// unit length index (-2..6), the columns (-2..20), the rows (-3..20) or the
// byte order; 5 sets one of those fields to an extreme value; 6 resets; 7
// and 8 read every line.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/monitorsettings.h"
#include "core/repaintsink.h"
#include "display/unitformatter.h"
#include "fuzz/fuzzcheck.h"

namespace zarnel {
namespace {

class CountingSink final : public RepaintSink {
  public:
    void RequestRepaint() override { ++wholeView; }
    void RequestRepaint(const Rect&) override { ++rects; }
    void Clear() { wholeView = rects = 0; }

    int wholeView = 0;
    int rects = 0;
};

std::size_t ModelUnitLength(std::int32_t unitLengthIndex) {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(unitLengthIndex, 0, 3)) + 1;
}

std::size_t RowsKept(std::int32_t rows) {
    return static_cast<std::size_t>(std::max<std::int32_t>(rows, 1));
}

// What a unit of the given bytes looks like in a number format, written
// with the C library as the formats have always been.
std::string UnitText(std::int32_t format, std::span<const std::uint8_t> bytes, bool reverse) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value = value << 8 | bytes[reverse ? bytes.size() - 1 - i : i];
    }
    const int bits = 8 * static_cast<int>(bytes.size());
    char text[64];
    switch (format) {
        case 1:
            std::snprintf(text, sizeof text, " %0*X", 2 * static_cast<int>(bytes.size()), value);
            return text;
        case 2: {
            std::string binary = " ";
            for (const std::uint8_t byte : bytes) {
                for (int bit = 7; bit >= 0; --bit) {
                    binary += ((byte >> bit) & 1) != 0 ? '1' : '0';
                }
            }
            return binary;
        }
        case 3: {
            std::int64_t number = value;
            if (bits < 32 && (value >> (bits - 1)) != 0) {
                number -= std::int64_t{1} << bits;
            } else if (bits == 32) {
                number = static_cast<std::int32_t>(value);
            }
            std::snprintf(text, sizeof text, " %lld", static_cast<long long>(number));
            return text;
        }
        default:
            std::snprintf(text, sizeof text, " %f",
                          static_cast<double>(std::bit_cast<float>(value)));
            return text;
    }
}

class Harness {
  public:
    Harness() : formatter(settings, bytesRead, bytesWritten, sink) { StartOver(); }

    void Feed(std::uint8_t byte) {
        // The unit the formatter is building, as far as this side can tell:
        // exact unless the unit length changed while it was half built.
        const std::size_t length = ModelUnitLength(settings.unitLengthIndex);
        pending.push_back(byte);
        fill = std::min<std::size_t>(fill, 3) + 1;
        const bool completes = fill >= length;

        sink.Clear();
        formatter.AddByte(byte);
        if (!completes) {
            FUZZ_CHECK(sink.wholeView == 0 && sink.rects == 0);
            return;
        }
        fill = 0;
        // One request: a unit extends the last line (one rectangle over
        // that line and the status strip) or changes the set of lines (the
        // whole view), never both.
        FUZZ_CHECK((sink.wholeView == 1 && sink.rects == 0) ||
                   (sink.wholeView == 0 && sink.rects == 1));

        auto lock = formatter.LockLines();
        const LineBuffer& lines = formatter.Lines();
        CheckCount(lines);
        const std::int32_t format = settings.formatIndex;
        const std::int32_t columns = settings.columns;
        if (format == 0) {
            // TEXT: the byte itself, unless it is a line break with no
            // column count.
            if (columns != 0 || (byte != '\r' && byte != '\n')) {
                FUZZ_CHECK(!lines.empty());
                FUZZ_CHECK(!lines[lines.size() - 1].empty());
                FUZZ_CHECK(lines[lines.size() - 1].back() == static_cast<char>(byte));
            }
        } else if (format < 0 || format > 4) {
            FUZZ_CHECK(!lines.empty());
            FUZZ_CHECK(lines[lines.size() - 1] == "Unknown Format");
        } else if (!lengthChanged) {
            FUZZ_CHECK(pending.size() == length);
            const std::string unit = UnitText(format, pending, settings.reverseBytes != 0);
            FUZZ_CHECK(!lines.empty());
            FUZZ_CHECK(std::string_view(lines[lines.size() - 1]).ends_with(unit));
        } else {
            FUZZ_CHECK(!lines.empty());
            FUZZ_CHECK(!lines[lines.size() - 1].empty());
        }
        pending.clear();
        lengthChanged = false;
    }

    void SetUnitLengthIndex(std::int32_t value) {
        if (ModelUnitLength(value) != ModelUnitLength(settings.unitLengthIndex) &&
            !pending.empty()) {
            lengthChanged = true;
        }
        settings.unitLengthIndex = value;
    }

    void SetRows(std::int32_t value) {
        settings.rows = value;
        rowsBound = std::max(rowsBound, RowsKept(value));
    }

    void Reset() {
        bytesRead = 7;
        bytesWritten = 9;
        formatter.Reset();
        FUZZ_CHECK(bytesRead == 0 && bytesWritten == 0);
        auto lock = formatter.LockLines();
        FUZZ_CHECK(formatter.Lines().empty());
        StartOver();
    }

    void ReadLines() {
        auto lock = formatter.LockLines();
        const LineBuffer& lines = formatter.Lines();
        CheckCount(lines);
        // Reading every character lets the sanitizers see stale storage.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (const char c : lines[i]) {
                checksum += static_cast<unsigned char>(c);
            }
        }
    }

    MonitorSettings settings;

  private:
    void StartOver() {
        pending.clear();
        fill = 0;
        lengthChanged = false;
        rowsBound = RowsKept(settings.rows);
    }

    // Lines are dropped before one is started, so the buffer never holds
    // more than the largest row count in force since it was last empty.
    void CheckCount(const LineBuffer& lines) {
        FUZZ_CHECK(lines.size() <= rowsBound);
        if (lines.empty()) {
            rowsBound = RowsKept(settings.rows);
        }
        CheckHistory(lines);
    }

    // Only the newest line is ever written to, and lines leave only from
    // the front: every older line seen at the last look is either gone or
    // still there, unchanged and in its place. The copy is skipped when
    // the older lines are long, to keep the check linear in the input.
    void CheckHistory(const LineBuffer& lines) {
        constexpr std::size_t kMaxSettledBytes = 4096;
        const std::uint64_t first = lines.FirstSerial();
        FUZZ_CHECK(first >= settledFirst);
        if (settledValid) {
            const std::uint64_t settledEnd = settledFirst + settled.size();
            for (std::uint64_t serial = first; serial < settledEnd; ++serial) {
                const auto index = static_cast<std::size_t>(serial - first);
                FUZZ_CHECK(index + 1 < lines.size());
                FUZZ_CHECK(lines[index] ==
                           settled[static_cast<std::size_t>(serial - settledFirst)]);
            }
        }
        settledFirst = first;
        settled.clear();
        std::size_t bytes = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            bytes += lines[i].size();
        }
        settledValid = bytes <= kMaxSettledBytes;
        if (settledValid) {
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                settled.push_back(lines[i]);
            }
        }
    }

    ByteCounter bytesRead{0};
    ByteCounter bytesWritten{0};
    CountingSink sink;
    UnitFormatter formatter;

    std::vector<std::uint8_t> pending;  // bytes fed since the last complete unit
    std::size_t fill = 0;
    bool lengthChanged = false;
    std::size_t rowsBound = 1;
    std::vector<std::string> settled;  // every line but the newest, at the last look
    std::uint64_t settledFirst = 0;    // the serial of settled[0]
    bool settledValid = false;
    std::uint64_t checksum = 0;
};

std::int32_t Extreme(std::uint8_t v) {
    constexpr std::array<std::int32_t, 4> kValues = {std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max(), -1,
                                                     1000};
    return kValues[v % kValues.size()];
}

}  // namespace
}  // namespace zarnel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarnel;
    Harness harness;
    MonitorSettings& s = harness.settings;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t command = data[i++];
        if (command < 0x80) {
            const std::size_t count = (command & 0x1Fu) + 1;
            for (std::size_t k = 0; k < count && i < size; ++k) {
                harness.Feed(data[i++]);
            }
            continue;
        }
        const unsigned op = command % 9u;
        if (op == 6) {
            harness.Reset();
            continue;
        }
        if (op == 7 || op == 8) {
            harness.ReadLines();
            continue;
        }
        const std::uint8_t v = i < size ? data[i++] : 0;
        switch (op) {
            case 0:
                s.formatIndex = static_cast<std::int32_t>(v % 8) - 1;
                break;
            case 1:
                harness.SetUnitLengthIndex(static_cast<std::int32_t>(v % 9) - 2);
                break;
            case 2:
                s.columns = static_cast<std::int32_t>(v % 23) - 2;
                break;
            case 3:
                harness.SetRows(static_cast<std::int32_t>(v % 24) - 3);
                break;
            case 4:
                s.reverseBytes = static_cast<std::int8_t>(v);
                break;
            default:
                switch (v % 5) {
                    case 0:
                        s.formatIndex = Extreme(v / 5);
                        break;
                    case 1:
                        harness.SetUnitLengthIndex(Extreme(v / 5));
                        break;
                    case 2:
                        s.columns = Extreme(v / 5);
                        break;
                    case 3:
                        harness.SetRows(Extreme(v / 5));
                        break;
                    default:
                        s.reverseBytes = Extreme(v / 5);
                        break;
                }
                break;
        }
    }
    harness.ReadLines();
    return 0;
}
