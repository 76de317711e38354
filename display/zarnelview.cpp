#include "display/zarnelview.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "display/historyreplay.h"
#include "display/logfontqt.h"
#include "display/textdecode.h"
#include "display/viewlayout.h"
#include "display/viewstyles.h"

namespace zarnel {

namespace {

// The event the repaint requests post; at most one is ever queued.
const QEvent::Type kRepaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// While data streams, repaints come at most this often: about 30 a second,
// which is as fast as anyone reads, and a new line still shows within 40 ms.
constexpr int kRepaintIntervalMs = 33;
// While so much streams that every frame replaces every row, no eye follows
// the rows anyway: frames then come 15 a second, and each costs what a
// frame of the whole view costs. A line after a quiet spell is still shown
// at once (a request long enough after the last frame waits for nothing).
constexpr int kWholeViewIntervalMs = 66;
// No window timer is armed for less: the platform's floor.
constexpr int kShortestTimerMs = 10;

int ClampInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

using viewlayout::kLineLeft;
using viewlayout::kSubPixels;

std::int64_t ToSub(qreal pixels) {
    return std::llround(pixels * kSubPixels);
}

int ToPixels(std::int64_t sub) {
    return ClampInt((sub + kSubPixels - 1) / kSubPixels);
}

// Status texts come from the system (error texts) in the locale's encoding.
QString FromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The text as Latin-1 bytes into out; false when a character is not Latin-1.
bool ToLatin1(const QString& text, std::string& out) {
    out.clear();
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
        out += static_cast<char>(c.unicode());
    }
    return true;
}

// Whether every printable Latin-1 character advances by the same amount.
// Control characters are left out: text layout gives them widths of its
// own (tabs to the next stop), the soft hyphen none.
bool EvenPitch(const std::array<std::int32_t, 256>& advances) {
    for (std::size_t b = 0x21; b < advances.size(); ++b) {
        const bool printable = (b < 0x7F || b >= 0xA0) && b != 0xAD;
        if (printable && advances[b] != advances[0x20]) {
            return false;
        }
    }
    return advances[0x20] > 0;
}

}  // namespace

CZarnelView::CZarnelView(CZarnelApp& app, WorkerControl& worker, LiveLines& lines, QWidget* parent)
    : QAbstractScrollArea(parent),
      app_(app),
      link_(worker),
      coalescer_([this] { QCoreApplication::postEvent(this, new QEvent(kRepaintEvent)); }),
      formatter_(lines.formatter()),
      handOff_(lines.handOff()),
      lines_(lines),
      follow_(app.extra.followNewData) {
    ApplyLineFraming();
    throttle_.setSingleShot(true);
    connect(&throttle_, &QTimer::timeout, this, [this] { DeliverRepaint(true); });
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!adjusting_) {
            atBottom_ = value >= verticalScrollBar()->maximum();
            NoteFollowing();
        }
    });
    followingShown_ = Following();

    app_.view.store(this, std::memory_order_release);
    lines_.Attach(&coalescer_);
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
    lines_.Attach(nullptr);
    app_.view.store(nullptr, std::memory_order_release);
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
            // A request long enough after the last frame is shown at once
            // and arms nothing: at a slow line, one wake-up per block. One
            // that comes sooner waits for the rest of the spacing, held.
            const auto since = std::chrono::steady_clock::now() - lastDelivery_;
            const auto spacing = std::chrono::milliseconds(spacingMs_);
            if (since >= spacing) {
                DeliverRepaint(false);
            } else if (coalescer_.HoldPending()) {
                const auto rest =
                    std::chrono::ceil<std::chrono::milliseconds>(spacing - since).count();
                throttle_.start(std::max<int>(static_cast<int>(rest), kShortestTimerMs));
            }
        }
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool CZarnelView::TakeRedrawAll() {
    const std::uint32_t colors[2] = {app_.settings.backColor, app_.settings.textColor};
    if (colors[0] != shownColors_[0] || colors[1] != shownColors_[1]) {
        shownColors_[0] = colors[0];
        shownColors_[1] = colors[1];
        redrawAll_ = true;
    }
    return std::exchange(redrawAll_, false);
}

