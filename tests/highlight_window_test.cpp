// Highlight rules in the window on Qt's offscreen platform: Edit >
// Highlight Rules..., OK and Cancel, the colours a rule paints in the view
// (drawn in the test font), the selection over them, an expression refused
// in the rule's dialog, and the word in the status bar when a rule stops at
// its limit.
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QListWidget>
#include <QPalette>
#include <QTest>
#include <string>
#include <vector>

#include "display/logfontqt.h"
#include "display/textrows.h"
#include "support/appsession.h"
#include "support/testfont.h"
#include "ui/highlightdialog.h"

using namespace zarnel;

namespace {

// Width of the shown text in characters. Text padded to this length fills a row exactly, so the
// next text starts on a new row without any line break being sent.
constexpr int kColumns = 40;

// Fills up with dots, or cuts text that is longer: "ok ERROR ok" has 11 characters and gets 29
// dots.
std::string Padded(std::string text) {
    text.resize(kColumns, '.');
    return text;
}

// A running session with its port open, built anew by each test that needs one. The constructor
// throws on a timeout, because the return inside a QVERIFY would only leave the constructor and
// let the test go on.
struct Window {
    Window() {
        session.StartShownText(kColumns, 20);
        if (!QTest::qWaitFor([this] { return session.app().portOpen.load(); }, 5000)) {
            throw std::runtime_error("the port did not open");
        }
    }

    CZarnelView& view() { return session.view(); }

    // Sends bytes and waits up to five seconds until the formatter holds exactly the given number
    // of lines, the last one full. The number is the total in the view, not just the lines added,
    // and must be at least 1 because lines - 1 is used as an index.
    bool Send(const std::string& bytes, std::size_t lines) {
        session.pty.Send(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        const bool shown = QTest::qWaitFor(
            [&] {
                // Held only for one look at the lines. It is released when the lambda returns, so
                // the formatter can add lines between two polls.
                auto lock = view().formatter().LockLines();
                const LineBuffer& all = view().formatter().Lines();
                return all.size() == lines && all[lines - 1].size() == kColumns;
            },
            5000);
        view().UpdateGeometry();
        return shown;
    }

    // Opens the rules dialog from the menu.
    CHighlightRulesDialog* OpenRules() {
        // trigger() comes back while the dialog is still open, so the caller can work on it and
        // then accept or reject it.
        session.frame().findChild<QAction*>("editHighlightRules")->trigger();
        return session.frame().findChild<CHighlightRulesDialog*>("highlightRulesDialog");
    }

    // Height of one text row in pixels, computed from the font in the settings.
    int Step() {
        const LogFont& font = session.app().settings.font;
        return LineStepFor(font, MeasureTextRows(FontFromLogFont(font)));
    }
    // Width of one column in pixels. It can be a fraction, so callers round the positions they
    // derive from it.
    qreal Advance() {
        return QFontMetricsF(FontFromLogFont(session.app().settings.font))
            .horizontalAdvance(QChar('w'));
    }

    // Pixels of color in row's band, between x from and to.
    int Count(const QImage& image, int row, QColor color, int from = 0, int to = 1 << 20) {
        // Row 0 starts one step below the top of the viewport: with a step of 16 it covers y 16 to
        // 31. Only exact matches count, so the blended pixels at the edges of smoothed glyphs are
        // left out. The x range is clamped to the image, and to itself is not included.
        int count = 0;
        for (int y = (row + 1) * Step(); y < (row + 2) * Step() && y < image.height(); ++y) {
            for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x) {
                count += image.pixelColor(x, y) == color ? 1 : 0;
            }
        }
        return count;
    }
    // RGB32 carries no alpha, so each pixel reads back as an opaque colour that can equal a QColor
    // made from three values.
    QImage Pixels() {
        return view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    testing::AppSession session;
};

// Colours are written 0xRRGGBB, and nullopt leaves that colour to whatever the text already has.
// The pattern is plain text unless the caller sets regex afterwards.
HighlightRule Rule(const char* pattern, std::optional<std::uint32_t> fg,
                   std::optional<std::uint32_t> bg, bool wholeLine = false) {
    HighlightRule rule;
    rule.pattern = pattern;
    rule.foreground = fg;
    rule.background = bg;
    rule.wholeLine = wholeLine;
    return rule;
}

}  // namespace

class HighlightWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void aRuleColoursItsWordAndOkAppliesIt() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w;
        QVERIFY(w.Send(Padded("ok ERROR ok") + Padded("all fine here"), 2));
        const QColor red(255, 0, 0);
        const QColor blue(0, 0, 255);
        // No red before any rule exists, so red found later must come from the rule.
        QCOMPARE(w.Count(w.Pixels(), 0, red), 0);

