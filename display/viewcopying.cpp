// The monitor view's copying: Copy, Copy All and the X primary selection.
// A copy of many lines is made a step at a time, with progress and Cancel,
// so that the window keeps answering and the worker never waits on the
// lines for longer than one step; its text is bounded.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProgressDialog>

#include "display/zarnelview.h"

namespace zarnel {

namespace {

// Text of at most this many bytes is copied at once; a longer copy goes in
// steps of it, and shows its progress once it has taken kProgressAfterMs.
constexpr std::size_t kCopyStepBytes = std::size_t{1} << 20;
constexpr qint64 kProgressAfterMs = 300;
// The most a copy takes (as UTF-16 in the clipboard, twice this).
constexpr std::uint64_t kMaxCopyBytes = std::uint64_t{64} << 20;
// The primary selection is offered only up to this much: it is made each
// time a selection ends, where waiting is out of place.
constexpr std::uint64_t kMaxPrimaryBytes = kCopyStepBytes;

QString MiB(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1) + " MiB";
}

}  // namespace

void CZarnelView::OnCopyAll() {
    Selection all;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        if (lines.empty()) {
            QApplication::clipboard()->setText(QString());
            return;
        }
        // Ending past the newest line covers its line break too.
        all.Select(TextPoint{lines.FirstSerial(), 0},
                   TextPoint{lines.FirstSerial() + lines.size(), 0});
    }
    CopyToClipboard(all);
}

void CZarnelView::OnCopy() {
    {
        auto lock = formatter_.LockLines();
        selection_.Keep(formatter_.Lines().FirstSerial());
    }
    if (selection_.empty()) {
        OnCopyAll();
        return;
    }
    CopyToClipboard(selection_);
}

void CZarnelView::CopyToClipboard(Selection range) {
    std::uint64_t total = 0;
    {
        auto lock = formatter_.LockLines();
        total = range.ByteCount(formatter_.Lines());
    }
    if (total > kMaxCopyBytes) {
        emit told(QString("Not copied: the selection holds %1 of text, more than Copy takes "
                          "(%2). Select less of it.")
                      .arg(MiB(total), MiB(kMaxCopyBytes)));
        return;
    }
    QString text;
    if (!CopyText(range, total, true, text)) {
        return;
    }
    QApplication::clipboard()->setText(text);
}

bool CZarnelView::CopyText(const Selection& range, std::uint64_t total, bool mayWait,
                           QString& text) {
    text.reserve(static_cast<qsizetype>(total));
    std::string step;
    std::uint64_t next = range.start().line;
    std::uint64_t done = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QProgressDialog> progress;
    for (;;) {
        step.clear();
        bool gone = false;
        {
            auto lock = formatter_.LockLines();
            const LineBuffer& lines = formatter_.Lines();
            // Lines that went while the window was answering between two
            // steps cannot be copied any more.
            gone = next > range.start().line && next < lines.FirstSerial();
            if (!gone) {
                next = range.AppendBytes(lines, next, kCopyStepBytes, step);
            }
        }
        if (gone) {
            emit told("Not copied: the lines being copied left the view meanwhile.");
            return false;
        }
        text += Decode(step);
        done += step.size();
        if (next >= range.LineEnd()) {
            return true;
        }
        if (!mayWait) {
            return false;
        }
        if (progress == nullptr && elapsed.elapsed() >= kProgressAfterMs) {
            progress = std::make_unique<QProgressDialog>("Copying to the clipboard...", "Cancel",
                                                         0, 1000, this);
            progress->setWindowTitle("Zarnel");
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
        }
        if (progress != nullptr) {
            progress->setValue(static_cast<int>(total == 0 ? 0 : done * 1000 / total));
            QCoreApplication::processEvents();
            if (progress->wasCanceled()) {
                emit told("Copy cancelled: the clipboard is as it was.");
                return false;
            }
        }
    }
}

void CZarnelView::OfferPrimarySelection() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection() || selection_.empty()) {
        return;
    }
    std::uint64_t total = 0;
    {
        auto lock = formatter_.LockLines();
        total = selection_.ByteCount(formatter_.Lines());
    }
    QString text;
    if (total <= kMaxPrimaryBytes && CopyText(selection_, total, false, text)) {
        clipboard->setText(text, QClipboard::Selection);
    }
}

}  // namespace zarnel
