// The view's cost and text on Qt's offscreen platform: a line of
// megabytes, horizontal scrolling, following new data, the two text
// encodings, Zarnel.ini, and the Send text in the 8-bit set. Pixels are
// compared in the face support/testfont.h names.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/highlighter.h"
#include "display/logfontqt.h"
#include "send/senddialog.h"
#include "support/appsession.h"
#include "support/testfont.h"
#include "support/viewpixels.h"
#include "ui/inisettings.h"

using namespace zarnel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The program with its port missing: the test feeds the formatter itself,
// as the worker would.
class Session : public testing::AppSession {
  public:
    explicit Session(bool portPresent = false) : AppSession(portPresent) {}
    void StartText(std::int32_t columns, std::int32_t rows) {
        StartShownText(columns, rows);
    }
    void Feed(std::string_view bytes) {
        for (const char c : bytes) {
            view().formatter().AddByte(static_cast<std::uint8_t>(c));
        }
        view().UpdateGeometry();
    }
    QAction* ViewItem(const char* name) { return frame().findChild<QAction*>(name); }
    QString CopyAll() {
        view().OnCopyAll();
        return QApplication::clipboard()->text();
    }
    QScrollBar& vertical() { return *view().verticalScrollBar(); }
    // The view's pixels as the window shows them (what its repaints left
    // there), and as one full paint of the view draws them now.
    QImage Shown() { return testing::ShownPixels(frame(), *view().viewport()); }
    QImage FullPaint() { return testing::FullPaintPixels(*view().viewport()); }
};

std::string Lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        text += "line " + std::to_string(i) + "\r";
    }
    return text;
}

}  // namespace

class ViewCostTest : public QObject {
    Q_OBJECT

  private slots:
    // A TEXT line without a column count and LF-only data never ends. With
    // 4 MiB on it, a repaint copies a few kilobytes with linesLock held
    // (the visible part and what arrived since the last one), never the
    // whole line. How long that takes is bench/long_line_bench's to show.
    void aGrowingLineKeepsTheLockShort() {
        Session s;
        s.StartText(0, 100);
        std::string chunk;
        while (chunk.size() < 64 * 1024) {
            chunk += "sensor=42\n";
        }
        for (int round = 0; round < 64; ++round) {
            s.Feed(chunk);
            QScrollBar* h = s.view().horizontalScrollBar();
            h->setValue(round % 2 == 0 ? h->maximum() : h->maximum() / 2);
            s.view().viewport()->repaint();
        }
        QVERIFY(s.view().lockUse().longestCopy <= 64 * 1024 + 1024);

        s.view().ResetLockUse();
        s.view().viewport()->repaint();
        QVERIFY(s.view().lockUse().longestCopy < 4096);
        // The line is whole for Copy All; LF is dropped in TEXT.
        QCOMPARE(s.CopyAll().size(), qsizetype{64} * 9 * 6554 + 2);
    }