// Shows what changed since the last delivery at the cost of what changed:
// lines dropped at the top move the drawn pixels up, a scroll to follow
// the newest line moves them too (scrollContentsBy), and only the status
// line and the lines from the previously newest one on are painted again.
void CZarnelView::DeliverRepaint(bool streaming) {
    // While data streams (the spacing timer took this), requests post
    // nothing until the timer fires and takes again: the window thread is
    // not woken for a repaint it would only put off. A timer that then
    // finds nothing lets the next request post, and is not armed again.
    const RepaintCoalescer::Pending pending =
        streaming ? coalescer_.TakeAndHold() : coalescer_.Take();
    if (!pending.any) {
        return;
    }
    lastDelivery_ = std::chrono::steady_clock::now();
    // Taken back below when this frame turns out to replace every row.
    spacingMs_ = kRepaintIntervalMs;
    const auto wholeView = [&] {
        spacingMs_ = kWholeViewIntervalMs;
        if (streaming) {
            throttle_.start(spacingMs_);
        }
    };
    if (streaming) {
        throttle_.start(spacingMs_);
    }
    const std::uint64_t oldFirst = shownFirst_;
    const std::uint64_t oldEnd = shownFirst_ + shownCount_;
    UpdateGeometry();  // may scroll, to follow
    emit contentChanged();
    const QFontMetrics metrics(DisplayFont());
    // Right of every line drawn since the last full repaint lies only
    // background: the rows' work stops there, which for short lines (HEX
    // with a few columns) is a fraction of the window.
    // A whole-line rule's row reaches across the window, so then does the
    // rows' work.
    const std::int64_t rowsRight =
        highlight_.FillsRows()
            ? std::numeric_limits<int>::max()
            : kLineLeft + static_cast<std::int64_t>(ToPixels(widths_.Widest())) + 2;
    QString status = StatusLineText();
    if (TakeRedrawAll() || shownFirst_ < oldFirst || shownFirst_ > oldEnd) {
        if (shownFirst_ > oldEnd) {
            wholeView();
        }
        rowsDrawnRight_ = rowsRight;
        viewport()->update();  // a new look, or cleared in between
        return;
    }
    rowsDrawnRight_ = std::max(rowsDrawnRight_, rowsRight);
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    // The status line: only the characters that changed (the counters'
    // last digits, most of the time).
    if (const QRect changed = StatusChange(status, metrics, dx, dy); !changed.isEmpty()) {
        viewport()->update(changed);
    }
    statusShown_ = std::move(status);

    const int step = LineStep();
    // Below the lowest line drawn before or now lies only background too:
    // a short view in a tall window moves and sends no more than its lines.
    const std::int64_t lowest =
        static_cast<std::int64_t>(std::max<std::uint64_t>(oldEnd - oldFirst, shownCount_) + 1) *
            step +
        std::max(0, rows_.height - step) - dy;
    const QRect area(0, 0,
                     ClampInt(std::min<std::int64_t>(viewport()->width(), rowsDrawnRight_ - dx)),
                     ClampInt(std::clamp<std::int64_t>(lowest, 0, viewport()->height())));
    if (area.width() <= 0 || area.height() <= 0) {
        return;
    }
    // The first row's top, and the status band's bottom, which lies at or
    // above it.
    const int rowsTop = std::max(0, step - dy);
    const int statusBottom = std::max(0, rows_.height - dy);
    // Lines that went above an anchored view moved the scroll position,
    // not the pixels.
    const std::int64_t shift =
        static_cast<std::int64_t>(shownFirst_ - oldFirst) * step - anchoredPx_;
    if (shift >= area.height() - rowsTop) {
        wholeView();
        viewport()->update(QRect(0, rowsTop, area.width(), area.height() - rowsTop));
        return;
    }
    if (shift > 0) {
        viewport()->scroll(0, static_cast<int>(-shift),
                           QRect(0, statusBottom, area.width(), area.height() - statusBottom));
        // What of the first row lies in the status band did not move.
        if (statusBottom > rowsTop) {
            viewport()->update(QRect(0, rowsTop, area.width(), statusBottom - rowsTop));
        }
    }
    // The previously newest line may have grown; every later one is new.
    const std::uint64_t fromSerial = oldEnd > 0 ? oldEnd - 1 : 0;
    const std::int64_t from =
        fromSerial > shownFirst_ ? static_cast<std::int64_t>(fromSerial - shownFirst_) : 0;
    const int top = ClampInt((from + 1) * step - dy);
    if (top < area.height()) {
        viewport()->update(QRect(0, std::max(top, 0), area.width(), area.height()));
    }
}

// The part of the status band to paint for the status line to read text
// instead of statusShown_. With per-byte advances that is the span from
// the first to the last character that differs, one character wider on
// each side for glyphs that reach past their cell; otherwise the band.
QRect CZarnelView::StatusChange(const QString& text, const QFontMetrics& metrics, int dx,
                                int dy) const {
    if (text == statusShown_) {
        return {};
    }
    const QRect band(0, -dy, viewport()->width(), rows_.height);
    std::string before;
    std::string after;
    if (!useAdvances_ || !ToLatin1(statusShown_, before) || !ToLatin1(text, after)) {
        return band;
    }
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    // Equal lengths: the tail that did not move and did not change stays.
    std::size_t end = std::max(before.size(), after.size());
    if (before.size() == after.size()) {
        while (end > head && before[end - 1] == after[end - 1]) {
            --end;
        }
    }
    // Where the span ends in either text: one cell past its last change,
    // or past its end (background) by the widest character.
    const auto reach = [&](const std::string& bytes) {
        std::int64_t width = 0;
        const std::size_t count = std::min(end + 1, bytes.size());
        for (std::size_t i = 0; i < count; ++i) {
            width += advances_[static_cast<unsigned char>(bytes[i])];
        }
        return end + 1 > bytes.size() ? width + metrics.maxWidth() * kSubPixels : width;
    };
    std::int64_t left = 0;
    for (std::size_t i = 0; i + 1 < head; ++i) {
        left += advances_[static_cast<unsigned char>(before[i])];
    }
    const std::int64_t right = std::max(reach(before), reach(after));
    const int x = ClampInt(left / kSubPixels - dx);
    return QRect(x, -dy, ClampInt(ToPixels(right) - dx) - x + 1, rows_.height).intersected(band);
}

