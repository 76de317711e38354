#pragma once

#include <qcustomplot.h>

namespace zarnel {

// The plot's chart: a QCustomPlot that paints its layers straight onto the
// window rather than into a buffer of its own first. A live plot changes
// on every frame, so the buffer saves nothing, and clearing it and blending
// it over the window cost as much as drawing the traces. Window thread.
class PlotChart final : public QCustomPlot {
  public:
    explicit PlotChart(QWidget* parent = nullptr) : QCustomPlot(parent) {}

    // Lays out and paints the chart now, with what its graphs and axes
    // hold. (QCustomPlot's own replot() still works, drawing its buffers
    // as well, for the rare changes it makes by itself.)
    void Draw();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zarnel
