#include "display/highlighter.h"

#include <QStringView>
#include <algorithm>
#include <string>

#include "display/textdecode.h"

namespace zarnel {

namespace {

constexpr std::uint8_t kNoRule = 0xFF;
constexpr unsigned kSearchesPerClock = 4;
static_assert(kMaxHighlightRules < kNoRule, "a rule's number must fit a byte");

// PCRE2 reads these only at the very start of a pattern; the engine's
// match context would be the place for them, but Qt does not let it be set.
QString LimitVerbs() {
    return QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)")
        .arg(Highlighter::kMatchLimit)
        .arg(Highlighter::kDepthLimit);
}

// Each UTF-16 unit case-folded on its own, so that places stay where they
// were: a plain rule that ignores case then searches the folded line for
// its folded text, one fold of the line for all of them, which is several
// times quicker than comparing through the folding at every place.
void Fold(QChar* text, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i) {
        text[i] = text[i].toCaseFolded();
    }
}

QString Folded(QString text) {
    Fold(text.data(), text.size());
    return text;
}

TextStyle StyleOf(const HighlightRule& rule) {
    TextStyle style;
    style.foreground = rule.foreground;
    style.background = rule.background;
    return style;
}

}  // namespace

Highlighter::Highlighter(std::vector<HighlightRule> rules, std::chrono::microseconds lineBudget)
    : rules_(std::move(rules)), lineBudget_(lineBudget) {
    if (rules_.size() > kMaxHighlightRules) {
        rules_.resize(kMaxHighlightRules);
    }
    compiled_.reserve(rules_.size());
    for (const HighlightRule& rule : rules_) {
        compiled_.push_back(Compile(rule));
        const bool usable = rule.enabled && compiled_.back().error.isEmpty();
        active_ = active_ || usable;
        fillsRows_ = fillsRows_ || (usable && rule.wholeLine && rule.background.has_value());
    }
}

Highlighter::Compiled Highlighter::Compile(const HighlightRule& rule) {
    Compiled compiled;
    const QString pattern = QString::fromUtf8(rule.pattern.data(),
                                              static_cast<qsizetype>(rule.pattern.size()));
    if (pattern.isEmpty()) {
        compiled.error = QStringLiteral("The pattern is empty");
        return compiled;
    }
    if (!rule.regex) {
        compiled.text = rule.matchCase ? pattern : Folded(pattern);
        return compiled;
    }
    // A limit of the pattern's own would replace the one put before it.
    if (pattern.contains(QStringLiteral("(*LIMIT_"))) {
        compiled.error = QStringLiteral("Zarnel sets the match limits itself: remove (*LIMIT_...)");
        return compiled;
    }
    const QString verbs = LimitVerbs();
    compiled.expression.setPattern(verbs + pattern);
    compiled.expression.setPatternOptions(rule.matchCase
                                              ? QRegularExpression::NoPatternOption
                                              : QRegularExpression::CaseInsensitiveOption);
    if (!compiled.expression.isValid()) {
        const qsizetype at =
            std::max<qsizetype>(compiled.expression.patternErrorOffset() - verbs.size(), 0);
        compiled.error = QStringLiteral("%1 (at character %2)")
                             .arg(compiled.expression.errorString())
                             .arg(at + 1);
        compiled.expression = QRegularExpression();
    }
    return compiled;
}

QString Highlighter::Check(const HighlightRule& rule) {
    return Compile(rule).error;
}

Highlighter::Window Highlighter::ScanWindow(std::string_view line, std::size_t begin,
                                            std::size_t end, TextEncoding encoding) {
    const std::size_t size = line.size();
    end = std::min(end, size);
    begin = std::min(begin, end);
    if (size <= kScanBytes) {
        return {0, size};
    }
    Window window;
    if (end - begin >= kScanBytes) {
        window = {begin, begin + kScanBytes};
    } else {
        // As much on each side of the shown part, moved inside the line.
        const std::size_t margin = (kScanBytes - (end - begin)) / 2;
        window.begin = begin > margin ? begin - margin : 0;
        window.end = std::min(window.begin + kScanBytes, size);
        window.begin = window.end - kScanBytes;
    }
    while (window.begin > 0 && !IsCharacterStart(line, window.begin, encoding)) {
        --window.begin;
    }
    while (window.end < size && !IsCharacterStart(line, window.end, encoding)) {
        ++window.end;
    }
    return window;
}