const QFont& CZarnelView::DisplayFont() {
    const auto bytes = app_.settings.font.Bytes();
    if (!fontMade_ || bytes != fontBytes_) {
        font_ = FontFromLogFont(app_.settings.font);
        fontBytes_ = bytes;
        fontMade_ = true;
        rows_ = MeasureTextRows(font_);
        lineStep_ = std::max(LineStepFor(app_.settings.font, rows_), 1);
        const QFontMetricsF metrics(font_);
        for (std::size_t b = 0; b < advances_.size(); ++b) {
            advances_[b] = ToSub(metrics.horizontalAdvance(QChar(static_cast<char16_t>(b))));
        }
        // Adding up per-byte advances is exact only when no pair of
        // characters is kerned or shaped together: in a font whose printable
        // characters all advance alike. That is measured rather than taken
        // from the font's pitch flag, which some monospaced faces (Noto Sans
        // Mono, the usual default) do not set.
        useAdvances_ =
            EvenPitch(advances_) && ToSub(metrics.horizontalAdvance(QStringLiteral("iW"))) ==
                                        advances_['i'] + advances_['W'];
        useGlyphs_ = false;
        if (useAdvances_) {
            rawFont_ = QRawFont::fromFont(font_);
            QString all(static_cast<qsizetype>(glyphs_.size()), QChar());
            for (std::size_t b = 0; b < glyphs_.size(); ++b) {
                all[static_cast<qsizetype>(b)] = QChar(static_cast<char16_t>(b));
            }
            const QList<quint32> indexes = rawFont_.glyphIndexesForString(all);
            useGlyphs_ = rawFont_.isValid() && indexes.size() == all.size();
            for (std::size_t b = 0; useGlyphs_ && b < glyphs_.size(); ++b) {
                glyphs_[b] = indexes[static_cast<qsizetype>(b)];
            }
        }
    }
    return font_;
}

std::int64_t CZarnelView::Measure(std::string_view bytes) const {
    if (useAdvances_ && Encoding() == TextEncoding::Latin1) {
        std::int64_t width = 0;
        for (const char c : bytes) {
            width += advances_[static_cast<unsigned char>(c)];
        }
        return width;
    }
    return ToSub(QFontMetricsF(font_).horizontalAdvance(Decode(bytes)));
}

void CZarnelView::DrawBytes(QPainter& painter, QPointF origin, std::string_view bytes) {
    glyphIndexes_.clear();
    glyphPositions_.clear();
    std::int64_t x = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A character the font has no glyph for is left blank, as text
        // layout leaves it when no other font has one either.
        if (glyphs_[b] != 0) {
            glyphIndexes_.append(glyphs_[b]);
            glyphPositions_.append(QPointF(static_cast<qreal>(x) / kSubPixels, 0));
        }
        x += advances_[b];
    }
    if (glyphIndexes_.isEmpty()) {
        return;
    }
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(glyphIndexes_);
    run.setPositions(glyphPositions_);
    painter.drawGlyphRun(origin, run);
}

void CZarnelView::DrawSelection(QPainter& painter, const PaintLine& line, qreal x, int top,
                                const std::function<void()>& draw) {
    const std::string_view bytes(line.bytes);
    const auto at = [&](std::size_t offset) {
        return x +
               static_cast<qreal>(Measure(bytes.substr(0, offset - line.slice.begin))) / kSubPixels;
    };
    const qreal from = at(line.selBegin);
    const QRectF band(from, top, at(line.selEnd) - from, LineStep());
    const QPalette& colors = viewport()->palette();
    painter.save();
    painter.fillRect(band, colors.color(QPalette::Highlight));
    // The same glyphs at the same places, only in the other colour.
    painter.setClipRect(band, Qt::IntersectClip);
    painter.setPen(colors.color(QPalette::HighlightedText));
    draw();
    painter.restore();
}

void CZarnelView::DrawStatus(QPainter& painter, QPointF origin, const QRect& area) {
    if (!useGlyphs_ || !ToLatin1(statusShown_, latin1_)) {
        painter.drawText(origin, statusShown_);
        return;
    }
    // Only the characters whose cells reach into the area, and one more on
    // each side: a few digits, when the counters moved.
    const std::int64_t from = static_cast<std::int64_t>(area.left() - origin.x()) * kSubPixels;
    const std::int64_t to = static_cast<std::int64_t>(area.right() + 1 - origin.x()) * kSubPixels;
    std::size_t first = 0;
    std::int64_t x = 0;
    while (first + 1 < latin1_.size() &&
           x + advances_[static_cast<unsigned char>(latin1_[first])] +
                   advances_[static_cast<unsigned char>(latin1_[first + 1])] <=
               from) {
        x += advances_[static_cast<unsigned char>(latin1_[first])];
        ++first;
    }
    std::size_t last = first;
    for (std::int64_t edge = x; last < latin1_.size() && edge < to; ++last) {
        edge += advances_[static_cast<unsigned char>(latin1_[last])];
    }
    last = std::min(last + 1, latin1_.size());
    DrawBytes(painter, origin + QPointF(static_cast<qreal>(x) / kSubPixels, 0),
              std::string_view(latin1_).substr(first, last - first));
}

