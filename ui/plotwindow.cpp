/*
 * Plots values from the application's byte blocks in a window of its own. A timer drives Pump,
 * which moves what the feed has gathered into the store, adds a graph for each new series and
 * calls Redraw when something changed and the window can be seen. Redraw thins each visible series
 * to the x range shown and hands it either to its own graph or to the shared dense traces. User
 * input mostly sets flags that the next tick acts on, while settingRange_ tells the code's own
 * axis changes from the user's. The feed is on the byte path only between Join and Leave; the
 * store keeps its values across both.
 */
#include "ui/plotwindow.h"

#include <qcustomplot.h>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/messagebox.h"
#include "core/zarnelapp.h"
#include "display/plotexport.h"
#include "display/zarnelview.h"
#include "ui/plotchart.h"
#include "ui/plottraces.h"

namespace zarnel {

namespace {

constexpr int kFrameMs = PlotPacer::kFastestMs;  // at most about 30 frames a second
constexpr int kIdleMs = 200;                     // the look for samples while none come
// At about 30 ticks a second, 15 ticks without data are roughly half a second, so short gaps in
// the stream do not slow the timer.
constexpr int kIdleTicksBeforeSlowing = 15;
constexpr qint64 kCountsMs = 250;  // the counts line is read, not watched

// Series colours, in order, then again.
constexpr QRgb kColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e,
                             0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
// With the eight colours these give 32 different pens; series 32 looks like series 0 again.
constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

// Takes seconds since the epoch and shows local time. Rounding matters: a product that falls just
// under a whole millisecond would be cut to the one before.
QString TimeText(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)))
        .toString("HH:mm:ss.zzz");
}

}  // namespace

// The store's capacity per series is fixed here, from the setting as it stands when the window is
// made. The timer gets its interval only; Join starts it when the window is shown.
CPlotWindow::CPlotWindow(CZarnelApp& app, QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      ownMessages_(this),
      messages_(&ownMessages_),
      feed_(app.settings),
      store_(static_cast<std::size_t>(app.extra.plot.samplesPerSeries)) {
    setObjectName("plotWindow");
    setWindowTitle("Zarnel - Plot");
    resize(900, 520);
    feed_.SetSource(static_cast<PlotSource>(app_.extra.plot.source));
    BuildBars();
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, &CPlotWindow::Pump);
}

// Leaves the byte path first, since feed_ is a member and is destroyed with the window.
CPlotWindow::~CPlotWindow() {
    Leave();
    // With ZARNEL_PLOT_REPORT set, the last counts go to stderr at the end,
    // so that a benchmark can compare the values plotted with those sent.
    if (qEnvironmentVariableIsSet("ZARNEL_PLOT_REPORT")) {
        // Values that arrived after the last tick are still in the feed; without this last
        // transfer the report would come out short of them.
        feed_.Take(intake_);
        store_.Apply(intake_);
        UpdateCounts();
        std::fprintf(stderr, "zarnel: plot: %s\n", counts_->text().toLocal8Bit().constData());
        std::fprintf(stderr, "zarnel: plot: %llu frames, %.2f ms of CPU each, last %d ms apart\n",
                     static_cast<unsigned long long>(frames_),
                     frames_ == 0 ? 0.0 : static_cast<double>(framesCpuUs_) / 1000.0 / frames_,
                     pacer_.IntervalMs());
    }
}

QCustomPlot* CPlotWindow::plot() const {
    return plot_;
}