        // Cancel keeps the rules as they were.
        CHighlightRulesDialog* dialog = w.OpenRules();
        QVERIFY(dialog != nullptr);
        dialog->AddRule(Rule("error", 0xFF0000, 0x0000FF));
        dialog->reject();
        QVERIFY(w.session.app().extra.highlightRules.empty());
        // The closed dialog goes away only once events are processed. Without this wait the next
        // OpenRules could find the old one by its name.
        QVERIFY(QTest::qWaitFor([&] {
            return w.session.frame().findChild<CHighlightRulesDialog*>() == nullptr;
        }));
        QCOMPARE(w.Count(w.Pixels(), 0, blue), 0);

        dialog = w.OpenRules();
        dialog->AddRule(Rule("error", 0xFF0000, 0x0000FF));
        dialog->accept();
        QCOMPARE(w.session.app().extra.highlightRules.size(), std::size_t{1});

        // The word's cells, and nothing else, on blue with red glyphs.
        const QImage image = w.Pixels();
        // Text starts 10 pixels from the left, and ERROR fills columns 3 to 7 after "ok ". With an
        // advance of 8 pixels the word runs from 10 + 24 = 34 to 10 + 64 + 1 = 75, the last 1
        // making up for rounding down.
        const int wordLeft = 10 + static_cast<int>(3 * w.Advance());
        const int wordRight = 10 + static_cast<int>(8 * w.Advance()) + 1;
        QVERIFY(w.Count(image, 0, blue, wordLeft, wordRight) > 0);
        QVERIFY(w.Count(image, 0, red, wordLeft, wordRight) > 0);
        // Adds the pixels left and right of the word, leaving a pixel of slack at each edge for
        // fractional column positions.
        QCOMPARE(w.Count(image, 0, blue, 0, wordLeft - 1) + w.Count(image, 0, blue, wordRight + 1),
                 0);
        QCOMPARE(w.Count(image, 0, red, 0, wordLeft - 1) + w.Count(image, 0, red, wordRight + 1),
                 0);
        QCOMPARE(w.Count(image, 1, blue) + w.Count(image, 1, red), 0);