QString CZarnelView::Decode(std::string_view bytes) const {
    std::u16string text;
    AppendDecoded(bytes, Encoding(), text);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

int CZarnelView::LineStep() {
    DisplayFont();
    return lineStep_;
}

QString CZarnelView::StatusLineText() const {
    if (app_.portOpen.load(std::memory_order_acquire)) {
        QString text = QString::asprintf("Bytes Read %llu / Write %llu",
                                         static_cast<unsigned long long>(app_.bytesRead.load()),
                                         static_cast<unsigned long long>(app_.bytesWritten.load()));
        if (const std::string notice = app_.PortNotice(); !notice.empty()) {
            text += " - " + FromLocal(notice);
        }
        return WithHistoryNotice(text);
    }
    return WithHistoryNotice(FromLocal(app_.StatusText()));
}

void CZarnelView::SetScrollSizes(int width, int height) {
    const QSize page = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    adjusting_ = true;
    h->setRange(0, std::max(0, width - page.width()));
    h->setPageStep(page.width());
    h->setSingleStep(std::max(1, page.width() / 10));
    v->setRange(0, std::max(0, height - page.height()));
    v->setPageStep(page.height());
    v->setSingleStep(std::max(1, page.height() / 10));
    adjusting_ = false;
}

void CZarnelView::FollowIfAtBottom() {
    QScrollBar* v = verticalScrollBar();
    // While the button is held on a selection, the text stays under the
    // pointer; following goes on from the release.
    if (follow_ && atBottom_ && !dragging_ && v->value() != v->maximum()) {
        adjusting_ = true;
        v->setValue(v->maximum());
        adjusting_ = false;
    }
}

void CZarnelView::SetFollowNewData(bool on) {
    follow_ = on;
    app_.extra.followNewData = on;
    if (on) {
        atBottom_ = true;
        FollowIfAtBottom();
    }
    NoteFollowing();
}

void CZarnelView::ResumeFollowing() {
    if (!follow_) {
        SetFollowNewData(true);
        emit followNewDataChanged(true);
    }
    atBottom_ = true;
    // Back to `rows`: the lines kept while paused go now.
    UpdateGeometry();
    QScrollBar* v = verticalScrollBar();
    v->setValue(v->maximum());
    NoteFollowing();
    viewport()->update();
    // A frame for those who count the lines (the find bar).
    coalescer_.RequestRepaint();
}

std::uint64_t CZarnelView::NewLinesWhilePaused() const {
    const std::uint64_t end = shownFirst_ + shownCount_;
    return holdingStill_ && !Following() && end > pauseEnd_ ? end - pauseEnd_ : 0;
}

void CZarnelView::HoldIfStill() {
    if (!HoldsStill()) {
        return;
    }
    // From this moment on, not from the next frame: lines that arrive
    // before it must not take the text on screen with them.
    auto lock = formatter_.LockLines();
    LineBuffer& held = formatter_.HoldLines();
    if (!held.Holding()) {
        held.Hold(std::max(held.FirstSerial(), shownFirst_));
    }
}

void CZarnelView::NoteFollowing() {
    HoldIfStill();
    if (Following() != followingShown_) {
        followingShown_ = Following();
        emit followingChanged(followingShown_);
        if (followingShown_) {
            // The next frame gives back the lines kept while paused, even
            // when no new one comes.
            coalescer_.RequestRepaint();
        }
    }
}

void CZarnelView::OnTextEncodingChanged() {
    UpdateGeometry();
    viewport()->update();
}

void CZarnelView::NoteLockHold(std::chrono::steady_clock::time_point since, std::size_t copied) {
    const auto held = std::chrono::steady_clock::now() - since;
    lockUse_.longestHold = std::max(lockUse_.longestHold, held);
    lockUse_.longestCopy = std::max(lockUse_.longestCopy, copied);
}

bool CZarnelView::ForgetDrawnIfReplaced() {
    if (handOff_.TakeReplaced()) {
        selection_.Clear();
        widths_.Reset();
        shaped_.clear();
        redrawAll_ = true;
        return true;
    }
    return false;
}

void CZarnelView::UpdateGeometry() {
    const bool replaced = ForgetDrawnIfReplaced();
    const int step = LineStep();  // makes the font first
    anchoredPx_ = 0;
    const bool still = HoldsStill();
    if (still && !holdingStill_) {
        pauseEnd_ = shownFirst_ + shownCount_;
    } else if (!still && holdingStill_) {
        redrawAll_ = true;  // the lines kept meanwhile go at once
    }
    holdingStill_ = still;
    // Widths and shapes hold for one font and one encoding only.
    if (!measuredAny_ || measuredFont_ != fontBytes_ || measuredEncoding_ != Encoding()) {
        measuredAny_ = true;
        measuredFont_ = fontBytes_;
        measuredEncoding_ = Encoding();
        widths_.Reset();
        shaped_.clear();
        redrawAll_ = true;
    }
    {
        auto lock = formatter_.LockLines();
        const auto since = std::chrono::steady_clock::now();
        // The view always holds the lines it places from here on, so that
        // its paints find them however fast lines arrive and drop: a paint
        // draws the lines this update measured. While it follows, each
        // update gives the last frame's lines back (down to `rows`) and
        // holds its own; while it holds still, the hold stays where the
        // pause began, so the text neither goes nor moves.
        LineBuffer& held = formatter_.HoldLines();
        if (!still) {
            held.Release();
            held.Hold(held.FirstSerial());
        } else if (!held.Holding()) {
            held.Hold(held.FirstSerial());  // cleared or replaced meanwhile
        }
        if (const auto rewritten = formatter_.TakeRewrittenLine()) {
            widths_.Forget(*rewritten);
        }
        widths_.Collect(formatter_.Lines(), widthWork_);
        selection_.Keep(widthWork_.firstSerial);
        // The newest line's rectangle as the last measuring left it: a
        // unit that extends the line repaints this band.
        const std::size_t count = widthWork_.count;
        const std::int64_t y = static_cast<std::int64_t>(count + 1) * step;
        const std::int64_t widest = ToPixels(widths_.Widest());
        formatter_.SetLastLineRect(count > 0 ? Rect{kLineLeft, ClampInt(y - step),
                                                    ClampInt(2 * widest + kLineLeft),
                                                    ClampInt(y + rows_.height)}
                                             : Rect{kLineLeft, 0, 0, ClampInt(y + rows_.height)});
        std::size_t copied = 0;
        for (const auto& tail : widthWork_.tails) {
            copied += tail.bytes.size();
        }
        NoteLockHold(since, copied);
    }
    widths_.Apply(widthWork_, Encoding(),
                  [this](std::string_view bytes) { return Measure(bytes); });
    // Lines the hold's bound dropped above a view that holds still.
    const std::uint64_t dropped = still && !replaced && widthWork_.firstSerial > shownFirst_
                                      ? widthWork_.firstSerial - shownFirst_
                                      : 0;
    if (replaced) {
        pauseEnd_ = widthWork_.firstSerial + widthWork_.count;
    }
    shownFirst_ = widthWork_.firstSerial;
    shownCount_ = widthWork_.count;
    // Down to the end of the last line's ink: following new data then shows
    // the newest line whole, descenders and underscores included.
    const std::int64_t height =
        static_cast<std::int64_t>(shownCount_) * step + std::max(step, rows_.height);
    QScrollBar* v = verticalScrollBar();
    const int before = v->value();
    anchoring_ = dropped > 0;
    SetScrollSizes(ClampInt(static_cast<std::int64_t>(ToPixels(widths_.Widest())) + 2 * kLineLeft),
                   ClampInt(height));
    if (dropped > 0) {
        // The text on screen stays on its lines as long as they are kept;
        // once they go too, the view shows the oldest kept.
        adjusting_ = true;
        const auto lines = static_cast<std::int64_t>(
            std::min<std::uint64_t>(dropped, std::numeric_limits<int>::max()));
        v->setValue(ClampInt(std::max<std::int64_t>(0, before - lines * step)));
        adjusting_ = false;
        anchoredPx_ = before - v->value();
    }
    anchoring_ = false;
    FollowIfAtBottom();
}

void CZarnelView::OnInitialUpdate() {
    emit documentTitle(QString::fromLocal8Bit(app_.portDescription.c_str()));
    viewport()->update();
    SetScrollSizes(100, 100);
}

void CZarnelView::OnClear() {
    selection_.Clear();
    formatter_.Reset();
    widths_.Reset();
    shaped_.clear();
    UpdateGeometry();
    viewport()->update();
    emit contentChanged();
}

LineFraming FramingOf(const ExtraSettings& extra) {
    LineFraming framing;
    framing.timestamps = extra.showTimestamps;
    framing.silenceMs = extra.breakAfterSilence ? std::max(extra.silenceMs, 1) : 0;
    framing.breakByte = extra.breakAfterByte ? extra.breakByte : -1;
    framing.charColumn = extra.charColumn;
    framing.floatShortest = extra.floatShortest;
    framing.timestampMode = extra.timestampMode;
    framing.ansiColours = extra.ansiColours;
    return framing;
}

void CZarnelView::ApplyLineFraming() {
    formatter_.SetFraming(FramingOf(app_.extra));
}

void CZarnelView::ShowReplaced() {
    UpdateGeometry();
    viewport()->update();
}

void CZarnelView::PauseHere() {
    UpdateGeometry();
    atBottom_ = false;
    NoteFollowing();
    viewport()->update();
}

void CZarnelView::SetHistoryNotice(const QString& notice) {
    historyNotice_ = notice;
    viewport()->update();
}

QString CZarnelView::WithHistoryNotice(QString text) const {
    if (!historyNotice_.isEmpty()) {
        text += " - " + historyNotice_;
    }
    return text;
}

void CZarnelView::OnSelectAll() {
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        if (lines.empty()) {
            return;
        }
        const std::uint64_t last = lines.FirstSerial() + lines.size() - 1;
        selection_.Select(TextPoint{lines.FirstSerial(), 0},
                          TextPoint{last, lines[lines.size() - 1].size()});
    }
    viewport()->update();
    OfferPrimarySelection();
}

