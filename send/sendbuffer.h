#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/formats.h"
#include "core/messagebox.h"

namespace zarnel {

// The bytes the Send dialog lends to the port worker. The block only ever
// grows, and never while it is lent (the dialog waits for the worker to
// give it back before it rebuilds).
class SendBuffer {
  public:
    static constexpr std::size_t kInitialCapacity = 1024;
    // A transfer counts its bytes in 32 bits: the longest block there is.
    static constexpr std::size_t kMaxLength = std::numeric_limits<std::int32_t>::max();

    SendBuffer();

    [[nodiscard]] const std::uint8_t* data() const { return buffer.get(); }
    [[nodiscard]] std::int32_t length() const { return bufferLength; }
    [[nodiscard]] std::size_t capacity() const { return bufferCapacity; }

    // Makes the capacity at least size bytes, growing geometrically so that
    // a long text costs linear time; false when memory is short or size is
    // beyond kMaxLength (the block and its capacity are then as before).
    [[nodiscard]] bool GrowBuffer(std::size_t size);
    // Appends one unit of n bytes (1..4) made from value: most significant
    // byte first, or least significant first when reverse is set; bits
    // above the unit are dropped. false when memory is short.
    [[nodiscard]] bool PackUnit(std::uint32_t value, int n, bool reverse);

    void Clear() { bufferLength = 0; }
    // Replaces the contents with size bytes, copied from bytes.
    [[nodiscard]] bool Assign(const std::uint8_t* bytes, std::size_t size);
    // Room for size bytes, to be filled by the caller and then committed.
    [[nodiscard]] std::uint8_t* Prepare(std::size_t size);
    void Commit(std::size_t size) { bufferLength = static_cast<std::int32_t>(size); }

  private:
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int32_t bufferLength = 0;
    std::size_t bufferCapacity = 0;
};

// What the Send dialog gives the builder; the names are its members'.
struct SendRequest {
    bool sendFile = false;
    std::string fileName;
    std::string
        inputText;  // bytes as the view shows them (Latin-1 or UTF-8); a line break is CR LF
    std::int32_t formatIndex = 0;
    std::int32_t unitLengthIndex = 0;
    bool reverseBytes = false;
    // An "Incorrect string" refusal says which token it was, in its text
    // (the send line's box); the Send dialog's box keeps its old words.
    bool nameRefusedToken = false;
};

// The input formats, by list position: the shared format numbers under the
// Send dialog's names.
enum InputFormat : std::int32_t {
    kAscii = kFormatText,
    kHex = kFormatHex,
    kBin = kFormatBinary,
    kDec = kFormatDec,
    kFloat = kFormatFloat,
};

// Replaces a digit character by its value and answers whether it was one:
// "0".."9" always, "A".."F" and "a".."f" only in HEX.
[[nodiscard]] bool DigitValue(char& c, std::int32_t formatIndex);

// Turns the request into the bytes to send. On failure a message box has
// been shown (owned by the dialog, through messageBox) and the contents
// are not to be sent. FLOAT forces 4-byte units: a request.unitLengthIndex
// below 3 is raised to 3 before a non-empty text is scanned, even when a
// token then fails.
[[nodiscard]] bool BuildSendBuffer(SendRequest& request, SendBuffer& buffer,
                                   MessageBox& messageBox);

}  // namespace zarnel
