// Selecting in the monitor view with the mouse and the keys, copying the
// selection while lines stream in through a pseudo-terminal, and the
// status bar's panes about following and the counters.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "display/logfontqt.h"
#include "display/textdecode.h"
#include "display/textrows.h"
#include "display/zarnelview.h"
#include "send/sendlinebar.h"
#include "support/appsession.h"
#include "support/testfont.h"
#include "support/viewpixels.h"
#include "ui/mainframe.h"
#include "ui/viewpanes.h"

using namespace zarnel;

namespace {

// Lines of 8 bytes, told apart by their third: "ABA-wxyz", "ABB-wxyz", ...
std::string LineText(int i) {
    return std::string("AB") + static_cast<char>('A' + i) + "-wxyz";
}

// The program on a pseudo-terminal, in TEXT with a fixed number of bytes
// a line and the test font, its window shown.
struct Window {
    explicit Window(int columns, int rows = 8) {
        session.StartWithPortOpen();
        MonitorSettings& settings = session.app().settings;
        settings.formatIndex = 0;  // TEXT: with columns, every byte as it is
        settings.unitLengthIndex = 0;
        settings.columns = columns;
        settings.rows = rows;  // the most lines kept
        testing::UseTestFont(settings.font);
        session.frame().resize(900, 500);
        session.frame().show();
    }

    CZarnelView& view() { return session.view(); }

    // Sends bytes and waits until the newest line reads last.
    bool Send(const std::string& bytes, const std::string& last) {
        session.pty.Send(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        const bool shown = QTest::qWaitFor(
            [&] {
                auto lock = view().formatter().LockLines();
                const LineBuffer& lines = view().formatter().Lines();
                return !lines.empty() && lines[lines.size() - 1] == last;
            },
            5000);
        view().UpdateGeometry();
        return shown;
    }
    // Lines LineText(from) to LineText(to - 1).
    bool SendLines(int from, int to) {
        std::string bytes;
        for (int i = from; i < to; ++i) {
            bytes += LineText(i);
        }
        return Send(bytes, LineText(to - 1));
    }

    std::uint64_t FirstSerial() {
        auto lock = view().formatter().LockLines();
        return view().formatter().Lines().FirstSerial();
    }

    QFont Font() { return FontFromLogFont(session.app().settings.font); }
    int Step() { return LineStepFor(session.app().settings.font, MeasureTextRows(Font())); }
    // The middle of row (0: the first line shown), left of character k.
    QPoint At(int row, int k) {
        const qreal advance = QFontMetricsF(Font()).horizontalAdvance(QChar('w'));
        const int x = 10 + static_cast<int>(k * advance) + 1;
        const int y = (row + 1) * Step() + Step() / 2 - view().verticalScrollBar()->value();
        return {x, y};
    }

    QString Copied() {
        QApplication::clipboard()->clear();
        session.frame().findChild<QAction*>("copy")->trigger();
        return QApplication::clipboard()->text();
    }

    // Pixels of the palette's highlight colour in the band of row.
    int HighlightedIn(int row) {
        const QImage image =
            view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb highlight = view().viewport()->palette().color(QPalette::Highlight).rgb();
        int count = 0;
        for (int y = (row + 1) * Step(); y < (row + 2) * Step() && y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixel(x, y) == highlight ? 1 : 0;
            }
        }
        return count;
    }

    testing::AppSession session;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i > 0 ? "\r\n" : "") + lines[i];
    }
    return text;
}

QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

class ViewSelectTest : public QObject {
    Q_OBJECT

