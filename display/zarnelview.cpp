#include "display/zarnelview.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "display/logfontqt.h"
#include "serial/portlink.h"

namespace zarnel {

namespace {

// The event the repaint requests post; at most one is ever queued.
const QEvent::Type kRepaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Repaints under a flood come at most this often; the eye sees no more.
constexpr int kRepaintIntervalMs = 16;

QString FromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CZarnelView::CZarnelView(CZarnelApp& app, PortLink& link, QWidget* parent)
    : QAbstractScrollArea(parent),
      app_(app),
      link_(link),
      coalescer_([this] { QCoreApplication::postEvent(this, new QEvent(kRepaintEvent)); }),
      formatter_(app.settings, app.bytesRead, app.bytesWritten, coalescer_) {
    throttle_.setSingleShot(true);
    connect(&throttle_, &QTimer::timeout, this, &CZarnelView::DeliverRepaint);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    app_.view.store(this, std::memory_order_release);
    link_.Start();
}

CZarnelView::~CZarnelView() {
    OnDestroy();
}

void CZarnelView::OnDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    // The worker holds portLock until it has left its loop; after Stop it
    // touches nothing of the view's.
    link_.Stop();
    app_.view.store(nullptr, std::memory_order_release);
}

void CZarnelView::AddByte(std::uint8_t byte) {
    formatter_.AddByte(byte);
}

void CZarnelView::RequestRepaint() {
    coalescer_.RequestRepaint();
}

void CZarnelView::RequestRepaint(const Rect& rect) {
    coalescer_.RequestRepaint(rect);
}

bool CZarnelView::event(QEvent* event) {
    if (event->type() == kRepaintEvent) {
        if (!throttle_.isActive()) {
            DeliverRepaint();
        }
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void CZarnelView::DeliverRepaint() {
    const RepaintCoalescer::Pending pending = coalescer_.Take();
    if (!pending.any) {
        return;
    }
    UpdateGeometry();
    if (pending.whole) {
        viewport()->update();
    } else {
        // The requests are in content coordinates; the window shows them
        // shifted by the scroll position.
        const Rect& r = pending.area;
        viewport()->update(
            QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)
                .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()));
    }
    throttle_.start(kRepaintIntervalMs);
}

const QFont& CZarnelView::DisplayFont() {
    const auto bytes = app_.settings.font.Bytes();
    if (!fontMade_ || bytes != fontBytes_) {
        font_ = FontFromLogFont(app_.settings.font);
        fontBytes_ = bytes;
        fontMade_ = true;
    }
    return font_;
}

int CZarnelView::LineStep() const {
    // Steps past any screen's height only come from a damaged file.
    return std::min(app_.settings.font.AbsoluteHeight(), 1000);
}

QString CZarnelView::StatusLineText() const {
    if (app_.portOpen.load(std::memory_order_acquire)) {
        QString text = QString::asprintf("Bytes Read %d / Write %d", app_.bytesRead.load(),
                                         app_.bytesWritten.load());
        if (const std::string notice = app_.PortNotice(); !notice.empty()) {
            text += " - " + FromLocal(notice);
        }
        return text;
    }
    return FromLocal(app_.StatusText());
}

void CZarnelView::SetScrollSizes(int width, int height) {
    const QSize page = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, std::max(0, width - page.width()));
    h->setPageStep(page.width());
    h->setSingleStep(std::max(1, page.width() / 10));
    v->setRange(0, std::max(0, height - page.height()));
    v->setPageStep(page.height());
    v->setSingleStep(std::max(1, page.height() / 10));
}

void CZarnelView::UpdateGeometry() {
    const QFontMetrics metrics(DisplayFont());
    const int step = LineStep();
    int widest = 0;
    std::int64_t y = step;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        const std::size_t count = lines.size();
        widths_.Update(
            lines.FirstSerial(), count, count > 0 ? lines[count - 1].size() : 0,
            [&](std::size_t i) { return metrics.horizontalAdvance(FromLocal(lines[i])); });
        widest = widths_.Widest();
        y = static_cast<std::int64_t>(count + 1) * step;
        const auto clampInt = [](std::int64_t v) {
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));
        };
        if (count > 0) {
            formatter_.SetLastLineRect(Rect{10, clampInt(y - step),
                                            clampInt(2 * static_cast<std::int64_t>(widest)),
                                            clampInt(y + metrics.height())});
        } else {
            formatter_.SetLastLineRect(Rect{10, 0, 0, clampInt(y + metrics.height())});
        }
    }
    SetScrollSizes(widest + 20,
                   static_cast<int>(std::min<std::int64_t>(y, std::numeric_limits<int>::max())));
}

void CZarnelView::OnInitialUpdate() {
    emit documentTitle(QString::fromLocal8Bit(app_.portDescription.c_str()));
    viewport()->update();
    SetScrollSizes(100, 100);
}

void CZarnelView::OnClear() {
    formatter_.Reset();
    UpdateGeometry();
    viewport()->update();
}

void CZarnelView::OnCopyAll() {
    std::string text;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            text += "\r\n";
        }
    }
    QApplication::clipboard()->setText(FromLocal(text));
}

void CZarnelView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometry();
}

void CZarnelView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Paints what is visible and nothing else: the status line when it is in
// view and the lines that cross the viewport.
void CZarnelView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), ColorFromColorRef(app_.settings.backColor));
    const QFont& font = DisplayFont();
    painter.setFont(font);
    painter.setPen(ColorFromColorRef(app_.settings.textColor));
    const QFontMetrics metrics(font);
    const int ascent = metrics.ascent();
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const int step = std::max(LineStep(), 1);
    const int bottom = event->rect().bottom();
    const int top = event->rect().top();

    if (-dy + metrics.height() >= top) {
        painter.drawText(-dx, -dy + ascent, StatusLineText());
    }

    auto lock = formatter_.LockLines();
    const LineBuffer& lines = formatter_.Lines();
    // Line i is drawn with its top at (i + 1) * step.
    const std::int64_t firstVisible = std::max<std::int64_t>(
        0, (static_cast<std::int64_t>(dy) + top - metrics.height()) / step - 1);
    for (std::size_t i = static_cast<std::size_t>(firstVisible); i < lines.size(); ++i) {
        const std::int64_t y = static_cast<std::int64_t>(i + 1) * step - dy;
        if (y > bottom) {
            break;
        }
        painter.drawText(10 - dx, static_cast<int>(y) + ascent, FromLocal(lines[i]));
    }
}

}  // namespace zarnel