        // The selection shows over the rule's colours.
        w.view().OnSelectAll();
        const QColor highlight = w.view().viewport()->palette().color(QPalette::Highlight);
        const QImage selected = w.Pixels();
        QVERIFY(w.Count(selected, 0, highlight, wordLeft, wordRight) > 0);
        // The blue has to vanish under the selection, not just be joined by it. The range is one
        // pixel narrower on each side because of rounding at the edges.
        QCOMPARE(w.Count(selected, 0, blue, wordLeft + 1, wordRight - 1), 0);
    }

    // A rule that gives only a background goes over the device's own
    // colour: the word keeps its colour on the rule's background.
    void aRuleGoesOverTheDevicesColours() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w;
        // The escape sequences take bytes but no columns, so Padded would count wrongly here. "ok
        // ERROR" shows 8 characters, and 32 dots complete the 40.
        const std::string coloured =
            "ok \x1b[38;2;0;160;0mERROR\x1b[0m" + std::string(kColumns - 8, '.');
        QVERIFY(w.Send(coloured + Padded("all fine here"), 2));
        // Sets the rules on the view directly, without the dialog.
        w.view().SetHighlighter(std::make_shared<Highlighter>(
            std::vector<HighlightRule>{Rule("error", std::nullopt, 0x0000FF)}));
        const QImage image = w.Pixels();
        const QColor green(0, 160, 0);
        const QColor blue(0, 0, 255);
        const int wordLeft = 10 + static_cast<int>(3 * w.Advance());
        const int wordRight = 10 + static_cast<int>(8 * w.Advance()) + 1;
        QVERIFY(w.Count(image, 0, blue, wordLeft, wordRight) > 0);
        QVERIFY(w.Count(image, 0, green, wordLeft, wordRight) > 0);
        QCOMPARE(w.Count(image, 0, blue, 0, wordLeft - 1) + w.Count(image, 0, blue, wordRight + 1),
                 0);
        QCOMPARE(w.Count(image, 0, green, 0, wordLeft - 1) +
                     w.Count(image, 0, green, wordRight + 1),
                 0);
    }

    void aWholeLineRuleFillsTheRow() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w;
        QVERIFY(w.Send(Padded("ok WARN ok") + Padded("all fine here"), 2));
        w.view().SetHighlighter(std::make_shared<Highlighter>(
            std::vector<HighlightRule>{Rule("warn", std::nullopt, 0xFFFF00, true)}));
        const QImage image = w.Pixels();
        const QColor yellow(255, 255, 0);
        const int width = w.view().viewport()->width();
        // The last 20 pixels of the viewport and the 10 before the first column are both checked,
        // so the fill must reach past the text on either side.
        QVERIFY(w.Count(image, 0, yellow, width - 20, width) > 0);
        QVERIFY(w.Count(image, 0, yellow, 0, 10) > 0);
        QCOMPARE(w.Count(image, 1, yellow), 0);
    }

    void aRefusedExpressionShowsWhyAndStaysOff() {
        HighlightRule rule = Rule("(abc", 0xFF0000, std::nullopt);
        rule.regex = true;
        CHighlightRuleDialog dialog(rule);
        QVERIFY(dialog.ErrorText().contains("missing closing parenthesis"));
        // The dialog must hand back the faulty rule unchanged, so that the user's typing is not
        // lost.
        QCOMPARE(dialog.Rule(), rule);  // kept as it is
        rule.pattern = "(abc)";
        CHighlightRuleDialog fixed(rule);
        QVERIFY(fixed.ErrorText().isEmpty());
        // The list keeps it, marked off with the same words.
        CHighlightRulesDialog list({dialog.Rule()}, {});
        QVERIFY(list.findChild<QListWidget*>("highlightRuleList")
                    ->item(0)
                    ->text()
                    .contains("off: missing closing parenthesis"));
    }

    void aRuleAtItsLimitIsTold() {
        Window w;
        // Nested repeats: a run of 39 a's can be divided among the groups in 2^38 ways, and the b
        // at the end makes each of them fail at $. The search therefore meets its limit instead of
        // finishing.
        HighlightRule rule = Rule("(a+)+$", 0xFF0000, std::nullopt);
        rule.regex = true;
        w.view().SetHighlighter(std::make_shared<Highlighter>(std::vector<HighlightRule>{rule}));
        QVERIFY(w.Send(std::string(kColumns - 1, 'a') + "b", 1));
        // Paints at once, which makes the view match the line. The status text may come later, so
        // it is waited for.
        w.view().viewport()->repaint();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return w.session.StatusMessage() ==
                       "Highlight rule 1 stopped at its limit on a line";
            },
            5000));
        // The view counts rules from 0, while the status bar counts from 1: index 0 here is "rule
        // 1" there.
        QCOMPARE(w.view().HighlightRulesStopped(), std::vector<std::size_t>{0});
    }
};

QTEST_MAIN(HighlightWindowTest)
#include "highlight_window_test.moc"
