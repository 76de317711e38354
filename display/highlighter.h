#pragma once

#include <QRegularExpression>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/extrasettings.h"
#include "core/highlightrule.h"
#include "display/textstyle.h"

namespace zarnel {

// What the rules make of one line.
struct LineHighlight {
    // The colours over the line's bytes, in order, without overlaps.
    std::vector<StyleRun> runs;
    // The background of the first whole-line rule that matched, which
    // fills the row beyond the text too.
    std::optional<std::uint32_t> rowBackground;
    // The rules (their numbers, from 0) that stopped at their limit here:
    // the rest of the line was not searched for them.
    std::vector<std::size_t> stopped;

    bool operator==(const LineHighlight&) const = default;
};

// The highlight rules made ready to search lines with: each regular
// expression compiled once, with its work bounded. Needs QtCore only; its
// searches change nothing, so one highlighter may serve any thread.
//
// The work on a line is bounded three ways: a rule looks at no more than
// kScanBytes of it (the caller picks which, ScanWindow); each search of a
// regular expression stops after kMatchLimit steps of the engine (PCRE2's
// own bound, put at the start of the pattern as (*LIMIT_MATCH=n)); and
// all the rules together spend about lineBudget on a line at most, however
// many searches that takes (the clock is read every few searches). A rule that hits a bound stops on that line
// and is named in LineHighlight::stopped.
class Highlighter {
  public:
    static constexpr std::size_t kScanBytes = 4096;
    static constexpr int kMatchLimit = 20000;
    static constexpr int kDepthLimit = 10000;
    static constexpr std::chrono::microseconds kLineBudget{3000};

    explicit Highlighter(std::vector<HighlightRule> rules,
                         std::chrono::microseconds lineBudget = kLineBudget);

    [[nodiscard]] const std::vector<HighlightRule>& rules() const { return rules_; }
    // Why rule i cannot be used (its expression's error), empty when it can.
    [[nodiscard]] const QString& ErrorOf(std::size_t i) const { return compiled_[i].error; }
    // Whether any rule is enabled and usable: else every line stays plain.
    [[nodiscard]] bool Active() const { return active_; }
    // Whether a rule may fill a row past its text (a whole-line rule with a
    // background): the view then repaints rows across its width.
    [[nodiscard]] bool FillsRows() const { return fillsRows_; }

    // The colours of a line of lineSize bytes, of which text holds the
    // bytes [from, from + text.size()), in encoding. text starts and ends
    // at character boundaries; at most kScanBytes of it are looked at.
    [[nodiscard]] LineHighlight Match(std::string_view text, std::size_t from,
                                      std::size_t lineSize, TextEncoding encoding) const;

    // The bytes of line a rule looks at while [begin, end) of it is shown:
    // the whole line when it is no longer than kScanBytes, else kScanBytes
    // around the shown part (or the shown part alone when that is longer),
    // widened to character boundaries.
    struct Window {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    [[nodiscard]] static Window ScanWindow(std::string_view line, std::size_t begin,
                                           std::size_t end, TextEncoding encoding);

    // Why rule cannot be used, empty when it can: QRegularExpression's
    // error text (with the character it was found at), an empty pattern,
    // or a limit of the rule's own.
    [[nodiscard]] static QString Check(const HighlightRule& rule);

  private:
    struct Compiled {
        QRegularExpression expression;  // regular expressions only
        QString text;                   // plain text only
        QString error;
    };
    static Compiled Compile(const HighlightRule& rule);

    std::vector<HighlightRule> rules_;
    std::vector<Compiled> compiled_;
    std::chrono::microseconds lineBudget_;
    bool active_ = false;
    bool fillsRows_ = false;
};

}  // namespace zarnel
