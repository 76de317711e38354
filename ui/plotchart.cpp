#include "ui/plotchart.h"

namespace zarnel {

void PlotChart::Draw() {
    repaint();
}

void PlotChart::paintEvent(QPaintEvent*) {
    QCPPainter painter(this);
    if (!painter.isActive()) {
        return;
    }
    if (mBackgroundBrush.style() != Qt::NoBrush) {
        painter.fillRect(mViewport, mBackgroundBrush);
    }
    // Lays out (axes, legend) and draws every layer, as for an image.
    draw(&painter);
}

}  // namespace zarnel
