// The view's rows in a named font (support/testfont.h): the stored height
// read as a cell or as a character height, rows whose text never runs into
// each other or into the status line, and the newest line whole while the
// view follows new data.
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <climits>
#include <string>
#include <vector>

#include "display/logfontqt.h"
#include "support/appsession.h"
#include "support/testfont.h"

using namespace zarnel;

namespace {

// Rows of an image holding anything but the background, as runs of
// consecutive rows: one per line of text, as long as lines do not touch.
struct Band {
    int top = 0;
    int bottom = 0;  // the last row with ink
    int right = 0;   // the rightmost column with ink
    int height() const { return bottom - top + 1; }
};

std::vector<Band> InkBands(const QImage& image, QRgb back) {
    std::vector<Band> bands;
    bool open = false;
    for (int y = 0; y < image.height(); ++y) {
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != back) {
                right = x;
            }
        }
        if (right < 0) {
            open = false;
            continue;
        }
        if (!open) {
            bands.push_back({y, y, right});
            open = true;
        }
        bands.back().bottom = y;
        bands.back().right = std::max(bands.back().right, right);
    }
    return bands;
}

QString Describe(const std::vector<Band>& bands) {
    QStringList parts;
    for (const Band& band : bands) {
        parts << QString("%1-%2").arg(band.top).arg(band.bottom);
    }
    return parts.join(' ');
}

// The rows (relative to a line's top) that the printable Latin-1
// characters ink when drawn as the view draws lines: laid out in runs,
// baseline at the given row below the top.
Band Latin1Ink(const QFont& font, int baseline) {
    const QFontMetrics metrics(font);
    QString all;
    for (char16_t c = 0x21; c <= 0xFF; ++c) {
        if (c < 0x7F || (c > 0xA0 && c != 0xAD)) {
            all += QChar(c);
        }
    }
    constexpr int kRun = 32;
    const int height = 4 * metrics.height();
    QImage image(metrics.horizontalAdvance(all.left(kRun)) + 4 * metrics.maxWidth(), height,
                 QImage::Format_RGB32);
    Band ink{INT_MAX, INT_MIN, 0};
    for (qsizetype from = 0; from < all.size(); from += kRun) {
        image.fill(Qt::white);
        const int top = height / 3;
        {
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(2 * metrics.maxWidth(), top + baseline), all.mid(from, kRun));
        }
        for (const Band& band : InkBands(image, qRgb(255, 255, 255))) {
            ink.top = std::min(ink.top, band.top - top);
            ink.bottom = std::max(ink.bottom, band.bottom - top);
        }
    }
    return ink;
}

// Descenders, an underscore and capitals: the full height of a line.
const std::string kLine = "ERR_TIMEOUT gjpqy_";

}  // namespace

class ViewRowsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { qInfo() << "drawing with" << testing::TestFontFace(); }

    // A positive height is the cell: the largest font whose ascent plus
    // descent, and whose ink, fit in it, one cell per line. A negative one
    // is the character height: the font's pixel size, lines at least its
    // ascent plus descent apart and its ink inside. Damaged heights are
    // held to 6..200 pixels.
    void storedHeightMapsToTheFontItMeans_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("cell");    // 0: a character height
        QTest::addColumn<int>("pixels");  // 0: a cell
        for (const int height : {6, 13, 20, 31, 37, 200}) {
            QTest::addRow("cell %d", height) << height << height << 0;
            QTest::addRow("character height %d", height) << -height << 0 << height;
        }
        QTest::newRow("huge cell") << 5000 << 200 << 0;
        QTest::newRow("tiny cell") << 3 << 6 << 0;
        QTest::newRow("most negative") << int{INT32_MIN} << 0 << 200;
        QTest::newRow("zero") << 0 << 0 << 6;
    }
    void storedHeightMapsToTheFontItMeans() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(int, stored);
        QFETCH(int, cell);
        QFETCH(int, pixels);
        LogFont logFont;
        testing::UseTestFont(logFont);
        logFont.setLfHeight(stored);
        const QFont font = FontFromLogFont(logFont);
        QCOMPARE(QFontInfo(font).family(), testing::TestFontFace());
        const QFontMetrics metrics(font);
        const TextRows rows = MeasureTextRows(font);
        const int step = LineStepFor(logFont, rows);
        QVERIFY(rows.baseline >= metrics.ascent());
        QVERIFY(rows.height >= metrics.ascent() + metrics.descent());
        // Every printable Latin-1 character, drawn as lines are drawn with
        // the line's top at 0, inks no row outside the step.
        const Band ink = Latin1Ink(font, rows.baseline);
        QVERIFY2(ink.top >= 0 && ink.bottom < step,
                 qPrintable(QString("pixel size %1: ink %2..%3, step %4")
                                .arg(font.pixelSize())
                                .arg(ink.top)
                                .arg(ink.bottom)
                                .arg(step)));
        if (cell > 0) {
            QCOMPARE(step, cell);
            QFont larger = font;
            larger.setPixelSize(font.pixelSize() + 1);
            const QFontMetrics largerMetrics(larger);
            QVERIFY2(largerMetrics.ascent() + largerMetrics.descent() > cell ||
                         MeasureTextRows(larger).height > cell,
                     qPrintable(QString("pixel size %1 fits a cell of %2 too")
                                    .arg(larger.pixelSize())
                                    .arg(cell)));
        } else {
            QCOMPARE(font.pixelSize(), pixels);
            QCOMPARE(step, std::max(pixels, rows.height));
        }
        // The font dialog opens on this font; kept as it is, it is stored
        // as its character height and comes back the same size.
        if (font.pixelSize() >= LogFont::kMinDrawnHeight) {
            LogFont chosen;
            StoreFontInLogFont(font, chosen);
            QCOMPARE(chosen.lfHeight(), -font.pixelSize());
            QCOMPARE(FontFromLogFont(chosen).pixelSize(), font.pixelSize());
        }
    }

    // The program reads lines from its port and shows them with the
    // stored height. No line's text touches another's or the status
    // line's, and once the view follows new data the newest line shows
    // whole: every ink row of its descenders and underscores.
    void linesShowWholeAndApart_data() {
        QTest::addColumn<int>("stored");
        QTest::newRow("cell 20 (the default)") << 20;
        QTest::newRow("character height 20") << -20;
        QTest::newRow("cell 13") << 13;
        QTest::newRow("character height 31") << -31;
    }
    void linesShowWholeAndApart() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(int, stored);
        testing::AppSession s;
        s.StartWithPortOpen();
        MonitorSettings& settings = s.app().settings;
        settings.formatIndex = 0;  // TEXT, a line per carriage return
        settings.unitLengthIndex = 0;
        settings.columns = 0;
        settings.rows = 1000;
        testing::UseTestFont(settings.font);
        settings.font.setLfHeight(stored);
        s.frame().resize(800, 500);
        s.frame().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.frame()));
        CZarnelView& view = s.view();
        const QRgb back = ColorFromColorRef(settings.backColor).rgb();

        // One line drawn alone, its top at 0: which rows its ink takes.
        const QFont font = FontFromLogFont(settings.font);
        QImage alone(view.viewport()->width(), 3 * QFontMetrics(font).height(),
                     QImage::Format_RGB32);
        alone.fill(back);
        {
            QPainter painter(&alone);
            painter.setFont(font);
            painter.setPen(ColorFromColorRef(settings.textColor));
            painter.drawText(QPointF(10, MeasureTextRows(font).baseline),
                             QString::fromStdString(kLine));
        }
        const std::vector<Band> reference = InkBands(alone, back);
        QCOMPARE(reference.size(), std::size_t{1});
        const Band line = reference[0];

        std::size_t sent = 0;
        const auto send = [&](int count, const std::string& last) {
            std::string text = sent > 0 ? "\r" : "";  // ends the newest line
            for (int i = 0; i < count; ++i) {
                text += kLine + "\r";
            }
            text += last;
            s.pty.Send(std::vector<std::uint8_t>(text.begin(), text.end()));
            sent += static_cast<std::size_t>(count) + 1;
            const bool shown = QTest::qWaitFor(
                [&] {
                    auto lock = view.formatter().LockLines();
                    const LineBuffer& lines = view.formatter().Lines();
                    return lines.size() == sent && lines[sent - 1] == last;
                },
                5000);
            view.UpdateGeometry();
            return shown;
        };
        const auto grab = [&] {
            return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };

        // The status line above three lines, nothing scrolled.
        QVERIFY(send(2, kLine));
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        std::vector<Band> bands = InkBands(grab(), back);
        QVERIFY2(bands.size() == 4, qPrintable(Describe(bands)));
        for (std::size_t i = 1; i < bands.size(); ++i) {
            QVERIFY2(
                bands[i].height() == line.height(),
                qPrintable(
                    QString("line %1 of %2: %3").arg(i).arg(line.height()).arg(Describe(bands))));
        }
        const int firstTop = bands[1].top - line.top;
        QVERIFY2(bands[0].bottom < firstTop,
                 qPrintable(QString("status line ink to %1, first line from %2")
                                .arg(bands[0].bottom)
                                .arg(firstTop)));

        // Enough lines to scroll; the newest is longer than the others.
        const std::string newest = kLine + " " + kLine;
        QVERIFY(send(40, newest));
        QScrollBar& vertical = *view.verticalScrollBar();
        QVERIFY(vertical.maximum() > 0);
        QCOMPARE(vertical.value(), vertical.maximum());
        const QImage following = grab();
        bands = InkBands(following, back);
        QVERIFY2(bands.size() >= 3, qPrintable(Describe(bands)));
        // The topmost band may be cut by the window's edge; every other is
        // one line's whole text, apart from the next.
        for (std::size_t i = 1; i < bands.size(); ++i) {
            QVERIFY2(bands[i].height() == line.height(),
                     qPrintable(QString("band %1 of %2 in %3 rows, one line %4 rows: %5")
                                    .arg(i)
                                    .arg(bands.size())
                                    .arg(following.height())
                                    .arg(line.height())
                                    .arg(Describe(bands))));
        }
        QVERIFY2(bands.back().right > bands[bands.size() - 2].right,
                 "the lowest line shown is not the newest");
    }
};

QTEST_MAIN(ViewRowsTest)
#include "view_rows_test.moc"