// Builds the widgets and gives them their saved values before connecting the signals that save
// settings, so that building the window does not write half-filled settings back.
void CPlotWindow::BuildBars() {
    const PlotSettings& settings = app_.extra.plot;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout();
    column->addLayout(bar);

    bar->addWidget(new QLabel("Values from:", this));
    source_ = new QComboBox(this);
    source_->setObjectName("plotSource");
    source_->addItems({"Automatic", "Numbers in text lines", "Units"});
    source_->setToolTip(
        "Automatic: numbers in the text lines in TEXT, each unit in the other formats");
    // An index outside the list would leave the box with no choice selected, so a setting of 7
    // becomes 2 and one of -3 becomes 0.
    source_->setCurrentIndex(std::clamp(settings.source, 0, 2));
    bar->addWidget(source_);
    connect(source_, &QComboBox::currentIndexChanged, this, [this](int index) {
        feed_.SetSource(static_cast<PlotSource>(index));
        SaveSettings();
    });

    axis_ = new QComboBox(this);
    axis_->setObjectName("plotAxis");
    axis_->addItems({"Against time", "Against sample number"});
    axis_->setCurrentIndex(std::clamp(settings.axis, 0, 1));
    bar->addWidget(axis_);
    window_ = new QSpinBox(this);
    window_->setObjectName("plotWindowLength");
    bar->addWidget(window_);

    pause_ = new QPushButton("Pause", this);
    pause_->setObjectName("plotPause");
    pause_->setCheckable(true);
    pause_->setToolTip("Stop drawing new values; they are still kept");
    bar->addWidget(pause_);
    connect(pause_, &QPushButton::toggled, this, &CPlotWindow::SetPaused);
    follow_ = new QPushButton("Follow", this);
    follow_->setObjectName("plotFollow");
    follow_->setToolTip("Back to the newest values after zooming or dragging");
    bar->addWidget(follow_);
    connect(follow_, &QPushButton::clicked, this, &CPlotWindow::Follow);

    // The Y range and the exports on a second row, so that the window fits
    // a small screen.
    bar->addStretch(1);
    bar = new QHBoxLayout();
    column->addLayout(bar);

    autoscale_ = new QCheckBox("Autoscale", this);
    autoscale_->setObjectName("plotAutoscale");
    autoscale_->setChecked(settings.autoscale);
    bar->addWidget(autoscale_);
    yMin_ = new QDoubleSpinBox(this);
    yMax_ = new QDoubleSpinBox(this);
    // Range and decimals must be set before the values further down: a new spin box runs from 0 to
    // 99.99 and would turn a saved -5 into 0.
    for (QDoubleSpinBox* box : {yMin_, yMax_}) {
        box->setRange(-1e12, 1e12);
        box->setDecimals(3);
        box->setEnabled(!settings.autoscale);
        bar->addWidget(box);
    }
    yMin_->setObjectName("plotYMin");
    yMax_->setObjectName("plotYMax");
    yMin_->setToolTip("The lowest value shown without autoscale");
    yMax_->setToolTip("The highest value shown without autoscale");
    yMin_->setValue(settings.yMin);
    yMax_->setValue(settings.yMax);

    auto* clear = new QPushButton("Clear", this);
    clear->setObjectName("plotClear");
    bar->addWidget(clear);
    connect(clear, &QPushButton::clicked, this, &CPlotWindow::Clear);
    auto* csv = new QPushButton("Export CSV...", this);
    csv->setObjectName("plotExportCsv");
    bar->addWidget(csv);
    connect(csv, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "Export Plot Data", "plot.csv", "CSV (*.csv)");
        if (!path.isEmpty()) {
            ExportCsv(path);
        }
    });
    auto* png = new QPushButton("Export PNG...", this);
    png->setObjectName("plotExportPng");
    bar->addWidget(png);
    connect(png, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "Export Plot Image", "plot.png", "PNG (*.png)");
        if (!path.isEmpty()) {
            ExportPng(path);
        }
    });
    bar->addStretch(1);

    plot_ = new PlotChart(this);
    plot_->setObjectName("plot");
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->legend->setVisible(true);
    plot_->legend->setSelectableParts(QCPLegend::spNone);
    plot_->setNoAntialiasingOnDrag(true);
    // The chart paints its whole area (its background first), so what lies
    // under it need not be painted each frame.
    plot_->setAttribute(Qt::WA_OpaquePaintEvent);
    plot_->setMinimumSize(200, 120);
    // A child of the chart and deleted with it. It is no graph, so clearGraphs leaves it in place
    // and Clear has to empty it separately.
    traces_ = new PlotTraces(plot_);
    column->addWidget(plot_, 1);

    auto* under = new QHBoxLayout();
    column->addLayout(under);
    counts_ = new QLabel(this);
    counts_->setObjectName("plotCounts");
    under->addWidget(counts_, 1);
    pointer_ = new QLabel(this);
    pointer_->setObjectName("plotPointer");
    under->addWidget(pointer_, 2);

    // These run before the connections below, so that filling the controls does not set off their
    // handlers.
    ApplyAxis();
    ApplyYRange();
    UpdateCounts();

    // ApplyAxis comes before Follow because the current x range is in the old axis' units: epoch
    // seconds mean nothing as sample numbers. Following again replaces that range with one
    // computed for the new axis.
    connect(axis_, &QComboBox::currentIndexChanged, this, [this] {
        ApplyAxis();
        Follow();
        SaveSettings();
    });
    // Each axis keeps its own length, so switching back and forth loses neither. SaveSettings does
    // not cover this value. The redraw is left to the next tick, and the interval is shortened in
    // case the timer was idling at 200 ms.
    connect(window_, &QSpinBox::valueChanged, this, [this](int value) {
        PlotSettings& plot = app_.extra.plot;
        (axis_->currentIndex() == 0 ? plot.windowSeconds : plot.windowSamples) = value;
        viewMoved_ = true;
        timer_.setInterval(kFrameMs);
    });
    // Switched off, ApplyYRange puts the boxes' values on the axis; switched on, it returns at
    // once and Redraw works out the range from the data.
    connect(autoscale_, &QCheckBox::toggled, this, [this](bool on) {
        yMin_->setEnabled(!on);
        yMax_->setEnabled(!on);
        SaveSettings();
        ApplyYRange();
        Redraw();
    });
    // Only the vertical scale changes here, and the points were thinned by x range and width
    // alone, so a replot of what the chart already holds is enough.
    for (QDoubleSpinBox* box : {yMin_, yMax_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            SaveSettings();
            ApplyYRange();
            plot_->replot();
        });
    }
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &CPlotWindow::OnRangeChanged);
    connect(plot_->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                // Redraw sets this axis itself when autoscaling. Without this check its first
                // frame would look like a user's drag and switch autoscale off.
                if (settingRange_) {
                    return;
                }
                // A wheel or drag on the values leaves the scale where the
                // user put it, and the boxes show it.
                {
                    // Unblocked, setting the first box would run its handler and put a range of
                    // one new and one old end on the axis.
                    const QSignalBlocker quietLow(yMin_);
                    const QSignalBlocker quietHigh(yMax_);
                    yMin_->setValue(range.lower);
                    yMax_->setValue(range.upper);
                }
                // Unticking runs the toggled handler, which enables the boxes, saves and redraws.
                // When autoscale is off already no signal comes, so the settings are saved
                // directly.
                if (autoscale_->isChecked()) {
                    autoscale_->setChecked(false);  // saves the settings
                } else {
                    SaveSettings();
                }
            });
    // Over the chart the wheel and a drag move the x axis only; over the
    // values left of it, the values.
    const auto aimAt = [this](QPointF at) {
        // With the axis rect starting at x = 60, a press at 40 is over the values and moves them;
        // one at 300 moves the x axis.
        const bool values = at.x() < plot_->axisRect()->left();
        plot_->axisRect()->setRangeZoom(values ? Qt::Vertical : Qt::Horizontal);
        plot_->axisRect()->setRangeDrag(values ? Qt::Vertical : Qt::Horizontal);
    };
    // The chart emits these signals before it acts on the event itself, so the direction chosen
    // already holds for the same wheel step or drag.
    connect(plot_, &QCustomPlot::mouseWheel, this,
            [aimAt](QWheelEvent* event) { aimAt(event->position()); });
    connect(plot_, &QCustomPlot::mousePress, this,
            [aimAt](QMouseEvent* event) { aimAt(event->position()); });
    connect(plot_, &QCustomPlot::mouseMove, this, &CPlotWindow::OnMouseMove);
    connect(plot_, &QCustomPlot::legendClick, this, &CPlotWindow::OnLegendClick);
}

