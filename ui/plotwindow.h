#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "display/plotdecimator.h"
#include "display/plotfeed.h"
#include "display/plotpacer.h"
#include "display/plotstore.h"
#include "ui/qtmessagebox.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QCPAbstractLegendItem;
class QCPLegend;

namespace zarnel {

class CZarnelApp;
class PlotChart;
class PlotTraces;

// The plot window (View > Plot): the numbers the device sends, against
// their received time or their sample number. Its feed joins the bus of
// blocks while the window is shown and leaves when it is closed, so a plot
// never opened costs the byte path nothing. Each tick of a timer takes what
// the feed gathered into the store and, while new samples came or the user
// moved the view and the window can be seen, draws the visible range
// decimated to the plot's width. The ticks are spaced by what a frame
// costs (PlotPacer), and slow down further while no samples come. Window
// thread.
class CPlotWindow final : public QWidget {
    Q_OBJECT

  public:
    // app must outlive the window; its plot settings are read at the start
    // and written back as the user changes them.
    explicit CPlotWindow(CZarnelApp& app, QWidget* parent = nullptr);
    ~CPlotWindow() override;

    // Takes what the feed gathered and draws when due; the timer's work,
    // callable by tests and benchmarks.
    void Pump();
    // Draws now, whatever changed.
    void Redraw();
    // Joins the bus of received blocks now, before the window is shown
    // (showing it joins as well): a plot that opens at the start joins
    // before the port does, so it sees the device's first lines too.
    void Join();

    [[nodiscard]] const PlotStore& store() const { return store_; }
    [[nodiscard]] PlotFeed& feed() { return feed_; }
    [[nodiscard]] QCustomPlot* plot() const;
    // The dense traces, drawn beside the graphs (for tests).
    [[nodiscard]] const PlotTraces* traces() const { return traces_; }
    // Frames drawn so far.
    [[nodiscard]] std::uint64_t Frames() const { return frames_; }
    [[nodiscard]] bool following() const { return following_; }
    [[nodiscard]] bool paused() const { return paused_; }
    void SetPaused(bool paused);
    void Follow();
    void Clear();
    // The value under the pointer, as the bar under the plot shows it.
    [[nodiscard]] QString PointerText() const;
    // Writes the samples as CSV or the chart as PNG; false (with the
    // message shown) when the file could not be written.
    bool ExportCsv(const QString& path);
    bool ExportPng(const QString& path);
    // Where the window's messages go (tests watch them).
    void SetMessageBox(MessageBox* messages) { messages_ = messages; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildBars();
    void AddGraphs();
    void ApplyAxis();
    void ApplyYRange();
    void OnRangeChanged();
    void OnMouseMove(QMouseEvent* event);
    void OnLegendClick(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* event);
    void UpdateCounts();
    [[nodiscard]] bool CanBeSeen() const;
    void SaveSettings();
    void ShowWriteError(const QString& path, const std::string& why);
    void Leave();

    CZarnelApp& app_;
    QtMessageBox ownMessages_;
    MessageBox* messages_;
    PlotFeed feed_;
    PlotStore store_;
    PlotIntake intake_;
    bool joined_ = false;

    PlotChart* plot_ = nullptr;
    PlotTraces* traces_ = nullptr;  // owned by plot_
    QComboBox* source_ = nullptr;
    QComboBox* axis_ = nullptr;
    QSpinBox* window_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* follow_ = nullptr;
    QCheckBox* autoscale_ = nullptr;
    QDoubleSpinBox* yMin_ = nullptr;
    QDoubleSpinBox* yMax_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* pointer_ = nullptr;

    QTimer timer_;
    PlotPacer pacer_;
    std::uint64_t frames_ = 0;
    std::int64_t framesCpuUs_ = 0;
    QElapsedTimer sinceCounts_;  // the counts line changes a few times a second at most
    bool countsStale_ = false;
    int idleTicks_ = 0;
    bool newSamples_ = false;
    bool viewMoved_ = false;
    bool following_ = true;
    bool paused_ = false;
    bool settingRange_ = false;  // the plot's own range change, not the user's
    double pointerX_ = 0;
    bool pointerIn_ = false;
    std::vector<PlotPoint> points_;
    std::vector<PlotDecimator> decimators_;  // one a series, as the graphs
};

}  // namespace zarnel
