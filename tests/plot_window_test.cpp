// The plot window on Qt's offscreen platform: it joins the bus of blocks
// only while open, plots the lines a pseudo-terminal sends, draws a step
// where it is, and exports what it holds.
#include <qcustomplot.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/appsession.h"
#include "ui/plottraces.h"
#include "ui/plotwindow.h"

using namespace zarnel;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool WaitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

Bytes Lines(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Whether a pixel is of the first series' blue, even half covered by an
// antialiased 1-pixel line; the grid, axes and text are grey or black.
bool NearSeriesColour(QColor pixel, QColor series) {
    return series.blue() > series.red() + 100 && pixel.blue() > pixel.red() + 30;
}

// A step of 0 to 10 in the middle: of samples 0 to last, the first half
// are 0, the rest 10.
void LooksLikeTheStep(QCustomPlot* chart, const QImage& image, int last) {
    QCOMPARE(image.size(), chart->size());
    const QColor colour = chart->graph(0)->pen().color();
    const QRect area = chart->axisRect()->rect();
    const int middle = static_cast<int>(chart->yAxis->coordToPixel(5));
    const int half = (last + 1) / 2;
    const int stepFrom = static_cast<int>(chart->xAxis->coordToPixel(half - 1)) - 2;
    const int stepTo = static_cast<int>(chart->xAxis->coordToPixel(half)) + 2;
    QVERIFY(stepFrom > area.left() + 20 && stepTo < area.right() - 20);
    // Left of the step the line runs low, right of it high; the legend
    // sits in the upper right, so only the lower half is looked at there.
    // Clear of the y axis' ticks, which are drawn over a line along 0.
    const int first = static_cast<int>(chart->xAxis->coordToPixel(0)) + 8;
    const int end = static_cast<int>(chart->xAxis->coordToPixel(last)) - 2;
    QVERIFY(first > area.left() && end < area.right());
    for (int x = first; x < end; ++x) {
        bool low = false;
        bool high = false;
        for (int y = area.top() + 1; y < area.bottom(); ++y) {
            if (NearSeriesColour(image.pixelColor(x, y), colour)) {
                (y > middle ? low : high) = true;
            }
        }
        if (x < stepFrom) {
            QVERIFY2(low && !high, qPrintable(QString("column %1").arg(x)));
        } else if (x > stepTo) {
            QVERIFY2(!low && (high || x > area.right() - 150),
                     qPrintable(QString("column %1").arg(x)));
        } else {
            QVERIFY2(low || high, qPrintable(QString("column %1 at the step").arg(x)));
        }
    }
}

// The program on its pseudo-terminal in TEXT with lines that end at CR,
// its plot open.
CPlotWindow* OpenPlotOnTextLines(testing::AppSession& s) {
    s.app().settings.columns = 0;
    s.StartWithPortOpen();
    s.frame().plotAction()->trigger();
    return s.frame().plotWindow();
}

}  // namespace

class PlotWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The axes' labels and the legend are drawn in a face named here.
        QApplication::setFont(QFont("DejaVu Sans", 9));
    }

    void joinsTheBusOnlyWhileOpen() {
        testing::AppSession s;
        s.StartWithPortOpen();
        QVERIFY(s.frame().plotAction() != nullptr);
        QVERIFY(s.frame().plotWindow() == nullptr);
        s.frame().plotAction()->trigger();
        CPlotWindow* plot = s.frame().plotWindow();
        QVERIFY(plot != nullptr && plot->isVisible());
        // Joined already: a second join is refused.
        QVERIFY(!s.app().blocks.Join(plot->feed()));
        plot->close();
        QVERIFY(s.app().blocks.Join(plot->feed()));
        s.app().blocks.Leave(plot->feed());
        s.frame().plotAction()->trigger();
        QCOMPARE(s.frame().plotWindow(), plot);
        QVERIFY(!s.app().blocks.Join(plot->feed()));
    }

    // Few samples are drawn as an antialiased line through every one; many
    // as a low and a high a pixel column, in runs of pixels written
    // straight into the image. Both show the step where it is.
    void aStepIsDrawnWhereItIs_data() {
        QTest::addColumn<int>("samples");
        QTest::newRow("every sample") << 100;
        QTest::newRow("decimated") << 200000;
    }
    void aStepIsDrawnWhereItIs() {
        QFETCH(int, samples);
        testing::AppSession s;
        s.app().settings.columns = 0;  // TEXT lines end at CR
        s.StartWithPortOpen();
        s.frame().plotAction()->trigger();
        CPlotWindow* plot = s.frame().plotWindow();
        QVERIFY(plot != nullptr);
        plot->findChild<QComboBox*>("plotAxis")->setCurrentIndex(1);  // sample number
        plot->findChild<QSpinBox*>("plotWindowLength")->setValue(samples);
        std::string text;
        for (int i = 0; i < samples; ++i) {
            text += i < samples / 2 ? "0\r\n" : "10\r\n";
        }
        s.pty.Send(Lines(text));
        QVERIFY(QTest::qWaitFor(
            [&] { return plot->store().SamplesTaken() == static_cast<std::uint64_t>(samples); },
            20000));
        QCOMPARE(plot->store().SeriesCount(), std::size_t{1});
        plot->Redraw();
        const bool dense = samples > 4 * plot->plot()->axisRect()->width();
        QCOMPARE(plot->traces()->PointCount(0) != 0, dense);
        QCOMPARE(plot->plot()->graph(0)->dataCount() != 0, !dense);

        QCustomPlot* chart = plot->plot();
        // The window paints the chart on its image, as does grabbing it and
        // the PNG export; a picture (or a printer) takes the runs through
        // the painter.
        // Off the image's corner, as the chart lies in its window.
        const QPoint corner(13, 7);
        QImage window(chart->size() + QSize(corner.x(), corner.y()),
                      QImage::Format_ARGB32_Premultiplied);
        window.fill(Qt::white);
        chart->render(&window, corner);
        QCOMPARE(plot->traces()->LastDrawWasDirect(), dense);
        const QImage direct = window.copy(QRect(corner, chart->size()));
        QPicture picture;
        {
            QPainter recorder(&picture);
            chart->render(&recorder);
        }
        QCOMPARE(plot->traces()->LastDrawWasDirect(), false);
        QImage painted(chart->size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        {
            QPainter player(&painted);
            picture.play(&player);
        }
        for (const QImage& image :
             {direct, chart->grab().toImage(), painted,
              chart->toPixmap(chart->width(), chart->height(), 1.0).toImage()}) {
            LooksLikeTheStep(chart, image, samples - 1);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Written into the image or through the painter, the trace has the
        // same pixels.
        const QColor colour = chart->graph(0)->pen().color();
        const QRect area = chart->axisRect()->rect();
        int differing = 0;
        int traced = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const bool a = direct.pixelColor(x, y) == colour;
                const bool b = painted.pixelColor(x, y) == colour;
                traced += a ? 1 : 0;
                differing += a != b ? 1 : 0;
            }
        }
        QVERIFY(traced > 0 || !dense);
        QCOMPARE(differing, 0);
        // The pointer's read-out finds the sample under it.
        const int middle = static_cast<int>(chart->yAxis->coordToPixel(5));
        const QPoint at(static_cast<int>(chart->xAxis->coordToPixel(samples * 0.7)), middle);
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        QVERIFY2(plot->PointerText().contains("1 = 10"), qPrintable(plot->PointerText()));
    }

    // Zooming or dragging the values (as the wheel does) turns autoscale
    // off and keeps the range the user made, which the boxes then show.
    void movingTheValuesShowsInTheBoxes() {
        testing::AppSession s;
        s.StartWithPortOpen();
        s.frame().plotAction()->trigger();
        CPlotWindow* plot = s.frame().plotWindow();
        auto* autoscale = plot->findChild<QCheckBox*>("plotAutoscale");
        auto* low = plot->findChild<QDoubleSpinBox*>("plotYMin");
        auto* high = plot->findChild<QDoubleSpinBox*>("plotYMax");
        QVERIFY(autoscale->isChecked());
        for (const QCPRange& range : {QCPRange(-3.5, 7.25), QCPRange(100, 250.5)}) {
            plot->plot()->yAxis->setRange(range);
            QVERIFY(!autoscale->isChecked());
            QCOMPARE(plot->plot()->yAxis->range().lower, range.lower);
            QCOMPARE(plot->plot()->yAxis->range().upper, range.upper);
            QCOMPARE(low->value(), range.lower);
            QCOMPARE(high->value(), range.upper);
            QCOMPARE(s.app().extra.plot.yMin, range.lower);
            QCOMPARE(s.app().extra.plot.yMax, range.upper);
        }
    }

    // Minimized, the window takes what comes but draws none of it; shown
    // again, it draws what came.
    void drawsNothingWhileMinimized() {
        testing::AppSession s;
        CPlotWindow* plot = OpenPlotOnTextLines(s);
        QVERIFY(plot != nullptr);
        plot->showMinimized();
        s.pty.Send(Lines("1,2\r\n3,4\r\n"));
        QVERIFY(WaitUntil([&] { return plot->store().SamplesTaken() == 4; }));
        plot->Pump();
        QCOMPARE(plot->plot()->graphCount(), 2);
        QCOMPARE(plot->plot()->graph(0)->dataCount(), 0);
        plot->showNormal();
        QVERIFY(WaitUntil([&] {
            plot->Pump();
            return plot->plot()->graph(0)->dataCount() == 2;
        }));
    }

    void exportsWhatItHolds() {
        testing::AppSession s;
        CPlotWindow* plot = OpenPlotOnTextLines(s);
        s.pty.Send(Lines("t=1.5,p=-2\r\nt=2.5,p=-3\r\n"));
        QVERIFY(WaitUntil([&] { return plot->store().SamplesTaken() == 4; }));
        const std::string csv = s.start.File("plot.csv");
        QVERIFY(plot->ExportCsv(QString::fromStdString(csv)));
        const Bytes bytes = testing::ReadBytes(csv);
        const QStringList rows = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<int>(bytes.size()))
                                     .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], QString("time,t,p"));
        QVERIFY2(rows[1].endsWith(",1.5,-2") && rows[2].endsWith(",2.5,-3"),
                 qPrintable(rows.join(" | ")));
        const std::string png = s.start.File("plot.png");
        QVERIFY(plot->ExportPng(QString::fromStdString(png)));
        const Bytes image = testing::ReadBytes(png);
        QVERIFY(image.size() > 8 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G');

        plot->Clear();
        QCOMPARE(plot->store().SamplesTaken(), std::uint64_t{0});
        QCOMPARE(plot->store().SeriesCount(), std::size_t{0});
    }
    // Clear forgets the series with their values, even one that appeared
    // just before it: the names that come after hold their own values.
    void clearForgetsTheSeriesAndNewNamesHoldTheirValues() {
        testing::AppSession s;
        CPlotWindow* plot = OpenPlotOnTextLines(s);
        const std::string first = "s0=0\r\n";
        s.pty.Send(Lines(first));
        // Waited for without handling events, so the window takes nothing
        // from the feed before Clear does.
        for (int i = 0; i < 500 && s.app().bytesRead.load() < first.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plot->Clear();
        QCOMPARE(plot->store().SeriesCount(), std::size_t{0});
        QCOMPARE(plot->plot()->graphCount(), 0);
        s.pty.Send(Lines("s1=1\r\ns0=5\r\n"));
        QVERIFY(WaitUntil([&] { return plot->store().SamplesTaken() == 2; }));
        QCOMPARE(plot->store().SeriesCount(), std::size_t{2});
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string& name = plot->store().Name(i);
            QCOMPARE(plot->store().Series(i).Size(), std::size_t{1});
            QCOMPARE(plot->store().Series(i).ValueAt(0), name == "s1" ? 1.0 : 5.0);
            QCOMPARE(plot->plot()->graph(static_cast<int>(i))->name(),
                     QString::fromStdString(name));
        }
    }

    // The wheel over the chart zooms the x axis only; over the values left
    // of it, the values only.
    void theWheelZoomsTheAxisItIsOver_data() {
        QTest::addColumn<bool>("overValues");
        QTest::newRow("over the chart") << false;
        QTest::newRow("over the values") << true;
    }
    void theWheelZoomsTheAxisItIsOver() {
        QFETCH(bool, overValues);
        testing::AppSession s;
        s.Start();
        s.frame().plotAction()->trigger();
        CPlotWindow* plot = s.frame().plotWindow();
        // Against sample number, so that the empty plot's x axis stands
        // still (against time it shows the last seconds up to now).
        plot->findChild<QComboBox*>("plotAxis")->setCurrentIndex(1);
        plot->resize(900, 520);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        QCustomPlot* chart = plot->plot();
        chart->replot();
        const QRect area = chart->axisRect()->rect();
        const QCPRange x = chart->xAxis->range();
        const QCPRange y = chart->yAxis->range();
        const QPointF at = overValues ? QPointF(area.left() - 10, area.center().y())
                                      : QPointF(area.center());
        QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QCOMPARE(chart->xAxis->range() == x, overValues);
        QCOMPARE(chart->yAxis->range() == y, !overValues);
    }

    // Opened while a line is half sent, the plot does not read that line:
    // its fields would be taken for other series.
    void openedMidLineSkipsThatLine() {
        testing::AppSession s;
        s.app().settings.columns = 0;
        s.StartWithPortOpen();
        s.pty.Send(Lines("12,34,56\r\n78,9"));
        QVERIFY(WaitUntil([&] { return s.app().bytesRead.load() == 14; }));
        s.frame().plotAction()->trigger();
        CPlotWindow* plot = s.frame().plotWindow();
        s.pty.Send(Lines("0\r\n1,2,3\r\n"));
        QVERIFY(WaitUntil([&] { return plot->store().SamplesTaken() == 3; }));
        QTest::qWait(100);
        plot->Pump();
        QCOMPARE(plot->store().SamplesTaken(), std::uint64_t{3});
        QCOMPARE(plot->store().SeriesCount(), std::size_t{3});
        QCOMPARE(plot->store().Series(0).ValueAt(0), 1.0);
        QCOMPARE(plot->store().Series(2).ValueAt(0), 3.0);
    }

    // Autoscale follows the data even with values near the largest double
    // in view: the range changes from the data before and takes in the
    // small values.
    void autoscaleTakesValuesNearTheLargestDouble_data() {
        QTest::addColumn<QString>("large");
        QTest::newRow("1e300") << "1e300";
        QTest::newRow("-1.7e308") << "-1.7e308";
    }
    void autoscaleTakesValuesNearTheLargestDouble() {
        QFETCH(QString, large);
        testing::AppSession s;
        CPlotWindow* plot = OpenPlotOnTextLines(s);
        plot->findChild<QComboBox*>("plotAxis")->setCurrentIndex(1);  // sample number
        QVERIFY(plot->findChild<QCheckBox*>("plotAutoscale")->isChecked());
        s.pty.Send(Lines("3\r\n" + large.toStdString() + "\r\n5\r\n"));
        QVERIFY(WaitUntil([&] { return plot->store().SamplesTaken() == 3; }));
        plot->Redraw();
        const QCPRange range = plot->plot()->yAxis->range();
        QVERIFY2(std::isfinite(range.lower) && std::isfinite(range.upper),
                 qPrintable(QString("%1 to %2").arg(range.lower).arg(range.upper)));
        QVERIFY2(range.contains(3) && range.contains(5) && range.size() > 1e200,
                 qPrintable(QString("%1 to %2").arg(range.lower).arg(range.upper)));
    }

    // The plot open when the program ends opens again at the next start;
    // closed by the user first, it does not.
    void opensAgainIfOpenAtTheEnd_data() {
        QTest::addColumn<bool>("closedFirst");
        QTest::newRow("open at the end") << false;
        QTest::newRow("closed first") << true;
    }
    void opensAgainIfOpenAtTheEnd() {
        QFETCH(bool, closedFirst);
        Bytes ini;
        {
            testing::AppSession s;
            s.StartWithPortOpen();
            s.frame().plotAction()->trigger();
            if (closedFirst) {
                s.frame().plotWindow()->close();
            }
            s.shell->ExitInstance();
            ini = testing::ReadBytes(s.start.File("Zarnel.ini"));
        }
        testing::AppSession s;
        testing::WriteBytes(s.start.File("Zarnel.ini"), ini);
        // Lines the device sent before the program started wait in the
        // pseudo-terminal; the port reads them as it opens.
        s.pty.Send(Lines("1,2\r\n3,4\r\n"));
        s.StartWithPortOpen();
        CPlotWindow* plot = s.frame().plotWindow();
        QCOMPARE(plot != nullptr && plot->isVisible(), !closedFirst);
        if (!closedFirst) {
            QVERIFY(!s.app().blocks.Join(plot->feed()));  // joined the bus as well
            // It joined before the port opened, so the first lines are plotted.
            QVERIFY(WaitUntil([&] {
                plot->Pump();
                return plot->store().SamplesTaken() == 4;
            }));
        }
    }
};

QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