void CZarnelView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometry();
}

void CZarnelView::scrollContentsBy(int dx, int dy) {
    // What is drawn moves with the content; only the uncovered band is
    // painted. An anchoring move of the content is one the pixels already
    // show: the lines above the drawn text went.
    if (anchoring_) {
        dy = 0;
    }
    if (dx != 0 || dy != 0) {
        viewport()->scroll(dx, dy);
    }
}

void CZarnelView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    if (shift && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                  key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End)) {
        ExtendByKey(*event);
        OfferPrimarySelection();
        return;
    }
    if (key == Qt::Key_End) {
        ResumeFollowing();
        return;
    }
    if (key == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
        return;
    }
    if (key == Qt::Key_Escape && selection_.active()) {
        const Selection before = selection_;
        selection_.Clear();
        RepaintSelection(before);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Paints what is asked for and nothing else: the status line when it is in
// view and the part of each line that crosses the area. The parts are
// copied out with the lines locked and drawn after the lock is released.
void CZarnelView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRegion& region = event->region();
    const QColor back = ColorFromColorRef(app_.settings.backColor);
    for (const QRect& r : region) {
        painter.fillRect(r, back);
    }
    const QFont& font = DisplayFont();
    painter.setFont(font);
    painter.setPen(ColorFromColorRef(app_.settings.textColor));
    const QFontMetrics metrics(font);
    const int baseline = rows_.baseline;
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const int step = LineStep();
    const QRect bounds = event->rect();
    const int width = viewport()->width();

    // The status band's pixels always read statusShown_: a paint of all
    // of it takes the text as it is now, a paint of a part (the span a
    // delivery found changed, or an exposed piece) draws the same text.
    const QRect band(0, -dy, width, rows_.height);
    if (region.intersects(band)) {
        if (QRegion(band).subtracted(region).isEmpty()) {
            statusShown_ = StatusLineText();
        }
        DrawStatus(painter, QPointF(-dx, -dy + baseline), region.intersected(band).boundingRect());
    }

    // Line i has its top at (i + 1) * step, so the line at content y is
    // y / step - 1; one more above is taken as a margin.
    const std::int64_t firstVisible =
        std::max<std::int64_t>(0, (static_cast<std::int64_t>(dy) + bounds.top()) / step - 2);
    const std::int64_t lastVisible = (static_cast<std::int64_t>(dy) + bounds.bottom()) / step;
    const std::int64_t left = (static_cast<std::int64_t>(dx) - kLineLeft) * kSubPixels;
    const std::int64_t right = left + static_cast<std::int64_t>(width) * kSubPixels;
    const bool glyphs = DrawsGlyphs();
    std::size_t used = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    // Rows are placed as the last geometry update saw the lines, not as
    // they are now: what is already drawn was scrolled to that state, so a
    // line the worker dropped since must not move the rest up here. The
    // next delivery scrolls by what changed in between.
    std::int64_t lag = 0;
    bool refresh = false;
    // No character is narrower than a pixel, nor than the space in a font
    // measured by per-byte advances.
    const std::int64_t narrowest = useAdvances_ ? std::max<std::int64_t>(advances_[' '], kSubPixels) : kSubPixels;
    const std::size_t unmeasuredBytes =
        static_cast<std::size_t>(std::max<std::int64_t>(right, 0) / narrowest + 2);
    const QRegion rowsArea = region.subtracted(QRegion(0, -dy, width, rows_.height));
    {
        auto lock = formatter_.LockLines();
        const auto since = std::chrono::steady_clock::now();
        const LineBuffer& lines = formatter_.Lines();
        first = lines.FirstSerial();
        end = first + lines.size();
        lag = first > shownFirst_ ? static_cast<std::int64_t>(first - shownFirst_) : 0;
        // Rows this paint must fill whose lines are gone already: the drawn
        // picture cannot be kept in step, so this paint shows the lines as
        // they are and the next delivery redraws everything. The status
        // band does not count: every delivery paints it, and the top of the
        // first row that reaches into it with it, so a gone line there costs
        // a few blank pixel rows for one frame, not a full redraw.
        const int goneTop = ClampInt(step - dy);
        const int goneBottom = ClampInt(lag * step - dy + std::max(step, rows_.height));
        if (lag > 0 && rowsArea.intersects(QRect(0, goneTop, width, goneBottom - goneTop))) {
            lag = 0;
            redrawAll_ = true;
            refresh = true;
        }
        std::size_t copied = 0;
        for (std::int64_t row = firstVisible; row <= lastVisible; ++row) {
            const std::int64_t i = row - lag;
            if (i < 0) {
                continue;  // dropped since the rows were placed
            }
            if (i >= static_cast<std::int64_t>(lines.size())) {
                break;
            }
            const int top = ClampInt((row + 1) * step - dy);
            if (!region.intersects(QRect(0, top, width, std::max(step, rows_.height)))) {
                continue;
            }
            const std::uint64_t serial = first + static_cast<std::uint64_t>(i);
            if (lag == 0 && !refresh && serial >= shownFirst_ + shownCount_) {
                // Came after the geometry update, while the lines it placed
                // are all here: this frame shows the lines as they were
                // then, so that a row is never drawn shorter than the line
                // it shows while the one below runs on; the next delivery
                // brings these.
                break;
            }
            const std::string& text = lines[static_cast<std::size_t>(i)];
            if (used == paintLines_.size()) {
                paintLines_.emplace_back();
            }
            PaintLine& line = paintLines_[used++];
            line.serial = first + static_cast<std::uint64_t>(i);
            line.finished = line.serial + 1 < end;
            line.slice = widths_.SliceFor(line.serial, text.size(), left, right);
            if (line.serial < shownFirst_ || line.serial - shownFirst_ >= shownCount_) {
                // Not measured: it came after the last geometry update, or
                // the hold's bound dropped the lines placed here. It is
                // drawn from its start as far as the widest row could
                // reach, so that no frame of a flood is left empty.
                line.slice = LineWidths::Slice{0, std::min(text.size(), unmeasuredBytes), 0};
            }
            const SelectedBytes selected = selection_.On(line.serial, text.size());
            line.selBegin = std::max(selected.begin, line.slice.begin);
            line.selEnd = std::min(selected.end, line.slice.end);
            line.runs = lines.RunsOf(static_cast<std::size_t>(i));
            highlight_.Take(used - 1, line.serial, text, line.slice.begin, line.slice.end, top,
                            Encoding());
            const auto cached = shaped_.find(line.serial);
            // A selection, or marking matches, measures the bytes, so they
            // are copied then; so does drawing in styles, the rules' too.
            const bool reuse = !glyphs && finder_ == nullptr && line.finished && line.runs.empty() &&
                               !highlight_.Active() &&
                               line.selBegin >= line.selEnd && cached != shaped_.end() &&
                               cached->second.begin == line.slice.begin &&
                               cached->second.end == line.slice.end;
            if (reuse) {
                line.bytes.clear();
            } else {
                line.bytes.assign(text, line.slice.begin, line.slice.end - line.slice.begin);
                copied += line.bytes.size();
            }
        }
        // A view that follows needs its lines only until they are copied:
        // from here to the next update the buffer keeps `rows` again, so a
        // flood does not pile up a frame's worth of lines in between.
        if (!holdingStill_ && !HoldsStill()) {
            formatter_.HoldLines().Release();
        }
        NoteLockHold(since, copied);
    }
    if (refresh) {
        coalescer_.RequestRepaint();
    }
    const StyledLineDraw styled{
        [this](std::string_view bytes) { return Measure(bytes); },
        [&](QPointF origin, std::string_view bytes, const QFont* styledFont) {
            if (styledFont != nullptr) {
                painter.setFont(*styledFont);
                painter.drawText(origin, Decode(bytes));
                painter.setFont(font);
            } else if (glyphs) {
                DrawBytes(painter, origin, bytes);
            } else {
                painter.drawText(origin, Decode(bytes));
            }
        },
        ColorFromColorRef(app_.settings.textColor), back, font};
    const auto styledBytes = [&](const PaintLine& line) {
        return StyledBytes{line.bytes, line.slice.begin,
                           static_cast<qreal>(kLineLeft - dx) +
                               static_cast<qreal>(line.slice.x) / kSubPixels};
    };
    // The rules' colours go over the line's own.
    highlight_.Match(used);
    for (std::size_t n = 0; n < used; ++n) {
        if (const LineHighlight* rules = highlight_.ResultOf(n); rules != nullptr) {
            paintLines_[n].runs = OverlayRuns(paintLines_[n].runs, rules->runs);
        }
    }
    highlight_.PaintRowBackgrounds(painter, used, width, step);
    for (std::size_t n = 0; n < used; ++n) {
        const PaintLine& line = paintLines_[n];
        if (!line.runs.empty()) {
            const auto row = static_cast<std::int64_t>(line.serial - first) + lag;
            PaintRunBackgrounds(painter, line.runs, styledBytes(line),
                                ClampInt((row + 1) * step - dy), step, styled);
        }
    }
    DrawMatches(painter, used, first, lag);

    std::unordered_map<std::uint64_t, Shaped> kept;
    for (std::size_t n = 0; n < used; ++n) {
        PaintLine& line = paintLines_[n];
        const auto row = static_cast<std::int64_t>(line.serial - first) + lag;
        const int top = ClampInt((row + 1) * step - dy);
        const qreal x =
            static_cast<qreal>(kLineLeft - dx) + static_cast<qreal>(line.slice.x) / kSubPixels;
        bool selecting = false;
        // Runs that only colour the background (most highlight rules) were
        // painted behind the text: the text itself is drawn as plain text.
        const bool styledText =
            std::any_of(line.runs.begin(), line.runs.end(), [](const StyleRun& run) {
                return run.style.foreground || run.style.flags != 0;
            });
        const auto draw = [&] {
            if (styledText) {
                PaintRunText(painter, line.runs, styledBytes(line), top + baseline, styled,
                             selecting ? std::optional<QColor>(painter.pen().color())
                                       : std::nullopt);
                return;
            }
            if (glyphs) {
                DrawBytes(painter, QPointF(x, top + baseline), line.bytes);
                return;
            }
            if (!line.finished) {
                painter.drawText(QPointF(x, top + baseline), Decode(line.bytes));
                return;
            }
            auto cached = shaped_.find(line.serial);
            if (cached == shaped_.end() || cached->second.begin != line.slice.begin ||
                cached->second.end != line.slice.end) {
                Shaped shaped{line.slice.begin, line.slice.end, QStaticText(Decode(line.bytes))};
                shaped.text.setTextFormat(Qt::PlainText);
                shaped.text.setPerformanceHint(QStaticText::AggressiveCaching);
                shaped.text.prepare(QTransform(), font);
                cached = shaped_.insert_or_assign(line.serial, std::move(shaped)).first;
            }
            // Static text is placed by the top of its ascent.
            painter.drawStaticText(QPointF(x, top + baseline - metrics.ascent()),
                                   cached->second.text);
            kept.insert(*cached);
        };
        draw();
        if (line.selBegin < line.selEnd) {
            selecting = true;
            DrawSelection(painter, line, x, top, draw);
        }
    }
    // Lines that are no longer painted give their shapes up; lines painted
    // around this area keep theirs for the next repaint.
    if (shaped_.size() > 4 * std::max<std::size_t>(used, 64)) {
        shaped_ = std::move(kept);
    }
}

