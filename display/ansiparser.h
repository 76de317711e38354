#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "display/textstyle.h"

namespace zarnel {

// Reads ECMA-48 escape sequences out of a byte stream, one byte at a time,
// and keeps the text style that SGR sequences (CSI ... m) set, as a
// terminal does. Every other sequence is recognised only far enough to be
// consumed: CSI with any parameters and intermediates, two-byte ESC
// sequences (with intermediates), OSC ended by BEL or ST, and DCS, SOS, PM
// and APC strings ended by ST. Only the 7-bit forms count: in UTF-8 the C1
// bytes are parts of characters.
//
// A sequence is never swallowed past its bound: a CSI (or ESC sequence)
// longer than kMaxControl bytes, a string longer than kMaxString, or one
// cut by a byte that cannot continue it (another ESC, CAN, SUB, a control
// character inside a CSI) gives its bytes back as text (Release). So every
// byte is either shown or part of a complete sequence of bounded length.
//
// Plain data for one thread at a time.
class AnsiParser {
  public:
    static constexpr std::uint8_t kEsc = 0x1B;
    static constexpr std::size_t kMaxControl = 64;
    static constexpr std::size_t kMaxString = 4096;

    enum class Step : std::uint8_t {
        Show,     // the byte is text
        Held,     // the byte belongs to a sequence not yet complete
        Done,     // the byte completed a sequence (Sequence() has its bytes)
        Release,  // the bytes held are text after all (Released()); take
                  // the same byte again
    };

    // The next byte of the stream. Outside a sequence every byte but ESC
    // is text.
    Step Take(std::uint8_t byte);

    // The length of the complete CSI at the start of bytes (ESC [, then
    // parameters and intermediates, then a final byte, within the bound),
    // or 0 when the bytes hold none.
    [[nodiscard]] static std::size_t WholeCsiLength(const std::uint8_t* bytes, std::size_t length);
    // Takes such a CSI at once, outside a sequence: as Take would byte by
    // byte, ending in Done, without the round per byte.
    void TakeWholeCsi(const std::uint8_t* bytes, std::size_t length);

    // Inside a sequence: the next byte goes to Take, whatever it is.
    [[nodiscard]] bool InSequence() const { return state_ != State::Idle; }
    // After Done: the complete sequence, ESC first.
    [[nodiscard]] std::span<const std::uint8_t> Sequence() const { return held_; }
    // After Release: the bytes to show as text, in the order received.
    [[nodiscard]] std::span<const std::uint8_t> Released() const { return released_; }

    // The style SGR sequences have set so far.
    [[nodiscard]] const TextStyle& Style() const { return style_; }
    // The palette of the 16 basic colours: the light variant reads on a
    // dark background, the dark one on a light background. Applies to the
    // colours set from now on.
    void SetDarkBackground(bool dark) { darkBackground_ = dark; }

    // Forgets a sequence half read (its bytes are dropped) and the style.
    void Reset();

    // The colour of entry n of the xterm 256-colour palette (0xRRGGBB):
    // 0-15 the basic colours in the variant for the background, 16-231 the
    // 6x6x6 cube, 232-255 the grey ramp.
    [[nodiscard]] static std::uint32_t PaletteColour(std::uint32_t n, bool darkBackground);

  private:
    enum class State : std::uint8_t {
        Idle,
        Escape,        // ESC seen
        Intermediate,  // ESC and intermediates (0x20-0x2F)
        Csi,           // ESC [
        String,        // OSC, DCS, SOS, PM or APC body
        StringEscape,  // an ESC inside a string: ST if '\' follows
    };
    Step Complete();
    Step GiveBack(std::size_t keep);
    void ApplySgr();

    State state_ = State::Idle;
    bool osc_ = false;  // the string is an OSC, which BEL also ends
    std::vector<std::uint8_t> held_;
    std::vector<std::uint8_t> released_;
    TextStyle style_;
    bool darkBackground_ = false;
};

// The luminance of a colour as 0xRRGGBB, 0 to 255: below 128 counts as a
// dark background.
[[nodiscard]] inline bool IsDarkColour(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 16) & 0xFF;
    const std::uint32_t g = (rgb >> 8) & 0xFF;
    const std::uint32_t b = rgb & 0xFF;
    return (2126 * r + 7152 * g + 722 * b) / 10000 < 128;
}

}  // namespace zarnel
