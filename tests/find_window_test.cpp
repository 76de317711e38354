// Find in the window on Qt's offscreen platform: Ctrl+F, the count, F3 and
// Shift+F3, the marks in the view, and the count while data streams in.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "display/linefinder.h"
#include "support/appsession.h"
#include "ui/findbar.h"

using namespace zarnel;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool WaitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

// Pixels of one colour in what the view shows.
int PixelsOf(testing::AppSession& s, QColor color) {
    const QImage image = s.view().viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y) == color ? 1 : 0;
        }
    }
    return count;
}

// What a finder of its own counts in the window's lines now.
std::size_t FreshCount(testing::AppSession& s, const LineFinder& like) {
    LineFinder fresh(s.view().formatter());
    fresh.SetPattern(like.pattern());
    return fresh.CountAll();
}

// The program in HEX with its find bar open, searching for hex bytes;
// null when the program did not start.
CFindBar* OpenHexFind(testing::AppSession& s) {
    s.app().settings.formatIndex = kFormatHex;
    if (!s.Start()) {
        return nullptr;
    }
    CFindBar* bar = s.frame().findBar();
    bar->Open();
    bar->findChild<QComboBox*>("findKind")->setCurrentIndex(1);
    return bar;
}

}  // namespace

class FindWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void findBarCountsStepsAndFollowsTheStream() {
        testing::AppSession s;
        s.app().settings.formatIndex = kFormatHex;
        s.app().settings.columns = 4;
        s.app().settings.rows = 6;
        s.StartWithPortOpen();
        CFindBar* bar = s.frame().findBar();
        QVERIFY(bar != nullptr);
        QVERIFY(bar->isHidden());

        // " 41 42 43 0D" / " 0A 0D 0A 44" / " 0D 0A": one CR LF spans a line end.
        s.pty.Send(Bytes{0x41, 0x42, 0x43, 0x0D, 0x0A, 0x0D, 0x0A, 0x44, 0x0D, 0x0A});
        QVERIFY(WaitUntil([&] { return s.app().bytesRead.load() == 10; }));
        QVERIFY(WaitUntil([&] {
            auto lock = s.view().formatter().LockLines();
            const LineBuffer& lines = s.view().formatter().Lines();
            return lines.size() == 3 && lines[2] == " 0D 0A";
        }));

        QApplication::setActiveWindow(&s.frame());
        QVERIFY(QTest::qWaitForWindowActive(&s.frame()));
        QTest::keyClick(&s.view(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        auto* pattern = bar->findChild<QLineEdit*>("findPattern");
        QVERIFY(pattern->hasFocus());
        bar->findChild<QComboBox*>("findKind")->setCurrentIndex(1);  // Hex
        QTest::keyClicks(pattern, "0d0a");
        QCOMPARE(bar->StateText(), QString("1 of 3"));
        QCOMPARE(bar->current()->begin, (FindPos{0, 9}));

        QTest::keyClick(pattern, Qt::Key_F3);
        QCOMPARE(bar->StateText(), QString("2 of 3"));
        QTest::keyClick(pattern, Qt::Key_Return);
        QCOMPARE(bar->StateText(), QString("3 of 3"));
        QTest::keyClick(pattern, Qt::Key_F3);
        QCOMPARE(bar->StateText(), QString("1 of 3"));
        QTest::keyClick(pattern, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(bar->StateText(), QString("3 of 3"));
        QTest::keyClick(pattern, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(bar->StateText(), QString("2 of 3"));

        // The current match and the other two are marked, each in its colour.
        QVERIFY(PixelsOf(s, QColor(255, 150, 50)) > 0);
        QVERIFY(PixelsOf(s, QColor(255, 230, 100)) > 0);

        // A fourth match arrives: the count follows without a key.
        s.pty.Send(Bytes{0x0D, 0x0A});
        QVERIFY(WaitUntil([&] { return bar->StateText() == "2 of 4"; }));

        // More lines than are kept arrive while the current match is shown:
        // the view holds its lines still, so they all stay, the new ones
        // too, and the count takes in every match among them.
        for (int i = 0; i < 20; ++i) {
            s.pty.Send(Bytes{0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x0A});
        }
        QVERIFY(WaitUntil([&] { return s.app().bytesRead.load() == 132; }));
        LineFinder like(s.view().formatter());
        like.SetPattern(*MakePattern(FindRequest{"0D 0A", FindKind::Hex, false},
                                     FindLayout{kFormatHex, 0, false, TextEncoding::Latin1})
                             .pattern);
        // The worker counts a block before the lines get it: the fresh count
        // is taken again until the bar agrees with it.
        std::size_t expected = 0;
        QVERIFY(WaitUntil([&] {
            expected = FreshCount(s, like);
            return bar->StateText() == QString("%1 matches").arg(expected) ||
                   bar->StateText().endsWith(QString(" of %1").arg(expected));
        }));
        QVERIFY(expected > 4);
        QTest::keyClick(pattern, Qt::Key_F3);
        QCOMPARE(bar->StateText(), QString("3 of %1").arg(expected));

        // Following again, the view keeps `rows` lines: the oldest go, and
        // their matches with them.
        QTest::keyClick(&s.view(), Qt::Key_End);
        std::size_t kept = 0;
        QVERIFY(WaitUntil([&] {
            kept = FreshCount(s, like);
            return bar->StateText() == QString("%1 matches").arg(kept) ||
                   bar->StateText().endsWith(QString(" of %1").arg(kept));
        }));
        QVERIFY(kept < expected);

        QTest::keyClick(pattern, Qt::Key_Escape);
        QVERIFY(bar->isHidden());
        QCOMPARE(PixelsOf(s, QColor(255, 150, 50)), 0);
    }

    void badHexPatternSaysWhy() {
        testing::AppSession s;
        CFindBar* bar = OpenHexFind(s);
        QVERIFY(bar != nullptr);
        QTest::keyClicks(bar->findChild<QLineEdit*>("findPattern"), "0D 0Q");
        QCOMPARE(bar->StateText(), QString("\"Q\" is not a hex digit"));
        bar->findChild<QComboBox*>("findKind")->setCurrentIndex(0);  // as text: just absent
        QCOMPARE(bar->StateText(), QString("No matches"));
    }

    // A pasted pattern longer than the field's usual hold is refused whole,
    // never searched for cut; one at the bound is searched for.
    void aLongPastedPatternIsRefusedNotCut_data() {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the bound") << 4096 / 3 << false;
        QTest::newRow("past the bound") << 4096 / 3 + 1 << true;
        QTest::newRow("past the field's usual hold") << 40000 / 3 << true;
    }
    void aLongPastedPatternIsRefusedNotCut() {
        QFETCH(int, pairs);
        QFETCH(bool, refused);
        testing::AppSession s;
        CFindBar* bar = OpenHexFind(s);
        QVERIFY(bar != nullptr);
        QString text;
        for (int i = 0; i < pairs; ++i) {
            text += "0D ";
        }
        auto* field = bar->findChild<QLineEdit*>("findPattern");
        field->setText(text);
        QCOMPARE(field->text().size(), text.size());
        QCOMPARE(bar->StateText(), refused ? QString("The pattern is longer than 4,096 characters")
                                           : QString("No matches"));
    }
};

QTEST_MAIN(FindWindowTest)
#include "find_window_test.moc"