// Fits the length box, the tick labels and the axis label to the chosen axis. It leaves the x
// range alone; a caller that switches axes has to call Follow after it.
void CPlotWindow::ApplyAxis() {
    const bool time = axis_->currentIndex() == 0;
    const PlotSettings& plot = app_.extra.plot;
    // The new range clamps the old value before the saved one is read. Going from 500000 samples
    // to time gives 86400, and the box's handler would store that over the saved seconds.
    const QSignalBlocker quiet(window_);
    if (time) {
        window_->setRange(1, 24 * 3600);
        window_->setSuffix(" s");
        window_->setPrefix("last ");
        window_->setValue(plot.windowSeconds);
        window_->setToolTip("How many seconds the plot shows while it follows");
        auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
        ticker->setDateTimeFormat("HH:mm:ss");
        plot_->xAxis->setTicker(ticker);
        plot_->xAxis->setLabel("received");
    } else {
        window_->setRange(2, 100000000);
        window_->setSuffix(" samples");
        window_->setPrefix("last ");
        window_->setValue(plot.windowSamples);
        window_->setToolTip("How many samples the plot shows while it follows");
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
        plot_->xAxis->setLabel("sample");
    }
}

// Puts the boxes' values on the y axis, unless autoscale owns it. An empty or reversed range is
// opened upwards by one: 5 and 5 show 5 to 6.
void CPlotWindow::ApplyYRange() {
    if (autoscale_->isChecked()) {
        return;
    }
    const double low = yMin_->value();
    const double high = yMax_->value();
    settingRange_ = true;
    plot_->yAxis->setRange(low, high > low ? high : low + 1);
    settingRange_ = false;
}

