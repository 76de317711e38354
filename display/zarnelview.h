#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>
#include <array>
#include <cstdint>

#include "core/zarnelapp.h"
#include "display/linewidths.h"
#include "display/monitorview.h"
#include "display/repaintcoalescer.h"
#include "display/unitformatter.h"

namespace zarnel {

class PortLink;

// The monitor view: a status line (the byte counters while the port is
// open, else why it is not) above the display lines that the formatter
// makes from the received bytes. Its construction starts the port worker
// and its destruction stops it, so the worker lives exactly as long as the
// view. The worker reaches it only through AddByte and the repaint
// requests, which never touch a widget.
class CZarnelView final : public QAbstractScrollArea, public MonitorView {
    Q_OBJECT

  public:
    // app and link must outlive the view.
    CZarnelView(CZarnelApp& app, PortLink& link, QWidget* parent = nullptr);
    ~CZarnelView() override;

    // Worker thread.
    void AddByte(std::uint8_t byte) override;
    void BreakUnit() override { formatter_.BreakUnit(); }
    // Any thread: merged, and delivered to the window at most ~60 times a second.
    void RequestRepaint() override;
    void RequestRepaint(const Rect& rect) override;

    // The first showing: the document title (through documentTitle), the
    // background, the scroll sizes.
    void OnInitialUpdate();
    // Clear (command 147): forgets the lines and zeroes both counters.
    void OnClear();
    // Copy All (command 151): every line, each followed by CR LF.
    void OnCopyAll();
    // The stop protocol; runs once, when the view goes.
    void OnDestroy();

    [[nodiscard]] UnitFormatter& formatter() { return formatter_; }
    // The text of the status line as it is drawn now.
    [[nodiscard]] QString StatusLineText() const;
    // Brings the scroll sizes and the last line's rectangle up to the lines.
    void UpdateGeometry();

  signals:
    // The document's title is to become title.
    void documentTitle(const QString& title);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void DeliverRepaint();
    const QFont& DisplayFont();
    int LineStep() const;
    void SetScrollSizes(int width, int height);

    CZarnelApp& app_;
    PortLink& link_;
    RepaintCoalescer coalescer_;
    UnitFormatter formatter_;
    LineWidths widths_;  // window thread, with the lines locked
    QTimer throttle_;    // spaces repaints out under a flood
    QFont font_;
    std::array<std::uint8_t, 60> fontBytes_{};
    bool fontMade_ = false;
    bool destroyed_ = false;
};

}  // namespace zarnel