// --- Find ---

void CZarnelView::SetFindMatches(LineFinder* finder, std::optional<FindMatch> current) {
    finder_ = finder;
    currentMatch_ = finder != nullptr ? current : std::nullopt;
    viewport()->update();
}

void CZarnelView::FollowAgain() {
    if (follow_) {
        atBottom_ = true;
        FollowIfAtBottom();
    }
}

void CZarnelView::ShowMatch(const FindMatch& match) {
    UpdateGeometry();
    if (match.begin.serial < shownFirst_ || match.begin.serial >= shownFirst_ + shownCount_) {
        return;
    }
    const int step = LineStep();
    const std::int64_t top = static_cast<std::int64_t>(match.begin.serial - shownFirst_ + 1) * step;
    QScrollBar* v = verticalScrollBar();
    const int page = viewport()->height();
    if (top < v->value() + step || top + 2 * step > v->value() + page) {
        v->setValue(ClampInt(top - page / 2));
    }
    // Looking at a match: new data must not scroll it away.
    atBottom_ = false;
    NoteFollowing();
    std::string before;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        const std::uint64_t first = lines.FirstSerial();
        if (match.begin.serial >= first && match.begin.serial < first + lines.size()) {
            const std::string& line = lines[static_cast<std::size_t>(match.begin.serial - first)];
            before.assign(line, 0, std::min(match.begin.offset, line.size()));
        }
    }
    const int x = kLineLeft + ToPixels(Measure(before));
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    if (x < h->value() + kLineLeft || x > h->value() + width - width / 4) {
        h->setValue(std::max(0, x - width / 3));
    }
    viewport()->update();
}