// Copies the controls into the application's settings in memory. The window length is not among
// them, as its own handler stores it.
void CPlotWindow::SaveSettings() {
    PlotSettings& plot = app_.extra.plot;
    plot.source = source_->currentIndex();
    plot.axis = axis_->currentIndex();
    plot.autoscale = autoscale_->isChecked();
    // While one box is being edited the pair may be out of order for a moment; the last ordered
    // pair is then kept.
    if (yMin_->value() < yMax_->value()) {
        plot.yMin = yMin_->value();
        plot.yMax = yMax_->value();
    }
}

// A window can be shown more than once without closing, so the feed joins only if it has not yet.
// A failed join leaves joined_ false and the next show tries again; the timer runs either way.
void CPlotWindow::Join() {
    if (!joined_) {
        feed_.SetFraming(FramingOf(app_.extra));
        // Framing and restart come before joining, so that the first block finds the feed set up.
        // The flag is true when the port is open and has delivered bytes already, which means
        // joining part-way through a stream.
        feed_.Restart(app_.portOpen.load(std::memory_order_acquire) &&
                      app_.bytesRead.load() != 0);
        joined_ = app_.blocks.Join(feed_);
    }
    timer_.setInterval(kFrameMs);
    timer_.start();
}

// May be called again when already left, as happens when a closed window is destroyed.
void CPlotWindow::Leave() {
    timer_.stop();
    if (joined_) {
        app_.blocks.Leave(feed_);
        joined_ = false;
    }
}

void CPlotWindow::showEvent(QShowEvent* event) {
    app_.extra.plot.open = true;
    Join();
    QWidget::showEvent(event);
}

void CPlotWindow::closeEvent(QCloseEvent* event) {
    // A closed plot costs the byte path nothing; what it kept stays for
    // the next opening. Closed by the user, it stays closed at the next
    // start; the program's end destroys it without this event.
    app_.extra.plot.open = false;
    // Once the feed has left the path, one more Pump moves what it still holds into the store. The
    // timer is stopped by then, so Pump leaves its interval alone.
    Leave();
    Pump();
    QWidget::closeEvent(event);
}

// Brings the graphs level with the store's series. Graph, decimator, dense trace and series of one
// index belong together, and Redraw relies on that.
void CPlotWindow::AddGraphs() {
    while (plot_->graphCount() < static_cast<int>(store_.SeriesCount())) {
        const int index = plot_->graphCount();
        QCPGraph* graph = plot_->addGraph();
        graph->setName(QString::fromStdString(store_.Name(static_cast<std::size_t>(index))));
        // A 1-pixel pen takes the raster engine's line path; a wider one is
        // stroked as a polygon, which costs tens of times more on a dense trace.
        // Past the colours, the same colours again with dashes, then dots.
        const auto n = static_cast<std::size_t>(index);
        QPen pen(QColor(kColours[n % std::size(kColours)]), 1);
        // Series 9 gets colour 9 % 8 = 1 and style 9 / 8 % 4 = 1: the second colour, dashed.
        pen.setStyle(kStyles[n / std::size(kColours) % std::size(kStyles)]);
        graph->setPen(pen);
        graph->setAdaptiveSampling(false);  // the points come decimated already
        decimators_.emplace_back();
    }
}