LineHighlight Highlighter::Match(std::string_view text, std::size_t from, std::size_t lineSize,
                                 TextEncoding encoding) const {
    LineHighlight out;
    if (!active_) {
        return out;
    }
    if (text.size() > kScanBytes) {
        std::size_t cut = kScanBytes;
        while (cut > 0 && !IsCharacterStart(text, cut, encoding)) {
            --cut;
        }
        text = text.substr(0, cut);
    }
    // Scratch kept from line to line: a paint matches many.
    thread_local std::u16string decoded;
    thread_local std::vector<std::uint32_t> offsets;
    thread_local std::vector<std::uint8_t> owner;
    decoded.clear();
    offsets.clear();
    owner.clear();
    AppendDecodedWithOffsets(text, encoding, decoded, offsets);
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
    const QStringView view(decoded.data(), static_cast<qsizetype>(decoded.size()));
    const qsizetype length = view.size();
    thread_local std::u16string folded;
    bool foldedMade = false;
    const auto foldedView = [&] {
        if (!foldedMade) {
            folded = decoded;
            Fold(reinterpret_cast<QChar*>(folded.data()), static_cast<qsizetype>(folded.size()));
            foldedMade = true;
        }
        return QStringView(folded.data(), static_cast<qsizetype>(folded.size()));
    };

    // Which rule owns each byte: the first that matched it (empty while
    // none matched).
    const auto take = [&](std::size_t rule, qsizetype begin, qsizetype end) {
        const std::uint32_t b = offsets[static_cast<std::size_t>(begin)];
        const std::uint32_t e = offsets[static_cast<std::size_t>(end)];
        if (e <= b) {
            return;
        }
        if (owner.empty()) {
            owner.assign(text.size(), kNoRule);
        }
        for (std::uint32_t i = b; i < e; ++i) {
            if (owner[i] == kNoRule) {
                owner[i] = static_cast<std::uint8_t>(rule);
            }
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + lineBudget_;
    bool outOfTime = false;
    unsigned searches = 0;
    std::optional<std::size_t> lineRule;
    for (std::size_t r = 0; r < rules_.size() && !lineRule; ++r) {
        const HighlightRule& rule = rules_[r];
        const Compiled& compiled = compiled_[r];
        if (!rule.enabled || !compiled.error.isEmpty()) {
            continue;
        }
        if (outOfTime) {
            break;  // the rule searching then is named
        }
        bool matched = false;
        if (!rule.regex) {
            const QStringView haystack = rule.matchCase ? view : foldedView();
            const qsizetype needle = compiled.text.size();
            for (qsizetype at = haystack.indexOf(compiled.text); at >= 0;
                 at = haystack.indexOf(compiled.text, at + needle)) {
                matched = true;
                if (rule.wholeLine) {
                    break;
                }
                take(r, at, at + needle);
            }
        } else {
            qsizetype at = 0;
            while (at <= length) {
                // The decoded text is well-formed UTF-16 (bad bytes became
                // U+FFFD): checking it again at every search would cost the
                // length of the line each time.
                const QRegularExpressionMatch found = compiled.expression.match(
                    view, at, QRegularExpression::NormalMatch,
                    QRegularExpression::DontCheckSubjectStringMatchOption);
                // A search the engine gave up on (its limit) is no match,
                // and no valid one either.
                if (!found.isValid()) {
                    out.stopped.push_back(r);
                    break;
                }
                if (!found.hasMatch()) {
                    break;
                }
                matched = true;
                if (rule.wholeLine) {
                    break;
                }
                const qsizetype begin = found.capturedStart();
                const qsizetype end = found.capturedEnd();
                if (end > begin) {
                    take(r, begin, end);
                    at = end;
                } else {
                    at = begin + 1;  // an empty match colours nothing
                }
                // The clock costs as much as a short search: it is read
                // every few searches.
                if (++searches % kSearchesPerClock == 0 &&
                    std::chrono::steady_clock::now() > deadline) {
                    outOfTime = true;
                    out.stopped.push_back(r);
                    break;
                }
            }
        }
        if (matched && rule.wholeLine) {
            lineRule = r;
            if (owner.empty()) {
                owner.assign(text.size(), kNoRule);
            }
            std::replace(owner.begin(), owner.end(), kNoRule, static_cast<std::uint8_t>(r));
        }
    }

    const auto add = [&](std::size_t begin, std::size_t end, std::size_t rule) {
        const TextStyle style = StyleOf(rules_[rule]);
        if (end <= begin || style.IsPlain()) {
            return;
        }
        if (!out.runs.empty() && out.runs.back().end == begin && out.runs.back().style == style) {
            out.runs.back().end = end;
        } else {
            out.runs.push_back(StyleRun{begin, end, style});
        }
    };
    if (lineRule) {
        add(0, from, *lineRule);
        out.rowBackground = rules_[*lineRule].background;
    }
    for (std::size_t i = 0; i < owner.size();) {
        std::size_t j = i + 1;
        while (j < owner.size() && owner[j] == owner[i]) {
            ++j;
        }
        if (owner[i] != kNoRule) {
            add(from + i, from + j, owner[i]);
        }
        i = j;
    }
    if (lineRule) {
        add(from + text.size(), std::max(lineSize, from + text.size()), *lineRule);
    }
    return out;
}

}  // namespace zarnel
