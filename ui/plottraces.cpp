#include "ui/plottraces.h"

#include <QPaintEngine>
#include <algorithm>

namespace zarnel {

PlotTraces::PlotTraces(QCustomPlot* plot) : QCPLayerable(plot, "main") {}

void PlotTraces::Set(std::size_t i, QColor colour, std::vector<PlotPoint>& points) {
    if (i >= traces_.size()) {
        traces_.resize(i + 1);
    }
    traces_[i].colour = colour;
    traces_[i].points.swap(points);
}

void PlotTraces::Clear(std::size_t i) {
    if (i < traces_.size()) {
        traces_[i].points.clear();
    }
}

void PlotTraces::ClearAll() {
    for (Trace& trace : traces_) {
        trace.points.clear();
    }
}

std::size_t PlotTraces::PointCount(std::size_t i) const {
    return i < traces_.size() ? traces_[i].points.size() : 0;
}

void PlotTraces::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    painter->setAntialiasing(false);
}

QRect PlotTraces::clipRect() const {
    return mParentPlot->axisRect()->rect();
}

QImage* PlotTraces::DirectImage(QCPPainter* painter, QPoint& offset, QRect& allowed) {
    QPaintEngine* engine = painter->paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster ||
        engine->paintDevice() == nullptr || engine->paintDevice()->devType() != QInternal::Image) {
        return nullptr;  // a pixmap, a printer, a PDF: drawn with the painter
    }
    auto* image = static_cast<QImage*>(engine->paintDevice());
    // An image shared with another (a copy not yet detached) would be
    // copied by the first write from here, behind the painter's back.
    if (!image->isDetached()) {
        return nullptr;
    }
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        return nullptr;
    }
    // Only a plain shift to the image's pixels (no scaling for a high
    // density screen, no rotation) maps a plot pixel to an image pixel.
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != static_cast<int>(transform.dx()) ||
        transform.dy() != static_cast<int>(transform.dy())) {
        return nullptr;
    }
    offset = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    // What may be written: the image, within what is being painted. A
    // system clip of several rectangles (a window partly repainted) is
    // left to the painter, which honours it exactly.
    allowed = image->rect();
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1) {
            return nullptr;
        }
        allowed &= system.boundingRect();
    }
    return image;
}

void PlotTraces::draw(QCPPainter* painter) {
    lastDirect_ = false;
    QCPAxisRect* rect = mParentPlot->axisRect();
    QCPAxis* xAxis = rect->axis(QCPAxis::atBottom);
    QCPAxis* yAxis = rect->axis(QCPAxis::atLeft);
    const QRect area = rect->rect();
    const QCPRange xRange = xAxis->range();
    const QCPRange yRange = yAxis->range();
    if (area.isEmpty() || !(xRange.size() > 0) || !(yRange.size() > 0)) {
        return;
    }
    // Plot coordinates to pixels, as the axes map them (linear scales).
    const double x0 = xAxis->coordToPixel(xRange.lower);
    const double xScale = (xAxis->coordToPixel(xRange.upper) - x0) / xRange.size();
    const double y0 = yAxis->coordToPixel(yRange.lower);
    const double yScale = (yAxis->coordToPixel(yRange.upper) - y0) / yRange.size();

    QPoint offset;
    QRect allowed;
    QImage* image = DirectImage(painter, offset, allowed);
    // The box in the plot's pixels: the axis rect, and for a direct write
    // also what may be written of the image.
    QRect boxRect = area;
    if (painter->hasClipping()) {
        boxRect &= painter->clipBoundingRect().toAlignedRect();
    }
    if (image != nullptr) {
        boxRect &= allowed.translated(-offset);
    }
    if (boxRect.isEmpty()) {
        return;
    }
    const PixelBox box{boxRect.left(), boxRect.top(), boxRect.right() + 1, boxRect.bottom() + 1};
    for (const Trace& trace : traces_) {
        if (trace.points.empty()) {
            continue;
        }
        pixels_.clear();
        pixels_.reserve(trace.points.size());
        for (const PlotPoint& point : trace.points) {
            pixels_.push_back(
                {x0 + (point.x - xRange.lower) * xScale, y0 + (point.y - yRange.lower) * yScale});
        }
        TraceSpans(pixels_, box, spans_);
        if (image != nullptr && trace.colour.alpha() == 255) {
            const QRgb pixel = trace.colour.rgb() | 0xFF000000u;
            const qsizetype stride = image->bytesPerLine();
            // Checked detached: writing through the const bits copies nothing.
            auto* bits = const_cast<uchar*>(image->constBits());
            for (const PixelSpan& span : spans_) {
                uchar* row = bits + static_cast<qsizetype>(span.top + offset.y()) * stride +
                             static_cast<qsizetype>(span.x + offset.x()) * 4;
                for (int y = span.top; y <= span.bottom; ++y, row += stride) {
                    *reinterpret_cast<QRgb*>(row) = pixel;
                }
            }
            lastDirect_ = true;
            continue;
        }
        rects_.clear();
        rects_.reserve(static_cast<qsizetype>(spans_.size()));
        for (const PixelSpan& span : spans_) {
            rects_.append(QRect(span.x, span.top, 1, span.bottom - span.top + 1));
        }
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(trace.colour);
        painter->drawRects(rects_.constData(), static_cast<int>(rects_.size()));
        painter->restore();
    }
}

}  // namespace zarnel