// One tick: takes the feed's intake, updates the counts, draws if needed and picks the next
// interval. closeEvent also calls it once, without the timer.
void CPlotWindow::Pump() {
    // The framing may have changed in the Screen or Record settings.
    feed_.SetFraming(FramingOf(app_.extra));
    feed_.Take(intake_);
    // Skipped lines and dropped values count as news too, so that the counts line shows them even
    // when no sample came.
    const bool any = !intake_.samples.empty() || !intake_.newSeries.empty() ||
                     intake_.skippedLines != 0 || intake_.dropped != 0 ||
                     intake_.longLines != 0 || intake_.pastSeries != 0;
    if (any) {
        store_.Apply(intake_);
        AddGraphs();
        newSamples_ = true;
        countsStale_ = true;
        idleTicks_ = 0;
    }
    // The first update has no clock to wait for; later ones are at least 250 ms apart.
    if (countsStale_ && (!sinceCounts_.isValid() || sinceCounts_.elapsed() >= kCountsMs)) {
        UpdateCounts();
    }
    // Pausing holds back new samples only. A zoom, a drag or a new window length is still drawn.
    const bool due = (newSamples_ && !paused_) || viewMoved_;
    // When the window cannot be seen the flags stay set, so the first tick after it reappears
    // draws what was missed.
    if (due && CanBeSeen()) {
        Redraw();
        idleTicks_ = 0;
    } else if (!any && idleTicks_ < kIdleTicksBeforeSlowing) {
        ++idleTicks_;
    }
    // Slowing waits until the counts line is up to date, or its last change could show late.
    // Otherwise the pacer sets the interval from the cost of the frames.
    const int interval =
        idleTicks_ >= kIdleTicksBeforeSlowing && !countsStale_ ? kIdleMs : pacer_.IntervalMs();
    // Setting the interval restarts a running timer, so it is done only for a real change.
    if (timer_.isActive() && timer_.interval() != interval) {
        timer_.setInterval(interval);
    }
}

bool CPlotWindow::CanBeSeen() const {
    // Minimized, hidden or covered, the window is not drawn; what came
    // meanwhile is drawn once it can be seen again.
    const QWindow* window = windowHandle();
    // The native window does not exist before the first show, hence the null check ahead of
    // isExposed.
    return isVisible() && !isMinimized() && window != nullptr && window->isExposed();
}