  private slots:
    // Dragged over three lines, the selection is highlighted and copied;
    // it stays on the same bytes as lines arrive and drop at the top,
    // shrinks when its first line goes, and once all of it has gone Copy
    // copies every line.
    void aDraggedSelectionStaysOnItsBytes() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w(8);
        QVERIFY(w.SendLines(0, 8));  // eight lines kept, none dropped
        QWidget* viewport = w.view().viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, w.At(2, 2));
        QTest::mouseMove(viewport, w.At(3, 6));
        QTest::mouseMove(viewport, w.At(4, 5));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, w.At(4, 5));
        const std::string selected =
            Joined({LineText(2).substr(2), LineText(3), LineText(4).substr(0, 5)});
        QCOMPARE(w.Copied(), Latin1(selected));
        QVERIFY(w.HighlightedIn(3) > 0);
        QCOMPARE(w.HighlightedIn(6), 0);

        // Two new lines drop the two oldest: the same bytes, a row higher.
        const std::uint64_t first = w.FirstSerial();
        QVERIFY(w.SendLines(8, 10));
        QCOMPARE(w.FirstSerial(), first + 2);
        QCOMPARE(w.Copied(), Latin1(selected));
        QVERIFY(w.HighlightedIn(3 - 2) > 0);
        QCOMPARE(w.HighlightedIn(6 - 2), 0);

        // Its first line dropped: what is left of it.
        QVERIFY(w.SendLines(10, 11));
        QCOMPARE(w.Copied(), Latin1(Joined({LineText(3), LineText(4).substr(0, 5)})));

        // All of it dropped: nothing selected, so every line.
        QVERIFY(w.SendLines(11, 13));
        std::vector<std::string> all;
        for (int i = 5; i < 13; ++i) {
            all.push_back(LineText(i));
        }
        QCOMPARE(w.Copied(), Latin1(Joined(all) + "\r\n"));
        QVERIFY(w.view().selection().empty());
    }

    // While the button is held, new lines do not scroll the text away
    // from under the pointer (the selection would grow with them); the
    // view follows again from the release.
    void aHeldDragHoldsTheViewStill() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w(8, 200);
        QVERIFY(w.SendLines(0, 60));
        QScrollBar* v = w.view().verticalScrollBar();
        QVERIFY(v->maximum() > 0);
        QCOMPARE(v->value(), v->maximum());
        QWidget* viewport = w.view().viewport();
        const int top = v->value() / w.Step() + 1;  // the first whole row in sight
        QTest::mousePress(viewport, Qt::LeftButton, {}, w.At(top + 2, 2));
        QTest::mouseMove(viewport, w.At(top + 3, 4));
        const int held = v->value();
        const QString selected = w.Copied();
        QVERIFY(w.SendLines(60, 80));
        QCOMPARE(v->value(), held);
        QVERIFY(v->maximum() > held);
        QCOMPARE(w.Copied(), selected);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, w.At(top + 3, 4));
        QCOMPARE(v->value(), v->maximum());
        QVERIFY(w.SendLines(80, 90));
        QCOMPARE(v->value(), v->maximum());
        QCOMPARE(w.Copied(), selected);
    }

    // A click at the start and a Shift+click below the last line select
    // all 256 byte values; Copy gives exactly them back, CR LF between the
    // lines, in Latin-1, and decoded as the view shows them in UTF-8.
    void copyGivesEveryByteValueBack() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w(64);
        std::string bytes;
        for (int b = 0; b < 256; ++b) {
            bytes += static_cast<char>(b);
        }
        QVERIFY(w.Send(bytes, bytes.substr(192)));
        QWidget* viewport = w.view().viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(2, w.At(0, 0).y()));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(viewport->width() / 2, viewport->height() - 2));
        const std::string expected = Joined(
            {bytes.substr(0, 64), bytes.substr(64, 64), bytes.substr(128, 64), bytes.substr(192)});
        QCOMPARE(w.Copied().toLatin1(), QByteArray::fromStdString(expected));

        w.session.frame().findChild<QAction*>("encoding-UTF-8")->trigger();
        std::u16string decoded;
        AppendDecoded(expected, TextEncoding::Utf8, decoded);
        QCOMPARE(w.Copied(),
                 QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size())));

        QVERIFY(QTest::qWaitFor([&] {
            return w.session.frame().viewPanes()->countersPane()->text() == "Read 256 / Write 0";
        }));
    }

    // Select All and Copy of megabytes of lines give every byte back, CR LF
    // between the lines (the copy goes in steps); past the bound of Copy
    // the clipboard is left as it was and the status bar says why.
    void copyOfManyLinesGoesInStepsAndIsBounded_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("refused");
        QTest::newRow("3 MiB") << 3 * 1024 << false;
        QTest::newRow("past 64 MiB") << 64 * 1024 + 1 << true;
    }
    void copyOfManyLinesGoesInStepsAndIsBounded() {
        QFETCH(int, lines);
        QFETCH(bool, refused);
        constexpr int kLine = 1022;  // with CR LF, a KiB a line
        Window w(kLine, lines);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lines) * kLine);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>('a' + (i / kLine + i) % 26);
        }
        w.view().formatter().AddBlock(bytes.data(), bytes.size(), 0);
        QSignalSpy told(&w.view(), &CZarnelView::told);
        w.session.frame().findChild<QAction*>("selectAll")->trigger();
        QApplication::clipboard()->setText("before");
        w.session.frame().findChild<QAction*>("copy")->trigger();
        if (refused) {
            QCOMPARE(QApplication::clipboard()->text(), QString("before"));
            QCOMPARE(told.count(), 1);
            QVERIFY(told[0][0].toString().startsWith("Not copied: the selection holds 64.0 MiB"));
            return;
        }
        QCOMPARE(told.count(), 0);
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(copied.size(), static_cast<qsizetype>(lines) * (kLine + 2) - 2);
        for (int line = 0; line < lines; ++line) {
            const auto at = static_cast<qsizetype>(line) * (kLine + 2);
            const std::string expected(reinterpret_cast<const char*>(&bytes[line * kLine]), kLine);
            QVERIFY2(copied.mid(at, kLine) == Latin1(expected), qPrintable(QString::number(line)));
            QVERIFY(line == lines - 1 || copied.mid(at + kLine, 2) == "\r\n");
        }
    }

    // A double-click selects the run of non-space bytes under it (a HEX
    // unit), a third click the whole line with its break, Shift with the
    // keys extends by a byte, a line and to the line's end.
    void clicksAndKeysSelectUnitsLinesAndBytes() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w(8);
        QVERIFY(
            w.Send("line one"
                   "ab cd ef",
                   "ab cd ef"));
        QWidget* viewport = w.view().viewport();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, w.At(1, 4));
        QCOMPARE(w.Copied(), QString("cd"));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, w.At(1, 4));
        QCOMPARE(w.Copied(), QString("ab cd ef\r\n"));

        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* text;
        } steps[] = {
            {Qt::Key_Right, Qt::ShiftModifier, "n"},
            {Qt::Key_Right, Qt::ShiftModifier, "ne"},
            {Qt::Key_Down, Qt::ShiftModifier, "ne one\r\nab c"},
            {Qt::Key_End, Qt::ShiftModifier, "ne one\r\nab cd ef"},
            {Qt::Key_Up, Qt::ShiftModifier, "ne one"},
            {Qt::Key_Home, Qt::ShiftModifier, "li"},
        };
        QTest::mouseClick(viewport, Qt::LeftButton, {}, w.At(0, 2));
        for (const auto& step : steps) {
            QTest::keyClick(&w.view(), step.key, step.modifiers);
            QCOMPARE(w.Copied(), QString(step.text));
        }
    }

    // Scrolled up away from the newest line the status bar says Paused;
    // Ctrl+End in the send line follows again, while the send line's own
    // End still moves in its text. With Follow New Data off, End in the
    // view turns it on again.
    void pausedShowsUntilFollowingAgain() {
        Window w(8, 200);
        std::string bytes;
        for (int i = 0; i < 100; ++i) {
            bytes += LineText(i % 26);
        }
        QVERIFY(w.Send(bytes, LineText(99 % 26)));
        CMainFrame& frame = w.session.frame();
        QLabel* paused = frame.viewPanes()->pausedPane();
        QScrollBar* v = w.view().verticalScrollBar();
        QVERIFY(v->maximum() > 0);
        QCOMPARE(v->value(), v->maximum());
        QCOMPARE(paused->text(), QString());

        v->setValue(0);
        QCOMPARE(paused->text(), QString("Paused"));

        QApplication::setActiveWindow(&frame);
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QLineEdit* input = frame.sendLine()->input();
        input->setFocus();
        input->setText("abc");
        input->setCursorPosition(0);
        QTest::keyClick(input, Qt::Key_End);
        QCOMPARE(input->cursorPosition(), 3);
        QCOMPARE(paused->text(), QString("Paused"));
        QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(paused->text(), QString());
        QCOMPARE(v->value(), v->maximum());

        QAction* follow = frame.findChild<QAction*>("followNewData");
        follow->trigger();
        QVERIFY(!follow->isChecked());
        QCOMPARE(paused->text(), QString("Paused"));
        QTest::keyClick(&w.view(), Qt::Key_End);
        QVERIFY(follow->isChecked());
        QCOMPARE(paused->text(), QString());
    }

    // A word after an SGR red sequence paints red, the rest in the text
    // colour, at the places the plain text measures; the copy holds the
    // text as shown, without the escapes. Bold keeps the face's advances,
    // which is what lets the plain text's widths place styled glyphs.
    void ansiRedWordPaintsRedAndCopiesWithoutEscapes() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Window w(0);
        QVERIFY(QTest::qWaitForWindowExposed(&w.session.frame()));
        w.session.app().settings.backColor = 0x00FFFFFF;
        w.session.app().settings.textColor = 0x00000000;
        const std::string line = "plain \x1b[31mRED\x1b[0m \x1b[1mbold\x1b[0m after";
        const std::string bytes = line + "\r\n";
        w.view().formatter().AddBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size(), 0);
        w.view().UpdateGeometry();
        w.view().viewport()->repaint();
        const QImage image = testing::FullPaintPixels(*w.view().viewport());
        const QFontMetricsF metrics(w.Font());
        const qreal redFrom = 10 + metrics.horizontalAdvance("plain ");
        const qreal redTo = 10 + metrics.horizontalAdvance("plain RED");
        const int top = w.Step();
        int red = 0;
        int redOutside = 0;
        for (int y = top; y < top + w.Step(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 120 && c.green() < 90 && c.blue() < 90) {
                    const bool inside = x >= redFrom - 1 && x <= redTo + 1;
                    (inside ? red : redOutside) += 1;
                }
            }
        }
        QVERIFY2(red > 20, qPrintable(QString("%1 red pixels").arg(red)));
        QCOMPARE(redOutside, 0);
        QFont bold = w.Font();
        bold.setBold(true);
        QCOMPARE(QFontMetricsF(bold).horizontalAdvance("W"), metrics.horizontalAdvance("W"));

        w.session.frame().findChild<QAction*>("selectAll")->trigger();
        QCOMPARE(w.Copied(), QString("plain RED bold after"));
    }

    // The view's context menu: the Edit and View commands it needs, and
    // Find..., which the view passes on.
    void contextMenuHoldsTheViewCommands() {
        Window w(8);
        QStringList texts;
        for (QAction* action : w.view().actions()) {
            texts << (action->isSeparator() ? QString("-") : action->text());
        }
        QCOMPARE(texts, QStringList({"Copy", "Copy All", "Select All", "Find...", "-", "Clear",
                                     "Follow New Data"}));
        QCOMPARE(w.view().contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction* follow = w.view().actions().last();
        QCOMPARE(follow, w.session.frame().findChild<QAction*>("followNewData"));
        int finds = 0;
        QObject::connect(&w.view(), &CZarnelView::findRequested, [&] { ++finds; });
        w.view().actions()[3]->trigger();
        QCOMPARE(finds, 1);
    }
};

QTEST_MAIN(ViewSelectTest)
#include "view_select_test.moc"
