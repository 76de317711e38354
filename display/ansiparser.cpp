/*
 * Separates terminal escape sequences from text, one byte at a time, and turns the colour and
 * attribute sequences into the current text style. Take moves between states while held_ collects
 * the sequence. A finished sequence goes through Complete, which applies it if it sets a style and
 * otherwise drops it. One that breaks off or grows too long goes through GiveBack, which hands its
 * bytes over in released_ as text. WholeCsiLength and TakeWholeCsi are a shortcut for a control
 * sequence that lies complete in one block. Palette colours become RGB values as they are read, so
 * the style does not depend on the palette afterwards.
 */
#include "display/ansiparser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace zarnel {

namespace {

constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

// The basic colours (black, red, green, yellow, blue, magenta, cyan, white,
// then their bright forms) in two variants, so that none disappears into
// the user's background: black is a grey on a dark one, white a grey on a
// light one, and yellow is dark enough to read on white.
constexpr std::array<std::uint32_t, 16> kForDark = {
    0x767676, 0xF0524F, 0x5CCB5F, 0xE5C07B, 0x5C9CF5, 0xD070E0, 0x4FC1CF, 0xD0D0D0,
    0x9A9A9A, 0xFF7A7A, 0x88EE88, 0xFFE08A, 0x8AB8FF, 0xF09CFF, 0x82E6F0, 0xFFFFFF,
};
constexpr std::array<std::uint32_t, 16> kForLight = {
    0x000000, 0xC01C28, 0x1A7F1A, 0x8A6400, 0x1C4FC8, 0x9C27A0, 0x0B7C86, 0x707070,
    0x505050, 0xE01B24, 0x26A226, 0xA67C00, 0x3A6FF0, 0xB63DB8, 0x1293A0, 0x8C8C8C,
};

// One parameter of a control sequence: its number (-1 when empty) and
// whether a ':' joined it to the one before, as a sub-parameter.
struct Param {
    std::int32_t value;
    bool sub;
};

// Packs the parts as 0xRRGGBB. Clamping also covers the parser's special values: an empty
// parameter (-1) becomes 0, and 300 becomes 255.
std::uint32_t Rgb(std::int32_t r, std::int32_t g, std::int32_t b) {
    const auto part = [](std::int32_t v) {
        return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return part(r) << 16 | part(g) << 8 | part(b);
}

}  // namespace

// Numbers 0 to 15 come from the tables, 16 to 231 form a 6 x 6 x 6 colour cube, and the rest are
// greys. For 208, i is 192, which splits into the levels 5, 2 and 0, giving 255, 135 and 0, or
// 0xFF8700.
std::uint32_t AnsiParser::PaletteColour(std::uint32_t n, bool darkBackground) {
    if (n < 16) {
        return (darkBackground ? kForDark : kForLight)[n];
    }
    if (n < 232) {
        const std::uint32_t i = n - 16;
        // The steps are uneven: 0 stays 0, 1 jumps to 95, and each further step adds 40, up to 255
        // for 5.
        const auto level = [](std::uint32_t v) { return v == 0 ? 0u : 55 + 40 * v; };
        return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
    }
    // Runs from 8 for 232 to 238 for 255; a larger n is taken as 255.
    const std::uint32_t grey = 8 + 10 * (std::min<std::uint32_t>(n, 255) - 232);
    return grey << 16 | grey << 8 | grey;
}

// A sequence held halfway is discarded, not released as text.
void AnsiParser::Reset() {
    state_ = State::Idle;
    held_.clear();
    style_ = TextStyle{};
}

// Gives the length of the control sequence at the front, final byte included, or 0 when it is
// incomplete, malformed or longer than kMaxControl. For ESC [ 3 1 m the scan stops at index 4 and
// the result is 5. The length limit is the same as in Take, so both ways accept the same
// sequences.
std::size_t AnsiParser::WholeCsiLength(const std::uint8_t* bytes, std::size_t length) {
    if (length < 3 || bytes[0] != kEsc || bytes[1] != '[') {
        return 0;
    }
    const std::size_t end = std::min(length, kMaxControl);
    std::size_t i = 2;
    while (i < end && bytes[i] >= 0x20 && bytes[i] <= 0x3F) {
        ++i;
    }
    return i < end && bytes[i] >= 0x40 && bytes[i] <= 0x7E ? i + 1 : 0;
}

// Expects a non-zero length from WholeCsiLength, because ApplySgr relies on the two leading bytes
// and the final one. Whatever held_ contained is overwritten, so no sequence may be half read at
// this point.
void AnsiParser::TakeWholeCsi(const std::uint8_t* bytes, std::size_t length) {
    held_.assign(bytes, bytes + length);
    state_ = State::Csi;
    static_cast<void>(Complete());
}

AnsiParser::Step AnsiParser::Complete() {
    // The state matters as well as the letter: ESC ( m also ends in 'm' but arrives here as
    // Intermediate and must not touch the style.
    if (state_ == State::Csi && held_.back() == 'm') {
        ApplySgr();
    }
    state_ = State::Idle;
    return Step::Done;
}

// The bytes held but the last `keep` are text; those kept go on as the
// start of a new sequence (an ESC), or none does.
AnsiParser::Step AnsiParser::GiveBack(std::size_t keep) {
    // Copied out before the erase below removes these bytes. The byte that Take was just given is
    // in neither buffer, so it stays with the caller.
    released_.assign(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(keep));
    held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(keep));
    state_ = keep != 0 ? State::Escape : State::Idle;
    return Step::Release;
}