// Draws one frame: settles the x range, thins each visible series to it, finds the lowest and
// highest value on the way, sets the axes and paints. The flags are cleared first, because this
// frame answers them.
void CPlotWindow::Redraw() {
    const std::int64_t start = ThreadCpuUs();
    newSamples_ = false;
    viewMoved_ = false;
    const PlotAxis axis = axis_->currentIndex() == 0 ? PlotAxis::Time : PlotAxis::Number;
    double x0 = plot_->xAxis->range().lower;
    double x1 = plot_->xAxis->range().upper;
    // The newest x over all series, hidden ones included, is the right edge, so hiding a series
    // does not shift the view. When not following, the range the axis has now is used as it is.
    if (following_) {
        bool any = false;
        double newest = 0;
        for (std::size_t s = 0; s < store_.SeriesCount(); ++s) {
            const PlotSeries& series = store_.Series(s);
            if (series.Size() != 0) {
                const double x = PlotX(series, series.Size() - 1, axis);
                newest = any ? std::max(newest, x) : x;
                any = true;
            }
        }
        if (!any) {
            // Nothing to follow yet: the axis shows what the first values
            // will fall in, never the other axis' numbers.
            newest = axis == PlotAxis::Time
                         ? static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000
                         : window_->value();
        }
        x1 = newest;
        // With the newest sample at number 1200 and a window of 500, the axis shows 700 to 1200.
        // Before any value, a sample window of 1000 gives 0 to 1000.
        x0 = newest - window_->value();
    }
    // At least one column, since the axis rect may have no width yet.
    const int width = std::max(plot_->axisRect()->width(), 1);
    double low = std::numeric_limits<double>::infinity();
    // Starting at plus and minus infinity, the first value replaces both. If no point is in range,
    // low stays above high and autoscale leaves the axis alone.
    double high = -low;
    for (int g = 0; g < plot_->graphCount(); ++g) {
        QCPGraph* graph = plot_->graph(g);
        if (!graph->visible()) {
            // The dense traces know nothing of a graph's visibility; left filled, this one would
            // go on being drawn.
            traces_->Clear(static_cast<std::size_t>(g));
            continue;  // drawn again when the legend shows it
        }
        const PlotSeries& series = store_.Series(static_cast<std::size_t>(g));
        PlotDecimator& decimator = decimators_[static_cast<std::size_t>(g)];
        const bool dense = decimator.Decimate(series, axis, x0, x1, width, points_);
        for (const PlotPoint& point : points_) {
            // Points beyond the edges of the x range do not stretch the scale.
            if (point.x >= x0 && point.x <= x1) {
                low = std::min(low, point.y);
                high = std::max(high, point.y);
            }
        }
        if (dense) {
            // A low and a high a column: drawn as runs of pixels.
            traces_->Set(static_cast<std::size_t>(g), graph->pen().color(), points_);
            // A series is held by its trace or its graph, not both, or it would be drawn twice.
            // points_ now has the trace's former points, swapped in by Set, and must not be read
            // until the next Decimate.
            graph->data()->clear();
            continue;
        }
        traces_->Clear(static_cast<std::size_t>(g));
        QVector<QCPGraphData> data;
        data.reserve(static_cast<int>(points_.size()));
        for (const PlotPoint& point : points_) {
            data.append(QCPGraphData(point.x, point.y));
        }
        // The flag says the points are already sorted by x, which skips a sort; they must really
        // be in that order.
        graph->data()->set(data, true);
    }
    // Without this, OnRangeChanged would take the frame's own axis change for a drag and stop
    // following.
    settingRange_ = true;
    if (following_) {
        plot_->xAxis->setRange(x0, x1);
    }
    if (autoscale_->isChecked() && low <= high) {
        // The margin is taken of each end, so values near the largest
        // double do not overflow it; the range stays inside what the chart
        // takes (it refuses a wider one as a whole, and would go on showing
        // the old range), ends and size alike.
        const double margin =
            high > low ? high * 0.05 - low * 0.05 : std::max(std::abs(high) * 0.05, 1.0);
        // A quarter of the maximum at either end keeps the whole span within half of it. Ordinary
        // data is not touched: values from 0 to 10 show -0.5 to 10.5, and a flat line at 3 shows 2
        // to 4.
        const double limit = QCPRange::maxRange / 4;
        plot_->yAxis->setRange(std::clamp(low - margin, -limit, limit),
                               std::clamp(high + margin, -limit, limit));
    }
    settingRange_ = false;
    // Painted now, so that the frame's cost below is the whole of it.
    plot_->Draw();
    if (pointerIn_) {
        pointer_->setText(PointerText());
    }
    // CPU time of this thread for thinning and painting together. The pacer turns it into the
    // interval Pump uses next.
    const std::int64_t cost = ThreadCpuUs() - start;
    pacer_.Drawn(cost);
    ++frames_;
    framesCpuUs_ += cost;
}

void CPlotWindow::OnRangeChanged() {
    if (settingRange_) {
        return;
    }
    // The wheel or a drag moved the view: it stays where the user put it
    // until Follow, and is drawn again for its new range.
    following_ = false;
    viewMoved_ = true;
    // Wheel steps that arrive between two ticks share one thinning of the data, and a timer slowed
    // to 200 ms is brought back to frame speed.
    timer_.setInterval(kFrameMs);
}

// Unticking Pause goes through its toggled signal to SetPaused, which also restores the button's
// text. The redraw is made at once rather than on the next tick.
void CPlotWindow::Follow() {
    following_ = true;
    viewMoved_ = true;
    if (pause_->isChecked()) {
        pause_->setChecked(false);
    }
    Redraw();
}

void CPlotWindow::SetPaused(bool paused) {
    paused_ = paused;
    // When called from code, this makes the button call back here once more; the states then agree
    // and it ends.
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused);
    }
    pause_->setText(paused ? "Resume" : "Pause");
    // Samples kept being stored during the pause; this makes the next tick draw them even if no
    // new one arrives.
    if (!paused) {
        viewMoved_ = true;
    }
}