void CZarnelView::DrawMatches(QPainter& painter, std::size_t used, std::uint64_t first,
                              std::int64_t lag) {
    if (finder_ == nullptr || used == 0) {
        return;
    }
    const std::uint64_t low = paintLines_[0].serial;
    const std::uint64_t high = paintLines_[used - 1].serial;
    const std::vector<FindMatch> matches = finder_->InLines(low, high + 1);
    if (matches.empty()) {
        return;
    }
    const int step = LineStep();
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const QColor marked(255, 230, 100);
    const QColor current(255, 150, 50);
    // Painted lines by serial: they rise with the rows.
    std::vector<std::size_t> bySerial(static_cast<std::size_t>(high - low + 1), used);
    for (std::size_t n = 0; n < used; ++n) {
        bySerial[static_cast<std::size_t>(paintLines_[n].serial - low)] = n;
    }
    for (const FindMatch& match : matches) {
        const std::uint64_t from = std::max(match.begin.serial, low);
        const std::uint64_t to = std::min(match.end.serial, high);
        for (std::uint64_t serial = from; serial <= to; ++serial) {
            const std::size_t n = bySerial[static_cast<std::size_t>(serial - low)];
            if (n == used) {
                continue;
            }
            const PaintLine& line = paintLines_[n];
            // The match's bytes in this line, within what is drawn of it.
            const std::size_t begin = serial == match.begin.serial ? match.begin.offset : 0;
            const std::size_t end = serial == match.end.serial
                                        ? match.end.offset
                                        : line.slice.begin + line.bytes.size();
            const std::size_t drawnEnd = line.slice.begin + line.bytes.size();
            const std::size_t b = std::clamp(begin, line.slice.begin, drawnEnd);
            const std::size_t e = std::clamp(end, line.slice.begin, drawnEnd);
            if (e <= b) {
                continue;
            }
            const std::string_view bytes(line.bytes);
            const std::int64_t left = line.slice.x + Measure(bytes.substr(0, b - line.slice.begin));
            const std::int64_t right = left + Measure(bytes.substr(b - line.slice.begin, e - b));
            const auto row = static_cast<std::int64_t>(serial - first) + lag;
            const int top = ClampInt((row + 1) * step - dy);
            const qreal x =
                static_cast<qreal>(kLineLeft - dx) + static_cast<qreal>(left) / kSubPixels;
            painter.fillRect(QRectF(x, top, static_cast<qreal>(right - left) / kSubPixels, step),
                             currentMatch_ == match ? current : marked);
        }
    }
}

}  // namespace zarnel
