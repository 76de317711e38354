#pragma once

#include <qcustomplot.h>
#include <QColor>
#include <vector>

#include "display/plotstore.h"
#include "display/tracespans.h"

namespace zarnel {

// The dense traces of the plot: series with more samples than the plot has
// pixel columns, handed over decimated (a low and a high a column). They
// are drawn as one upright run of pixels per column (TraceSpans), written
// straight into the window's image when the chart is painted there, which
// costs a fraction of drawing the same points as a line. Sparse series stay
// with their QCPGraph, drawn antialiased. Window thread.
class PlotTraces final : public QCPLayerable {
  public:
    explicit PlotTraces(QCustomPlot* plot);

    // Trace i (made as needed): its colour and its points in plot
    // coordinates, swapped in (points gets the trace's last ones, to be
    // filled again); empty points draw nothing.
    void Set(std::size_t i, QColor colour, std::vector<PlotPoint>& points);
    void Clear(std::size_t i);
    void ClearAll();
    [[nodiscard]] std::size_t PointCount(std::size_t i) const;
    // Whether the last draw wrote into the image itself (for tests).
    [[nodiscard]] bool LastDrawWasDirect() const { return lastDirect_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    [[nodiscard]] QRect clipRect() const override;

  private:
    struct Trace {
        QColor colour;
        std::vector<PlotPoint> points;
    };

    // The image painter draws into, with the offset from the plot's pixels
    // to the image's, when spans can be written there directly.
    static QImage* DirectImage(QCPPainter* painter, QPoint& offset, QRect& allowed);

    std::vector<Trace> traces_;
    std::vector<PlotPoint> pixels_;
    std::vector<PixelSpan> spans_;
    QVector<QRect> rects_;
    bool lastDirect_ = false;
};

}  // namespace zarnel