AnsiParser::Step AnsiParser::Take(std::uint8_t byte) {
    switch (state_) {
        case State::Idle:
            if (byte != kEsc) {
                return Step::Show;
            }
            held_.clear();
            held_.push_back(byte);
            state_ = State::Escape;
            return Step::Held;
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
            } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
                state_ = State::String;
                // Remembered because BEL ends only this kind of string; the others need ESC \.
                osc_ = byte == ']';
            } else if (byte >= 0x20 && byte <= 0x2F) {
                state_ = State::Intermediate;
            } else if (byte >= 0x30 && byte <= 0x7E) {
                // A sequence of just two bytes, such as ESC 7, is complete at once.
                held_.push_back(byte);
                return Complete();
            } else {
                // A control byte, a second ESC or a byte above 0x7E cannot follow ESC, so the held
                // ESC becomes text.
                return GiveBack(0);
            }
            held_.push_back(byte);
            return Step::Held;
        case State::Intermediate:
        case State::Csi: {
            // The two states differ in where final bytes begin. The '8' (0x38) ends ESC # 8, but
            // in ESC [ 38 m it is only a parameter digit.
            const bool final = byte >= (state_ == State::Csi ? 0x40 : 0x30) && byte <= 0x7E;
            const bool middle = byte >= 0x20 && byte < (state_ == State::Csi ? 0x40 : 0x30);
            // Tested before the byte is stored, so held_ never exceeds kMaxControl here; the fixed
            // array in ApplySgr depends on that.
            if ((!final && !middle) || held_.size() >= kMaxControl) {
                return GiveBack(0);
            }
            held_.push_back(byte);
            return final ? Complete() : Step::Held;
        }
        case State::String:
            if (byte == kCan || byte == kSub || held_.size() >= kMaxString) {
                return GiveBack(0);
            }
            held_.push_back(byte);
            if (byte == kBel && osc_) {
                return Complete();
            }
            if (byte == kEsc) {
                state_ = State::StringEscape;
            }
            return Step::Held;
        case State::StringEscape:
            if (byte != '\\') {
                // ESC that is not ST cuts the string; it starts a sequence
                // of its own.
                return GiveBack(1);
            }
            // The ESC may have filled the last place, in which case the string is too long even
            // though its end has come.
            if (held_.size() >= kMaxString) {
                return GiveBack(0);
            }
            held_.push_back(byte);
            return Complete();
    }
    return Step::Show;
}

