// The text typed into the Send dialog, in every format and unit length,
// against a reading of the formats written separately from the parser's:
// HEX, BINARY and DEC must give exactly the bytes (or the refusal) the
// reading gives; FLOAT, one 4-byte unit per token.
//
// Input layout: byte 0 picks the format (-1..5, so that both invalid
// formats are reached), byte 1 the unit length index (-1..4), byte 2 the
// byte order (bit 0) and where a second, shorter text is cut (the rest);
// the remaining bytes are the text.

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messagebox.h"
#include "fuzz/fuzzcheck.h"
#include "send/sendbuffer.h"

namespace zarnel {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CountingMessageBox final : public MessageBox {
  public:
    void Show(Icon, std::string_view, std::string_view) override { ++shown; }
    bool Ask(std::string_view, std::string_view) override { return false; }
    int shown = 0;
};

std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(" \r\n", pos);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = text.find_first_of(" \r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        tokens.push_back(text.substr(start, end - start));
        pos = end;
    }
    return tokens;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One token's value as a unit of n bytes, or nothing when the format
// refuses it.
std::optional<std::uint32_t> ReadToken(std::string_view token, std::int32_t format, int n) {
    switch (format) {
        case kHex: {
            if (token.size() > static_cast<std::size_t>(2 * n)) {
                return std::nullopt;
            }
            std::uint32_t value = 0;
            for (const char c : token) {
                const int digit = HexDigit(c);
                if (digit < 0) {
                    return std::nullopt;
                }
                value = value * 16 + static_cast<std::uint32_t>(digit);
            }
            return value;
        }
        case kBin: {
            if (token.size() > static_cast<std::size_t>(8 * n)) {
                return std::nullopt;
            }
            std::uint32_t value = 0;
            for (const char c : token) {
                if (c != '0' && c != '1') {
                    return std::nullopt;
                }
                value = value * 2 + static_cast<std::uint32_t>(c - '0');
            }
            return value;
        }
        case kDec: {
            // A signed value whose magnitude fits the unit's positive range.
            const std::uint64_t limit = (std::uint64_t{1} << (8 * n - 1)) - 1;
            const bool negative = token.front() == '-';
            const std::string_view digits = negative ? token.substr(1) : token;
            if (digits.empty()) {
                return std::nullopt;
            }
            std::uint64_t magnitude = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9') {
                    return std::nullopt;
                }
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
                if (magnitude > limit) {
                    return std::nullopt;
                }
            }
            const auto value = static_cast<std::uint32_t>(magnitude);
            return negative ? 0u - value : value;
        }
        default: {
            const std::string text(token);
            char* end = nullptr;
            const float value = std::strtof(text.c_str(), &end);
            if (end == text.c_str()) {
                return std::nullopt;
            }
            return std::bit_cast<std::uint32_t>(value);
        }
    }
}

// The bytes the text must give, or nothing when it must be refused.
std::optional<Bytes> Expected(std::string_view text, std::int32_t format,
                              std::int32_t unitLengthIndex, bool reverse) {
    if (text.empty()) {
        return Bytes{};
    }
    if (format == kAscii) {
        return Bytes(text.begin(), text.end());
    }
    if (format < kAscii || format > kFloat) {
        return std::nullopt;
    }
    const int n = format == kFloat ? 4 : std::clamp<std::int32_t>(unitLengthIndex, 0, 3) + 1;
    Bytes bytes;
    for (const std::string_view token : Tokens(text)) {
        const auto value = ReadToken(token, format, n);
        if (!value) {
            return std::nullopt;
        }
        for (int k = 0; k < n; ++k) {
            const int shift = 8 * (reverse ? k : n - 1 - k);
            bytes.push_back(static_cast<std::uint8_t>(*value >> shift));
        }
    }
    return bytes;
}

void BuildAndCheck(const SendRequest& original, SendBuffer& buffer) {
    SendRequest request = original;
    CountingMessageBox messages;
    const bool ok = BuildSendBuffer(request, buffer, messages);

    FUZZ_CHECK(messages.shown == (ok ? 0 : 1));
    FUZZ_CHECK(request.inputText == original.inputText);
    FUZZ_CHECK(request.formatIndex == original.formatIndex);
    FUZZ_CHECK(request.reverseBytes == original.reverseBytes);
    if (original.formatIndex == kFloat && !original.inputText.empty()) {
        FUZZ_CHECK(request.unitLengthIndex == std::max<std::int32_t>(original.unitLengthIndex, 3));
    } else {
        FUZZ_CHECK(request.unitLengthIndex == original.unitLengthIndex);
    }

    const auto expected = Expected(original.inputText, original.formatIndex,
                                   original.unitLengthIndex, original.reverseBytes);
    FUZZ_CHECK(ok == expected.has_value());
    if (!ok) {
        return;
    }
    FUZZ_CHECK(buffer.length() >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(buffer.length()) <= buffer.capacity());
    const Bytes built(buffer.data(), buffer.data() + buffer.length());
    FUZZ_CHECK(built == *expected);
}

}  // namespace
}  // namespace zarnel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // FLOAT must read a decimal point in every locale; the reading above
    // relies on the C locale the process starts in.
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarnel;
    if (size < 3) {
        return 0;
    }
    SendRequest request;
    request.sendFile = false;  // files are the file system's business, not the parser's
    request.formatIndex = static_cast<std::int32_t>(data[0] % 7) - 1;
    request.unitLengthIndex = static_cast<std::int32_t>(data[1] % 6) - 1;
    request.reverseBytes = (data[2] & 1) != 0;
    request.inputText.assign(reinterpret_cast<const char*>(data + 3), size - 3);

    // The same buffer serves both texts, as the dialog's does from one send
    // to the next: a longer result first, then a shorter one.
    SendBuffer buffer;
    BuildAndCheck(request, buffer);
    SendRequest shorter = request;
    shorter.inputText.resize(shorter.inputText.size() * (data[2] >> 1) / 128);
    BuildAndCheck(shorter, buffer);
    BuildAndCheck(request, buffer);
    return 0;
}
