#pragma once

#include <QLabel>
#include <QPainter>
#include <QString>
#include <algorithm>

namespace zarnel {

// A status bar pane whose text gives way to the panes beside it: on a
// narrow window it is cut with an ellipsis instead of squeezing them, so
// a long port notice never hides the paused count or the counters. The
// owner puts the whole text in its tooltip.
class ElidedLabel final : public QLabel {
  public:
    using QLabel::QLabel;

    [[nodiscard]] QSize minimumSizeHint() const override {
        QSize size = QLabel::minimumSizeHint();
        const QMargins margins = contentsMargins();
        const int least =
            fontMetrics().horizontalAdvance(QStringLiteral("COM1 open")) + margins.left() +
            margins.right();
        size.setWidth(std::min(size.width(), least));
        return size;
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, static_cast<int>(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

}  // namespace zarnel