// Reads all parameters first and applies them afterwards, so a sequence rejected halfway leaves
// the style as it was.
void AnsiParser::ApplySgr() {
    // ESC [ params m; a private marker (< = > ?) or an intermediate makes
    // it another function that shares the final byte.
    const std::span<const std::uint8_t> body(held_.data() + 2, held_.size() - 3);
    // Set as they come: clearing the whole array costs more than the rest.
    std::array<Param, kMaxControl> params;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    // One empty parameter exists from the start, so ESC [ m acts as code 0 and resets the style.
    params[0] = Param{-1, false};
    std::size_t count = 1;
    for (const std::uint8_t c : body) {
        if (c >= '0' && c <= '9') {
            Param& p = params[count - 1];
            // The first digit replaces the -1 of an empty parameter. The cap at 99999 keeps the
            // multiplication far from overflow however many digits come.
            p.value = p.value < 0 ? c - '0' : std::min(p.value * 10 + (c - '0'), 99999);
        } else if (c == ';' || c == ':') {
            params[count] = Param{-1, c == ':'};
            ++count;
        } else {
            return;
        }
    }
    const auto valueAt = [&](std::size_t i) { return i < count ? params[i].value : -1; };
    std::size_t i = 0;
    while (i < count) {
        // An empty parameter counts as 0, so ESC [ ; 1 m resets the style and then sets bold.
        const std::int32_t code = params[i].value < 0 ? 0 : params[i].value;
        // The sub-parameters of this one: i + 1 up to next.
        std::size_t next = i + 1;
        // In 4:3;31 this moves next from 1 to 2, so the 3 is read as a kind of underline and not
        // as italic.
        while (next < count && params[next].sub) {
            ++next;
        }
        auto& flags = style_.flags;
        switch (code) {
            case 0:
                style_ = TextStyle{};
                break;
            case 1:
                flags |= TextStyle::kBold;
                break;
            case 2:
                flags |= TextStyle::kFaint;
                break;
            case 3:
                flags |= TextStyle::kItalic;
                break;
            case 4:
                // 4:0 is "no underline"; 4:1 to 4:5 are kinds of it.
                if (next > i + 1 && valueAt(i + 1) == 0) {
                    flags &= static_cast<std::uint8_t>(~TextStyle::kUnderline);
                } else {
                    flags |= TextStyle::kUnderline;
                }
                break;
            case 7:
                flags |= TextStyle::kReverse;
                break;
            case 8:
                flags |= TextStyle::kConceal;
                break;
            case 9:
                flags |= TextStyle::kStrike;
                break;
            case 21:  // doubly underlined
                flags |= TextStyle::kUnderline;
                break;
            case 22:
                // Bold and faint have a single code to end them, so both go.
                flags &= static_cast<std::uint8_t>(~(TextStyle::kBold | TextStyle::kFaint));
                break;
            case 23:
                flags &= static_cast<std::uint8_t>(~TextStyle::kItalic);
                break;
            case 24:
                flags &= static_cast<std::uint8_t>(~TextStyle::kUnderline);
                break;
            case 27:
                flags &= static_cast<std::uint8_t>(~TextStyle::kReverse);
                break;
            case 28:
                flags &= static_cast<std::uint8_t>(~TextStyle::kConceal);
                break;
            case 29:
                flags &= static_cast<std::uint8_t>(~TextStyle::kStrike);
                break;
            case 39:
                style_.foreground.reset();
                break;
            case 49:
                style_.background.reset();
                break;
            case 38:
            case 48: {
                // Stays empty when the number is missing or out of range, and the style then keeps
                // its colour.
                std::optional<std::uint32_t> colour;
                if (next > i + 1) {
                    // 38:5:n, 38:2:r:g:b, or 38:2:space:r:g:b as ITU T.416 has it.
                    const std::size_t subs = next - i - 1;
                    const std::int32_t kind = valueAt(i + 1);
                    if (kind == 5 && subs >= 2 && valueAt(i + 2) >= 0 && valueAt(i + 2) < 256) {
                        colour = PaletteColour(static_cast<std::uint32_t>(valueAt(i + 2)),
                                               darkBackground_);
                    } else if (kind == 2 && subs >= 4) {
                        // Counted back from the end, so both layouts work: with four
                        // sub-parameters red is at i + 2, with five (a colour space before it) at
                        // i + 3.
                        const std::size_t r = i + subs - 2;
                        colour = Rgb(valueAt(r), valueAt(r + 1), valueAt(r + 2));
                    }
                } else {
                    // 38;5;n and 38;2;r;g;b take the parameters after them.
                    const std::int32_t kind = valueAt(i + 1);
                    if (kind == 5 && i + 2 < count) {
                        const std::int32_t n = valueAt(i + 2);
                        if (n >= 0 && n < 256) {
                            colour = PaletteColour(static_cast<std::uint32_t>(n), darkBackground_);
                        }
                        // Skipped even when n was no valid colour: in 38;5;300;1 the colour is
                        // ignored, but the 5 and 300 are not read as codes and the 1 still sets
                        // bold.
                        next = i + 3;
                    } else if (kind == 2 && i + 4 < count) {
                        colour = Rgb(valueAt(i + 2), valueAt(i + 3), valueAt(i + 4));
                        next = i + 5;
                    } else {
                        next = count;  // not a colour this reads: the rest means nothing
                    }
                }
                if (colour) {
                    (code == 38 ? style_.foreground : style_.background) = colour;
                }
                break;
            }
            default:
                if (code >= 30 && code <= 37) {
                    style_.foreground =
                        PaletteColour(static_cast<std::uint32_t>(code - 30), darkBackground_);
                } else if (code >= 40 && code <= 47) {
                    style_.background =
                        PaletteColour(static_cast<std::uint32_t>(code - 40), darkBackground_);
                } else if (code >= 90 && code <= 97) {
                    // The bright forms are the second half of the table: 91 gives index 9, bright
                    // red.
                    style_.foreground =
                        PaletteColour(static_cast<std::uint32_t>(code - 90 + 8), darkBackground_);
                } else if (code >= 100 && code <= 107) {
                    style_.background =
                        PaletteColour(static_cast<std::uint32_t>(code - 100 + 8), darkBackground_);
                }
                break;
        }
        // At least i + 1 in every case, so the loop ends; a code not handled above is passed over
        // and those after it still apply.
        i = next;
    }
}

}  // namespace zarnel