void CPlotWindow::Clear() {
    // The series go with their values: the legend starts again with the
    // names that come next, numbered afresh by the feed.
    feed_.ForgetSeries();
    // Everything indexed by series has to go together. A graph left behind would ask the store for
    // a series it no longer has, and would keep its old name, as AddGraphs names new graphs only.
    intake_.Clear();
    store_.Clear();
    decimators_.clear();
    traces_->ClearAll();
    plot_->clearGraphs();
    UpdateCounts();
    plot_->replot();
}

// Problem counts appear only when they are not zero. Each update also restarts the clock that
// spaces the next one.
void CPlotWindow::UpdateCounts() {
    QString text =
        QString("%1 series, %2 values").arg(store_.SeriesCount()).arg(store_.SamplesTaken());
    if (store_.SkippedLines() != 0) {
        text += QString(", %1 lines without a number").arg(store_.SkippedLines());
    }
    if (store_.Dropped() != 0) {
        text += QString(", %1 values dropped").arg(store_.Dropped());
    }
    if (store_.LongLines() != 0) {
        text += QString(", %1 lines read only to %2 characters")
                    .arg(store_.LongLines())
                    .arg(PlotFeed::kMaxLineChars);
    }
    if (store_.PastSeries() != 0) {
        text += QString(", %1 values past %2 series not plotted")
                    .arg(store_.PastSeries())
                    .arg(PlotFeed::kMaxSeries);
    }
    counts_->setText(text);
    countsStale_ = false;
    sinceCounts_.start();
}

// Gives the x position and, for each visible series with a sample, the value nearest to it.
// Outside the axis rect the text is empty, which clears the label.
QString CPlotWindow::PointerText() const {
    if (!pointerIn_) {
        return {};
    }
    const PlotAxis axis = axis_->currentIndex() == 0 ? PlotAxis::Time : PlotAxis::Number;
    QString text =
        axis == PlotAxis::Time ? TimeText(pointerX_) : QString("#%1").arg(std::llround(pointerX_));
    for (int g = 0; g < plot_->graphCount(); ++g) {
        if (!plot_->graph(g)->visible()) {
            continue;
        }
        const PlotSeries& series = store_.Series(static_cast<std::size_t>(g));
        const std::ptrdiff_t i = NearestSample(series, axis, pointerX_);
        // A negative index means that the series has no sample to show.
        if (i >= 0) {
            text += QString("   %1 = %2")
                        .arg(plot_->graph(g)->name())
                        .arg(series.ValueAt(static_cast<std::size_t>(i)), 0, 'g', 10);
        }
    }
    return text;
}

void CPlotWindow::OnMouseMove(QMouseEvent* event) {
    pointerIn_ = plot_->axisRect()->rect().contains(event->pos());
    pointerX_ = plot_->xAxis->pixelToCoord(event->position().x());
    pointer_->setText(PointerText());
}

void CPlotWindow::OnLegendClick(QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
    // A click on the legend beside its entries comes with no item, and the cast then gives null as
    // well.
    if (entry == nullptr) {
        return;
    }
    QCPAbstractPlottable* graph = entry->plottable();
    // A hidden series keeps its legend entry, greyed, so a second click brings it back. Its
    // samples go on being stored meanwhile.
    graph->setVisible(!graph->visible());
    entry->setTextColor(graph->visible() ? Qt::black : Qt::gray);
    Redraw();
}

void CPlotWindow::ShowWriteError(const QString& path, const std::string& why) {
    const std::string text = "Could not write " + path.toStdString() + ":\n" + why;
    messages_->Show(MessageBox::Icon::Error, text, "Plot");
}

// Passes the whole store, not the thinned points on screen, so zooming and hidden series do not
// limit what the export is given.
bool CPlotWindow::ExportCsv(const QString& path) {
    const FileResult result = ExportPlotCsv(path.toStdString(), store_);
    if (!result.ok()) {
        ShowWriteError(path, result.Text());
    }
    return result.ok();
}

// The image is encoded in memory first, so a failure there is reported before the file is touched.
bool CPlotWindow::ExportPng(const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!plot_->toPixmap().save(&buffer, "PNG")) {
        ShowWriteError(path, "the image could not be made");
        return false;
    }
    const FileResult result = WriteExportFile(
        path.toStdString(),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!result.ok()) {
        ShowWriteError(path, result.Text());
    }
    return result.ok();
}

}  // namespace zarnel
