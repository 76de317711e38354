// A view that does not follow new data holds still while lines arrive, the
// paused pane counts them, End gives them back; and under a flood every
// frame shows lines. On Qt's offscreen platform, in the face
// support/testfont.h names.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>

#include "display/logfontqt.h"
#include "support/appsession.h"
#include "support/testfont.h"
#include "support/viewpixels.h"
#include "ui/viewpanes.h"

using namespace zarnel;

namespace {

// The program with its port missing: the test feeds the formatter itself,
// as the worker would, in TEXT with CR ending each line.
class Session : public testing::AppSession {
  public:
    Session() : AppSession(false) {}
    void StartText(std::int32_t rows) {
        StartShownText(0, rows);
    }
    // Lines "line N" for N in [from, from + count), a block at a time as
    // the worker gives them, and the window's repaints in between.
    void Arrive(int from, int count) {
        for (int i = from; i < from + count; ++i) {
            const std::string line = "line " + std::to_string(i) + "\r";
            view().formatter().AddBlock(reinterpret_cast<const std::uint8_t*>(line.data()),
                                        line.size(), 0);
            if (i % 10 == 0) {
                QTest::qWait(5);
            }
        }
        QTest::qWait(100);  // the last frame, spaced out, is delivered
    }
    QScrollBar& vertical() { return *view().verticalScrollBar(); }
    QString Paused() { return frame().findChild<QLabel*>("pausedPane")->text(); }
    std::string FirstLine() {
        auto lock = view().formatter().LockLines();
        return view().formatter().Lines()[0];
    }
    std::size_t LineCount() {
        auto lock = view().formatter().LockLines();
        return view().formatter().Lines().size();
    }
    // The view's pixels as the window shows them: what its repaints and
    // scrolls left there.
    QImage Shown() { return testing::ShownPixels(frame(), *view().viewport()); }
    QImage FullPaint() { return testing::FullPaintPixels(*view().viewport()); }
};

// How the reader stops the view from following.
enum class Pause { ScrollUp, Drag, FindMatch, FollowOff };

// Whether rows [top, bottom) of image hold anything but back.
bool HasInk(const QImage& image, QRgb back, int top, int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != back) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(Pause)

class ViewPauseTest : public QObject {
    Q_OBJECT

  private slots:
    void pausedTextCountsInThousands_data() {
        QTest::addColumn<quint64>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("none yet") << quint64{0} << QString("Paused");
        QTest::newRow("one") << quint64{1} << QString("Paused: 1 new line");
        QTest::newRow("below a thousand") << quint64{999} << QString("Paused: 999 new lines");
        QTest::newRow("a thousand") << quint64{1000} << QString("Paused: 1,000 new lines");
        QTest::newRow("millions") << quint64{12345678} << QString("Paused: 12,345,678 new lines");
    }
    void pausedTextCountsInThousands() {
        QFETCH(quint64, lines);
        QFETCH(QString, text);
        QCOMPARE(ViewPanes::PausedText(lines), text);
    }

    // The kept rows are full; 300 lines arrive while the reader looks at
    // the middle of them. Not a pixel moves, the lines that were kept stay
    // reachable, and End gives back all but `rows` and follows again.
    void aPausedViewHoldsStillWhileLinesArrive_data() {
        QTest::addColumn<Pause>("pause");
        QTest::newRow("scrolled up") << Pause::ScrollUp;
        QTest::newRow("dragging a selection") << Pause::Drag;
        QTest::newRow("a find match shown") << Pause::FindMatch;
        QTest::newRow("Follow New Data off") << Pause::FollowOff;
    }
    void aPausedViewHoldsStillWhileLinesArrive() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        QFETCH(Pause, pause);
        Session s;
        s.StartText(60);
        CZarnelView& view = s.view();
        s.Arrive(0, 100);
        QVERIFY(view.Following());
        // The last frame gives back what it held for its paint.
        QVERIFY(QTest::qWaitFor([&] { return s.LineCount() <= 60; }, 5000));
        QCOMPARE(s.vertical().value(), s.vertical().maximum());
        const std::size_t rows = s.LineCount();

        QWidget* viewport = view.viewport();
        switch (pause) {
            case Pause::ScrollUp:
                s.vertical().setValue(s.vertical().maximum() / 2);
                break;
            case Pause::Drag:
                QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(20, 100));
                break;
            case Pause::FindMatch: {
                auto lock = view.formatter().LockLines();
                const std::uint64_t middle = view.formatter().Lines().FirstSerial() + 30;
                lock.unlock();
                view.ShowMatch(FindMatch{{middle, 0}, {middle, 4}});
                break;
            }
            case Pause::FollowOff:
                view.SetFollowNewData(false);
                break;
        }
        QTest::qWait(100);
        const QImage before = s.Shown();
        const std::string firstKept = s.FirstLine();
        QCOMPARE(s.FullPaint(), before);

        s.Arrive(100, 300);
        QCOMPARE(s.Shown(), before);
        QCOMPARE(s.FullPaint(), before);
        QCOMPARE(s.FirstLine(), firstKept);
        QCOMPARE(s.LineCount(), rows + 300);
        if (pause == Pause::Drag) {
            QVERIFY(s.Paused().isEmpty());  // still at the end, only held
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(20, 100));
        } else {
            // The pane is brought up to date four times a second.
            QTRY_COMPARE(s.Paused(), QString("Paused: 300 new lines"));
            QTest::keyClick(&view, Qt::Key_End);
        }
        QVERIFY(QTest::qWaitFor([&] { return s.LineCount() <= 60; }, 5000));
        QVERIFY(view.Following());
        QVERIFY(s.Paused().isEmpty());
        QCOMPARE(s.vertical().value(), s.vertical().maximum());
        QCOMPARE(s.FirstLine(), "line " + std::to_string(400 - rows));
        s.Arrive(400, 10);
        QCOMPARE(s.vertical().value(), s.vertical().maximum());
        QVERIFY(s.LineCount() <= 60);
    }

    // Lines arrive from another thread as fast as the formatter takes them,
    // replacing every kept row between two frames many times over. Each
    // frame, as shown and as painted whole, has text in its rows.
    void everyFrameOfAFloodShowsLines() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        Session s;
        s.StartText(200);
        CZarnelView& view = s.view();
        std::string block;
        for (int i = 0; block.size() < 4096; ++i) {
            block += "flood line " + std::to_string(i) + "\r";
        }
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                view.formatter().AddBlock(reinterpret_cast<const std::uint8_t*>(block.data()),
                                          block.size(), 0);
            }
        });
        const QRgb back = ColorFromColorRef(s.app().settings.backColor).rgb();
        const int step = QFontMetrics(FontFromLogFont(s.app().settings.font)).height();
        // The first frame with lines, however long a loaded machine takes.
        QVERIFY(QTest::qWaitFor([&] { return HasInk(s.Shown(), back, 2 * step, 500); }, 5000));
        int blank = 0;
        constexpr int kFrames = 20;
        for (int frame = 0; frame < kFrames; ++frame) {
            QTest::qWait(40);
            const QImage shown = s.Shown();
            const QImage painted = s.FullPaint();
            // Below the status band: the rows.
            blank += HasInk(shown, back, 2 * step, shown.height()) ? 0 : 1;
            blank += HasInk(painted, back, 2 * step, painted.height()) ? 0 : 1;
        }
        stop = true;
        worker.join();
        QCOMPARE(blank, 0);
    }
};

QTEST_MAIN(ViewPauseTest)
#include "view_pause_test.moc"
