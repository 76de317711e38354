#include "send/sendbuffer.h"

#include <unistd.h>

#include <locale.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "core/safeopen.h"
#include "send/sendtexts.h"

namespace zarnel {

namespace {

// Tokens are separated by these three characters only; a tab, a comma or
// anything else belongs to the token it touches.
bool IsSeparator(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

int UnitBytes(std::int32_t unitLengthIndex) {
    return std::clamp<std::int32_t>(unitLengthIndex, 0, 3) + 1;
}

// The largest magnitude of a DEC unit of n bytes: 127, 32767, 8388607,
// 2147483647.
std::int64_t DecimalLimit(int n) {
    std::int64_t limit = 127;
    for (int i = 1; i < n; ++i) {
        limit = limit * 256 + 255;
    }
    return limit;
}

// Incorrect string: "0xZZ". A token too long for a box is cut, at a
// character's start in UTF-8, and ends in "...".
std::string NameRefusedToken(std::string_view token) {
    constexpr std::size_t kMaxShown = 40;
    std::string shown;
    if (token.size() > kMaxShown) {
        std::size_t cut = kMaxShown;
        while (cut > 0 && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 sequence
        }
        shown = std::string(token.substr(0, cut)) + "...";
    } else {
        shown = token;
    }
    return std::string(texts::kIncorrectString) + ": \"" + shown + "\"";
}

class Builder {
  public:
    Builder(const SendRequest& request, SendBuffer& buffer, MessageBox& messageBox)
        : text_(request.inputText),
          format_(request.formatIndex),
          n_(UnitBytes(request.unitLengthIndex)),
          reverse_(request.reverseBytes),
          nameToken_(request.nameRefusedToken),
          buffer_(buffer),
          messageBox_(messageBox) {}

    bool Hex();
    bool Bin();
    bool Dec();
    bool Float();

  private:
    bool Fail(std::string_view text, std::string_view caption) {
        messageBox_.Show(MessageBox::Icon::Error, text, caption);
        return false;
    }
    // "Incorrect string" for the token that starts at start: in the old
    // words (text and caption as given), or naming the whole token.
    bool FailIncorrectString(std::size_t start, std::string_view text, std::string_view caption) {
        if (nameToken_) {
            return Fail(NameRefusedToken(WholeToken(start)), caption);
        }
        return Fail(text, caption);
    }
    bool Pack(std::uint32_t value) {
        if (!buffer_.PackUnit(value, n_, reverse_)) {
            return Fail(texts::kNoMemory, texts::kNoMemoryCaption);
        }
        return true;
    }
    // Moves past separators; false at the end of the text.
    bool SkipSeparators() {
        while (pos_ < text_.size() && IsSeparator(text_[pos_])) {
            ++pos_;
        }
        return pos_ < text_.size();
    }
    bool TokenEnds() const { return pos_ >= text_.size() || IsSeparator(text_[pos_]); }
    // The token from its first character up to and including the current one.
    std::string_view TokenSoFar(std::size_t start) const {
        return std::string_view(text_).substr(start, pos_ - start + 1);
    }

    // The token that starts at start, up to the separator after it.
    std::string_view WholeToken(std::size_t start) const {
        std::size_t end = start;
        while (end < text_.size() && !IsSeparator(text_[end])) {
            ++end;
        }
        return std::string_view(text_).substr(start, end - start);
    }

    const std::string& text_;
    const std::int32_t format_;
    const int n_;
    const bool reverse_;
    const bool nameToken_;
    SendBuffer& buffer_;
    MessageBox& messageBox_;
    std::size_t pos_ = 0;
};

bool Builder::Hex() {
    const int maxDigits = 2 * n_;
    while (SkipSeparators()) {
        const std::size_t start = pos_;
        std::uint32_t value = 0;
        int digits = 0;
        for (; !TokenEnds(); ++pos_) {
            if (digits == maxDigits) {
                return Fail(texts::kInvalidDataSize, texts::kSendCaption);
            }
            char c = text_[pos_];
            if (!DigitValue(c, format_)) {
                return FailIncorrectString(start, texts::kIncorrectString, texts::kSendCaption);
            }
            value = value << 4 | static_cast<std::uint32_t>(c);
            ++digits;
        }
        if (!Pack(value)) {
            return false;
        }
    }
    return true;
}

bool Builder::Bin() {
    const int maxBits = 8 * n_;
    while (SkipSeparators()) {
        const std::size_t start = pos_;
        std::uint32_t value = 0;
        int bits = 0;
        for (; !TokenEnds(); ++pos_) {
            const char c = text_[pos_];
            if (bits == maxBits || (c != '0' && c != '1')) {
                return Fail(TokenSoFar(start), texts::kIncorrectTokenBang);
            }
            value = value << 1 | static_cast<std::uint32_t>(c - '0');
            ++bits;
        }
        if (!Pack(value)) {
            return false;
        }
    }
    return true;
}

bool Builder::Dec() {
    const std::int64_t limit = DecimalLimit(n_);
    while (SkipSeparators()) {
        const std::size_t start = pos_;
        bool negative = false;
        if (text_[pos_] == '-') {
            if (pos_ + 1 == text_.size()) {
                return FailIncorrectString(start, "-", texts::kIncorrectString);
            }
            negative = true;
            ++pos_;
        }
        // The first character after a sign is a digit position even when it
        // is a separator, so "- 5" is refused rather than read as "-" and "5".
        std::int64_t value = 0;
        bool first = true;
        for (; first || !TokenEnds(); ++pos_, first = false) {
            char c = text_[pos_];
            if (!DigitValue(c, format_)) {
                return FailIncorrectString(start, TokenSoFar(start), texts::kIncorrectString);
            }
            value = value * 10 + c;
            if (value > limit) {
                return Fail(TokenSoFar(start), texts::kTokenOverLimit);
            }
        }
        const auto magnitude = static_cast<std::uint32_t>(value);
        if (!Pack(negative ? 0u - magnitude : magnitude)) {
            return false;
        }
    }
    return true;
}

bool Builder::Float() {
    // Numbers are read with a decimal point whatever the user's locale says.
    // Should the C locale not be had (newlocale can fail for want of
    // memory), std::from_chars, which reads no locale, does the reading.
    static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
    while (SkipSeparators()) {
        const std::size_t start = pos_;
        while (!TokenEnds()) {
            ++pos_;
        }
        const std::string token = text_.substr(start, pos_ - start);
        float value = 0;
        if (cLocale != locale_t{}) {
            char* end = nullptr;
            value = ::strtof_l(token.c_str(), &end, cLocale);
            if (end == token.c_str()) {
                return Fail(token, texts::kIncorrectToken);
            }
        } else {
            const char* first = token.data() + (token.starts_with('+') ? 1 : 0);
            const auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
            if (end == first || error != std::errc()) {
                return Fail(token, texts::kIncorrectToken);
            }
        }
        if (!Pack(std::bit_cast<std::uint32_t>(value))) {
            return false;
        }
    }
    return true;
}

// Reads the whole file; its bytes go out unchanged. Only a regular file is
// opened (OpenRegularFile): a FIFO could wait for ever, and opening a
// device has effects of its own. The refusal names the reason under the
// file's name.
bool BuildFromFile(const std::string& fileName, SendBuffer& buffer, MessageBox& messageBox) {
    const auto refuse = [&](const std::string& reason) {
        messageBox.Show(MessageBox::Icon::Error, fileName + "\n" + reason,
                        texts::kCannotOpenFileCaption);
        return false;
    };
    const ReadableFile file = OpenRegularFile(fileName);
    if (file.result.error == FileResult::kNotRegularFile || file.result.error == EISDIR) {
        return refuse(texts::kNotARegularFile);
    }
    if (!file.result.ok()) {
        return refuse(file.result.Text());
    }
    if (file.status.st_size == 0) {
        messageBox.Show(MessageBox::Icon::Error, fileName, texts::kNullFileCaption);
        return false;
    }
    // A transfer counts its bytes in 32 bits.
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    std::uint8_t* room =
        size <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            ? buffer.Prepare(static_cast<std::size_t>(size))
            : nullptr;
    if (room == nullptr) {
        messageBox.Show(MessageBox::Icon::Error, texts::kNoMemory, texts::kNoMemoryCaption);
        return false;
    }
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n =
            ::read(file.fd.get(), room + filled, static_cast<std::size_t>(size) - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // an error, or a file that shrank while it was read
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled != size) {
        messageBox.Show(MessageBox::Icon::Error, fileName, texts::kCannotReadFileCaption);
        return false;
    }
    buffer.Commit(static_cast<std::size_t>(size));
    return true;
}

}  // namespace

SendBuffer::SendBuffer()
    : buffer(new std::uint8_t[kInitialCapacity]), bufferCapacity(kInitialCapacity) {}

bool SendBuffer::GrowBuffer(std::size_t size) {
    if (size > kMaxLength) {
        return false;  // its length would not fit the count
    }
    if (bufferCapacity >= size) {
        return true;
    }
    const std::size_t grown = std::max(size, bufferCapacity * 2);
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[grown]);
    if (block == nullptr) {
        return false;
    }
    std::memcpy(block.get(), buffer.get(), static_cast<std::size_t>(bufferLength));
    buffer = std::move(block);
    bufferCapacity = grown;
    return true;
}

bool SendBuffer::PackUnit(std::uint32_t value, int n, bool reverse) {
    const auto at = static_cast<std::size_t>(bufferLength);
    if (!GrowBuffer(at + static_cast<std::size_t>(n))) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * k));
        buffer[at + static_cast<std::size_t>(reverse ? k : n - 1 - k)] = byte;
    }
    bufferLength += n;
    return true;
}

