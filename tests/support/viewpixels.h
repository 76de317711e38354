#pragma once

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace zarnel::testing {

// The pixels of view (a widget inside frame) as the window shows them:
// what its repaints and scrolls left there.
inline QImage ShownPixels(QWidget& frame, QWidget& viewport) {
    const QPoint at = viewport.mapTo(&frame, QPoint(0, 0));
    return frame.screen()
        ->grabWindow(frame.winId(), at.x(), at.y(), viewport.width(), viewport.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The same widget as one full paint draws it now.
inline QImage FullPaintPixels(QWidget& viewport) {
    return viewport.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace zarnel::testing