    // Wherever the view is scrolled to, the pixels of a long line are those
    // of the whole line drawn at that offset: digits, and every printable
    // Latin-1 character (text layout gives control characters widths of its
    // own, tabs to the next stop, and the soft hyphen none inside a line).
    void horizontalScrollingShowsTheRightCharacters_data() {
        QTest::addColumn<QByteArray>("line");
        std::string digits;
        for (int i = 0; digits.size() < 6000; ++i) {
            digits += std::to_string(i) + ",";
        }
        QTest::newRow("digits") << QByteArray::fromStdString(digits);
        QByteArray every;
        while (every.size() < 6000) {
            for (int b = 0; b < 256; ++b) {
                if (((b >= 0x20 && b < 0x7F) || b >= 0xA0) && b != 0xAD) {
                    every += static_cast<char>(b);
                }
            }
        }
        QTest::newRow("printable Latin-1") << every;
    }
    void horizontalScrollingShowsTheRightCharacters() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(QByteArray, line);
        Session s;
        s.StartText(0, 10);
        s.Feed(line.toStdString());
        CZarnelView& view = s.view();
        const QFont font = FontFromLogFont(s.app().settings.font);
        const TextRows rows = MeasureTextRows(font);
        const int step = LineStepFor(s.app().settings.font, rows);
        for (const int dx : {0, 777, 4321, 20000, view.horizontalScrollBar()->maximum()}) {
            view.horizontalScrollBar()->setValue(dx);
            const QImage shown = view.viewport()->grab().toImage();
            QImage expected(shown.size(), shown.format());
            expected.fill(ColorFromColorRef(s.app().settings.backColor));
            {
                QPainter painter(&expected);
                painter.setFont(font);
                painter.setPen(ColorFromColorRef(s.app().settings.textColor));
                painter.drawText(
                    QPointF(10 - view.horizontalScrollBar()->value(), step + rows.baseline),
                    QString::fromLatin1(line));
            }
            int differing = 0;
            for (int y = step; y < 2 * step; ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    differing += shown.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
                }
            }
            QVERIFY2(differing < shown.width() * step / 200,
                     qPrintable(QString("offset %1: %2 pixels differ").arg(dx).arg(differing)));
        }
    }

    // Both test faces are monospaced, though only one says so in its pitch
    // flag: the view measures and draws their Latin-1 lines a byte at a
    // time instead of laying every repainted line out as text.
    void monospacedFacesAreDrawnAByteAtATime() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Session s;
        s.StartText(16, 10);
        s.Feed("a line\r\n");
        s.view().viewport()->repaint();
        QVERIFY(s.view().DrawsBytes());
        // UTF-8 sequences are not one character a byte.
        s.app().extra.textEncoding = TextEncoding::Utf8;
        s.view().OnTextEncodingChanged();
        s.view().viewport()->repaint();
        QVERIFY(!s.view().DrawsBytes());
    }

    void followsNewDataUntilTheUserScrollsUp() {
        Session s;
        s.StartText(0, 1000);
        QAction* follow = s.ViewItem("followNewData");
        QVERIFY(follow != nullptr);
        QVERIFY(follow->isChecked());

        s.Feed(Lines(0, 100));
        QVERIFY(s.vertical().maximum() > 0);
        QCOMPARE(s.vertical().value(), s.vertical().maximum());

        s.vertical().setValue(0);  // as the user drags the bar up
        s.Feed(Lines(100, 10));
        QCOMPARE(s.vertical().value(), 0);

        QTest::keyClick(&s.view(), Qt::Key_End);
        s.Feed(Lines(110, 10));
        QCOMPARE(s.vertical().value(), s.vertical().maximum());

        // The bar dragged back to the bottom resumes the following too.
        s.vertical().setValue(10);
        s.vertical().setValue(s.vertical().maximum());
        s.Feed(Lines(120, 10));
        QCOMPARE(s.vertical().value(), s.vertical().maximum());

        follow->trigger();
        const int before = s.vertical().value();
        s.Feed(Lines(130, 10));
        QCOMPARE(s.vertical().value(), before);
        QVERIFY(s.vertical().maximum() > before);

        s.shell->ExitInstance();
        const QSettings ini(QString::fromStdString(s.start.File("Zarnel.ini")),
                            QSettings::IniFormat);
        QCOMPARE(ini.value("View/FollowNewData").toBool(), false);
    }

    // What the window shows after many small repaints (pixels moved up for
    // dropped lines or a follow scroll, only new lines painted) is what one
    // full repaint draws; also with a highlight rule that fills the rows of
    // its lines across the window, beyond the widest text.
    void incrementalRepaintsMatchAFullRepaint_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("wholeLineRule");
        QTest::newRow("rows full, lines dropped") << 8 << false;
        QTest::newRow("following, scrolling") << 1000 << false;
        QTest::newRow("rows full, a whole-line rule") << 8 << true;
        QTest::newRow("following, a whole-line rule") << 1000 << true;
    }
    void incrementalRepaintsMatchAFullRepaint() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(int, rows);
        QFETCH(bool, wholeLineRule);
        Session s;
        s.StartText(0, rows);
        if (wholeLineRule) {
            HighlightRule rule;
            rule.pattern = "7";
            rule.background = 0x703000;
            rule.wholeLine = true;
            s.view().SetHighlighter(
                std::make_shared<Highlighter>(std::vector<HighlightRule>{rule}));
        }
        for (int round = 0; round < 40; ++round) {
            for (const char c : Lines(round * 3, 3) + "part") {
                s.view().formatter().AddByte(static_cast<std::uint8_t>(c));
            }
            QTest::qWait(round % 3 == 0 ? 5 : 40);
        }
        QVERIFY(QTest::qWaitFor([&] { return s.Shown() == s.FullPaint(); }, 5000));
        const QImage shown = s.Shown();
        const QImage fresh = s.FullPaint();
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY(shown == fresh);
    }

    // A delivery paints only the characters of the status line that
    // changed. Whether the counters keep their digit count, gain a digit,
    // or the view is scrolled sideways, the window then shows what one full
    // paint draws.
    void statusLineShowsTheCountersAsAFullPaintWould_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("scrolledRight");  // pixels, once the line is long
        QTest::newRow("short lines") << 8 << 0;
        QTest::newRow("one long line, scrolled sideways") << 0 << 30;
    }
    void statusLineShowsTheCountersAsAFullPaintWould() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(int, columns);
        QFETCH(int, scrolledRight);
        Session s(true);
        s.StartWithPortOpen();
        s.app().settings.formatIndex = 0;
        s.app().settings.columns = columns;
        s.app().settings.rows = 8;
        testing::UseTestFont(s.app().settings.font);
        s.frame().resize(800, 500);
        s.frame().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.frame()));
        // 9 -> 10, 99 -> 100 and 999 -> 1000 bytes read, and counts that
        // keep their width in between.
        const int chunks[] = {1, 1, 7, 1, 1, 3, 85, 1, 1, 200, 699, 1, 1, 5};
        std::uint64_t sent = 0;
        for (const int count : chunks) {
            s.pty.Send(std::vector<std::uint8_t>(static_cast<std::size_t>(count), 'a'));
            sent += static_cast<std::uint64_t>(count);
            QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == sent; }, 5000));
            if (scrolledRight > 0 && sent > 200) {
                s.view().horizontalScrollBar()->setValue(scrolledRight);
            }
            QTest::qWait(40);
        }
        // The worker counts the bytes before the view takes them. A full
        // paint takes the counters as they are, so it is made only once
        // the deliveries have brought the window's status line up to date;
        // made sooner, it would leave the last delivery nothing to change.
        QVERIFY(QTest::qWaitFor([&] { return s.view().StatusShown() == s.view().StatusLineText(); },
                                5000));
        QVERIFY(QTest::qWaitFor([&] { return s.Shown() == s.FullPaint(); }, 5000));
        const QImage shown = s.Shown();
        const QImage fresh = s.FullPaint();
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY(shown == fresh);
    }

    // The worker keeps adding lines between a repaint's delivery (which
    // scrolls the drawn pixels at once) and the paint that fills the rows
    // it uncovered; with rows full, it drops lines in that gap. Once the
    // next repaint has run, the window shows what one full paint draws. A
    // paint of the new rows only (the common case) also shows every row
    // whose line is still kept: no blank rows for a frame.
    void linesDroppedBeforeThePaintLeaveNoStaleRows_data() {
        QTest::addColumn<int>("beforeDelivery");  // lines added before the delivery
        QTest::addColumn<int>("beforePaint");     // lines added after it, before the paint
        QTest::addColumn<bool>("newRowsOnly");    // the delivery repaints only the new rows
        QTest::newRow("new rows, then a few shown lines dropped") << 3 << 2 << true;
        QTest::newRow("new rows, then every shown line dropped") << 3 << 9 << true;
        QTest::newRow("whole view, then a few shown lines dropped") << 12 << 2 << false;
    }
    void linesDroppedBeforeThePaintLeaveNoStaleRows() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(int, beforeDelivery);
        QFETCH(int, beforePaint);
        QFETCH(bool, newRowsOnly);
        constexpr int kRows = 8;
        Session s;
        s.StartText(0, kRows);
        CZarnelView& view = s.view();
        int next = 0;
        const auto add = [&](int count) {
            for (const char c : Lines(next, count)) {
                view.formatter().AddByte(static_cast<std::uint8_t>(c));
            }
            next += count;
        };
        add(kRows);
        QTest::qWait(200);  // shown, and no repaint spacing left running

        add(beforeDelivery);
        // The view takes the request and scrolls the drawn pixels, but does
        // not paint yet: that waits for the window's update request.
        QCoreApplication::sendPostedEvents(&view, 0);
        add(beforePaint);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);

        QStringList blank;
        if (newRowsOnly) {
            // The lines end with CR, so the view kept kRows - 1 of them when
            // it took the request; those not dropped since are drawn.
            const QImage painted = s.Shown();
            const QRgb back = ColorFromColorRef(s.app().settings.backColor).rgb();
            const LogFont& logFont = s.app().settings.font;
            const int step = LineStepFor(logFont, MeasureTextRows(FontFromLogFont(logFont)));
            for (int row = beforePaint; row < kRows - 1; ++row) {
                bool ink = false;
                for (int y = (row + 1) * step; y < (row + 2) * step && !ink; ++y) {
                    for (int x = 0; x < painted.width() && !ink; ++x) {
                        ink = painted.pixel(x, y) != back;
                    }
                }
                if (!ink) {
                    blank << QString::number(row);
                }
            }
        }

        const bool settled = QTest::qWaitFor([&] { return s.Shown() == s.FullPaint(); }, 5000);
        QVERIFY2(blank.isEmpty() && settled,
                 qPrintable(QString("blank rows after the paint: %1; after the next repaint %2")
                                .arg(blank.isEmpty() ? "none" : blank.join(' '),
                                     settled ? "as a full paint" : "unlike a full paint")));
    }

    void latin1GivesEveryByteBack() {
        Session s;
        s.StartText(256, 10);
        std::string bytes;
        for (int b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<char>(b));
        }
        s.Feed(bytes);
        s.view().viewport()->grab();
        const QString copied = s.CopyAll();
        QCOMPARE(copied.size(), qsizetype{258});
        for (int b = 0; b < 256; ++b) {
            QCOMPARE(copied[b].unicode(), static_cast<char16_t>(b));
        }
        QCOMPARE(copied.mid(256), QString("\r\n"));
    }

    // The character column is part of the lines: Copy All takes it, and
    // the View item is kept in Zarnel.ini.
    void characterColumnIsCopiedAndKept() {
        Session s;
        s.StartText(4, 10);
        s.app().settings.formatIndex = 1;  // HEX
        QAction* item = s.ViewItem("charColumn");
        QVERIFY(item != nullptr);
        QVERIFY(!item->isChecked());
        item->trigger();
        QVERIFY(s.app().extra.charColumn);
        s.Feed("AB\x01\xE9\x7F");
        QCOMPARE(s.CopyAll(), QString::fromUtf16(u" 41 42 01 E9  AB.\u00E9\r\n"
                                                 u" 7F           .\r\n"));
        s.shell->ExitInstance();
        const QSettings ini(QString::fromStdString(s.start.File("Zarnel.ini")),
                            QSettings::IniFormat);
        QVERIFY(ini.value("View/ShowCharactersBesideUnits").toBool());
    }

    void utf8JoinsSplitSequencesAndMarksInvalidBytes() {
        Session s;
        s.StartText(0, 10);
        QAction* utf8 = s.ViewItem("encoding-UTF-8");
        QVERIFY(utf8 != nullptr);
        QVERIFY(s.ViewItem("encoding-Latin-1")->isChecked());
        utf8->trigger();
        QCOMPARE(s.app().extra.textEncoding, TextEncoding::Utf8);

        s.Feed("A\xE2\x82");  // the euro sign, split between two reads
        s.view().viewport()->grab();
        s.Feed(
            "\xAC"
            "B\xFF\x80\xC3");
        s.view().viewport()->grab();
        QCOMPARE(s.CopyAll(), QString::fromUtf16(u"A\u20ACB\uFFFD\uFFFD\uFFFD\r\n"));

        s.shell->ExitInstance();
        const QSettings ini(QString::fromStdString(s.start.File("Zarnel.ini")),
                            QSettings::IniFormat);
        QCOMPARE(ini.value("View/TextEncoding").toString(), QString("UTF-8"));
    }

    void iniFileLoadsWhatWasSavedAndTheDefaultsOtherwise_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("missing") << QString() << true << false;
        QTest::newRow("saved") << "[View]\nFollowNewData=false\nTextEncoding=UTF-8\n"
                               << false << true;
        QTest::newRow("garbage") << "\x01\x02[[[=\n=\n" << true << false;
        QTest::newRow("unknown values") << "[View]\nTextEncoding=EBCDIC\n" << true << false;
        QTest::newRow("float style") << "[View]\nFloatStyle=Shortest\n" << true << false;
    }
    void iniFileLoadsWhatWasSavedAndTheDefaultsOtherwise() {
        QFETCH(QString, content);
        QFETCH(bool, follow);
        QFETCH(bool, utf8);
        testing::TempDir dir;
        const std::string path = dir.File("Zarnel.ini");
        if (!content.isNull()) {
            std::ofstream(path) << content.toStdString();
        }
        IniSettingsFile file(path);
        const ExtraSettings loaded = file.Load();
        QCOMPARE(loaded.followNewData, follow);
        QCOMPARE(loaded.textEncoding == TextEncoding::Utf8, utf8);

        QCOMPARE(loaded.floatShortest, content.contains("FloatStyle=Shortest"));
        ExtraSettings changed = loaded;
        changed.followNewData = !follow;
        changed.floatShortest = !loaded.floatShortest;
        QVERIFY(file.Save(changed));
        QCOMPARE(IniSettingsFile(path).Load(), changed);
        // Nothing is left beside the file.
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
            ++entries;
        }
        QCOMPARE(entries, 1);
    }

    // Never opened (it would block), never replaced.
    void aFifoInPlaceOfTheIniFileIsLeftAlone() {
        testing::TempDir dir;
        const std::string path = dir.File("Zarnel.ini");
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        IniSettingsFile file(path);
        QCOMPARE(file.Load(), ExtraSettings{});
        QVERIFY(!file.Save(ExtraSettings{}));
        QVERIFY(fs::is_fifo(path));
    }

    void aLinkToTheIniFileStaysALink() {
        testing::TempDir dir;
        const std::string real = dir.File("elsewhere.ini");
        std::ofstream(real) << "[View]\nFollowNewData=false\n";
        const std::string path = dir.File("Zarnel.ini");
        fs::create_symlink(real, path);
        IniSettingsFile file(path);
        ExtraSettings settings = file.Load();
        QCOMPARE(settings.followNewData, false);
        settings.textEncoding = TextEncoding::Utf8;
        QVERIFY(file.Save(settings));
        QVERIFY(fs::is_symlink(path));
        QCOMPARE(IniSettingsFile(real).Load(), settings);
    }

    // Bytes outside Latin-1 cannot be sent as one byte each: the text is
    // refused and nothing reaches the port; Latin-1 letters go as one byte.
    void sendRefusesCharactersOutsideLatin1() {
        Session s(true);
        s.StartWithPortOpen();
        s.shell->OnSend();
        testing::RecordingMessageBox messages;
        CSendDialog& dialog = *s.shell->sendDialog();
        dialog.SetMessageBox(&messages);
        auto* text = dialog.window()->findChild<QPlainTextEdit*>("inputText");
        auto* ok = dialog.window()->findChild<QPushButton*>("ok");

        text->setPlainText(QString::fromUtf16(u"ab\u20ACc"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(messages.messages.size(), std::size_t{1});
        QCOMPARE(messages.messages[0].text,
                 std::string("Character not in the 8-bit set: \xE2\x82\xAC"));
        QCOMPARE(messages.messages[0].caption, std::string("Send"));
        // Nothing was submitted, so nothing can reach the port.
        QVERIFY(s.app().sendQueue.Idle());
        QCOMPARE(s.app().bytesWritten.load(), std::uint64_t{0});

        text->setPlainText(QString::fromUtf16(u"\u00E9t\u00E9"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(s.pty.Receive(3, 5000ms), (std::vector<std::uint8_t>{0xE9, 't', 0xE9}));
        QCOMPARE(messages.messages.size(), std::size_t{1});
    }

    void tabLeavesTheSendTextAndCtrlTabTypesATab() {
        Session s(true);
        s.StartWithPortOpen();
        s.shell->OnSend();
        QDialog* window = s.shell->sendDialog()->window();
        auto* text = window->findChild<QPlainTextEdit*>("inputText");
        text->setPlainText("x");
        // The window's focus widget, which does not depend on which window
        // the platform made active.
        text->setFocus();
        QCOMPARE(window->focusWidget(), static_cast<QWidget*>(text));
        QTest::keyClick(text, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(text->toPlainText(), QString("\tx"));
        QCOMPARE(window->focusWidget(), static_cast<QWidget*>(text));
        QTest::keyClick(text, Qt::Key_Tab);
        QCOMPARE(window->focusWidget(), window->findChild<QWidget*>("formatList"));
        QCOMPARE(text->toPlainText(), QString("\tx"));
    }
};

QTEST_MAIN(ViewCostTest)
#include "view_cost_test.moc"