bool SendBuffer::Assign(const std::uint8_t* bytes, std::size_t size) {
    std::uint8_t* room = Prepare(size);
    if (room == nullptr) {
        return false;
    }
    std::memcpy(room, bytes, size);
    Commit(size);
    return true;
}

std::uint8_t* SendBuffer::Prepare(std::size_t size) {
    bufferLength = 0;
    return GrowBuffer(size) ? buffer.get() : nullptr;
}

bool DigitValue(char& c, std::int32_t formatIndex) {
    if (c >= '0' && c <= '9') {
        c = static_cast<char>(c - '0');
        return true;
    }
    if (formatIndex == kHex) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 10);
            return true;
        }
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 10);
            return true;
        }
    }
    return false;
}

bool BuildSendBuffer(SendRequest& request, SendBuffer& buffer, MessageBox& messageBox) {
    if (request.sendFile) {
        return BuildFromFile(request.fileName, buffer, messageBox);
    }
    if (request.inputText.empty()) {
        buffer.Clear();
        return true;
    }
    if (request.formatIndex == kAscii) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.inputText.data());
        if (!buffer.Assign(bytes, request.inputText.size())) {
            messageBox.Show(MessageBox::Icon::Error, texts::kNoMemory, texts::kNoMemoryCaption);
            return false;
        }
        return true;
    }
    if (FindFormat(request.formatIndex) == nullptr) {
        messageBox.Show(MessageBox::Icon::Error, texts::kSelectFormat,
                        texts::kInvalidFormatCaption);
        return false;
    }
    const std::int32_t floatUnits = *kFormats[kFloat].fixedUnitLengthIndex;
    if (request.formatIndex == kFloat && request.unitLengthIndex < floatUnits) {
        request.unitLengthIndex = floatUnits;
    }
    buffer.Clear();
    Builder builder(request, buffer, messageBox);
    switch (request.formatIndex) {
        case kHex:
            return builder.Hex();
        case kBin:
            return builder.Bin();
        case kDec:
            return builder.Dec();
        default:
            return builder.Float();
    }
}

}  // namespace zarnel
