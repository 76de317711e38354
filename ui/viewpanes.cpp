#include "ui/viewpanes.h"

#include <QLabel>
#include <QStatusBar>
#include <algorithm>

#include "core/zarnelapp.h"
#include "display/zarnelview.h"

namespace zarnel {

namespace {

constexpr char kPaused[] = "Paused";
// No window timer is armed for less: the platform's floor.
constexpr int kShortestTimerMs = 10;

}  // namespace

ViewPanes::ViewPanes(CZarnelApp& app, CZarnelView& view, QStatusBar& bar)
    : QObject(&bar), app_(app), view_(view) {
    paused_ = new QLabel(&bar);
    paused_->setObjectName("pausedPane");
    paused_->setAlignment(Qt::AlignCenter);
    paused_->setMinimumWidth(paused_->fontMetrics().horizontalAdvance(kPaused) + 8);
    paused_->setToolTip("The newest data is not followed; End or Ctrl+End follows it again");
    bar.addPermanentWidget(paused_);
    counters_ = new QLabel(&bar);
    counters_->setObjectName("countersPane");
    bar.addPermanentWidget(counters_);

    ShowFollowing(view.Following());
    connect(&view, &CZarnelView::followingChanged, this, &ViewPanes::ShowFollowing);
    countersTimer_.setSingleShot(true);
    connect(&countersTimer_, &QTimer::timeout, this, &ViewPanes::ShowCounters);
    connect(&view, &CZarnelView::contentChanged, this, &ViewPanes::CountersMayHaveChanged);
    ShowCounters();
}

QString ViewPanes::CountersText(std::uint64_t read, std::uint64_t written) {
    return QString("Read %1 / Write %2").arg(read).arg(written);
}

QString ViewPanes::PausedText(std::uint64_t newLines) {
    if (newLines == 0) {
        return kPaused;
    }
    QString digits = QString::number(newLines);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, ',');
    }
    return QString("%1: %2 new %3").arg(kPaused, digits, newLines == 1 ? "line" : "lines");
}

void ViewPanes::ShowFollowing(bool following) {
    SetPausedText(following ? QString() : PausedText(view_.NewLinesWhilePaused()));
}

void ViewPanes::SetPausedText(const QString& text) {
    paused_->setText(text);
    // The count is what the user came for: other panes give way first.
    paused_->setMinimumWidth(paused_->fontMetrics().horizontalAdvance(
                                 text.isEmpty() ? QString(kPaused) : text) +
                             8);
}

void ViewPanes::ShowPaused() {
    if (!view_.Following()) {
        const QString text = PausedText(view_.NewLinesWhilePaused());
        if (paused_->text() != text) {
            SetPausedText(text);
        }
    }
}

// The counters change only with what the view is told of, so an idle
// window arms no timer; a change soon after the last showing waits for
// the rest of the spacing.
void ViewPanes::CountersMayHaveChanged() {
    if (countersTimer_.isActive()) {
        return;
    }
    const qint64 since = sinceCounters_.elapsed();
    if (since >= kCountersEveryMs) {
        ShowCounters();
    } else {
        countersTimer_.start(
            std::max<int>(kCountersEveryMs - static_cast<int>(since), kShortestTimerMs));
    }
}

void ViewPanes::ShowCounters() {
    sinceCounters_.start();
    // Counts only shown: no other memory is read by them.
    const QString text = CountersText(app_.bytesRead.load(std::memory_order_relaxed),
                                      app_.bytesWritten.load(std::memory_order_relaxed));
    if (counters_->text() != text) {
        counters_->setText(text);
        // Grows with the digits and never shrinks back: the counters are
        // read whole, and the panes do not shift as they tick.
        const int width = counters_->fontMetrics().horizontalAdvance(text) + 8;
        if (width > counters_->minimumWidth()) {
            counters_->setMinimumWidth(width);
        }
    }
    ShowPaused();
}

}  // namespace zarnel
