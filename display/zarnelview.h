#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStaticText>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/monitorview.h"
#include "core/receivehistory.h"
#include "core/workercontrol.h"
#include "core/zarnelapp.h"
#include "display/linefinder.h"
#include "display/linewidths.h"
#include "display/livelines.h"
#include "display/repaintcoalescer.h"
#include "display/replayhandoff.h"
#include "display/selection.h"
#include "display/textrows.h"
#include "display/unitformatter.h"
#include "display/viewhighlight.h"

namespace zarnel {

// The line framing that the settings of the Record menu ask for.
[[nodiscard]] LineFraming FramingOf(const ExtraSettings& extra);

// The monitor view: a status line (the byte counters while the port is
// open, else why it is not) above the display lines that the formatter
// makes from the received bytes. Its construction starts the port worker
// and its destruction stops it (asking the byte path's owner), so the
// worker lives exactly as long as the view. The lines it paints are the
// byte path's (LiveLines); the worker reaches the view only through their
// repaint requests, which never touch a widget.
//
// Its cost does not grow with the length of a line: widths are measured
// as lines grow, only the visible part of each visible line is copied out
// (with linesLock held for the copy alone) and drawn, and while data
// streams the window repaints at most about 30 times a second, scrolling
// what is already drawn and painting only the lines that changed.
class CZarnelView final : public QAbstractScrollArea, public MonitorView {
    Q_OBJECT

  public:
    // app, the worker and the lines must outlive the view.
    CZarnelView(CZarnelApp& app, WorkerControl& worker, LiveLines& lines,
                QWidget* parent = nullptr);
    ~CZarnelView() override;

    // Any thread: merged, and delivered to the window at most ~30 times a second.
    void RequestRepaint() override;
    void RequestRepaint(const Rect& rect) override;

    // The first showing: the document title (through documentTitle), the
    // background, the scroll sizes.
    void OnInitialUpdate();
    // Clear (command 147): forgets the lines and zeroes both counters.
    void OnClear();
    // Copy All (command 151): every line, each followed by CR LF.
    void OnCopyAll();
    // Copy: the selection's bytes (lines joined by CR LF), or Copy All
    // when nothing is selected. A copy of more than a megabyte of text goes
    // in steps, showing progress with Cancel after a moment; one of more
    // than 64 MiB is refused (told).
    void OnCopy();
    // Select All: every line kept now.
    void OnSelectAll();
    [[nodiscard]] const Selection& selection() const { return selection_; }
    // The stop protocol; runs once, when the view goes.
    void OnDestroy();

    // Follow New Data: while on, and while the user has not scrolled up
    // away from the bottom, the newest line stays in sight.
    void SetFollowNewData(bool on);
    // End: back to the bottom, following again (turning Follow New Data
    // on if it was off).
    void ResumeFollowing();
    // Whether the newest line is kept in sight now: Follow New Data is on
    // and the user has not scrolled away from the bottom.
    [[nodiscard]] bool Following() const { return follow_ && atBottom_; }
    // Lines started since the view last stopped following (as of the last
    // geometry update); 0 while it follows. Their count beyond `rows` is
    // bounded by LineBuffer's hold: past it the oldest lines go.
    [[nodiscard]] std::uint64_t NewLinesWhilePaused() const;
    // Redraws every line in the text encoding of app.extra.
    void OnTextEncodingChanged();

    // --- The receive history's commands ---

    // The lines as a member of the byte path: Show Again and Open Capture
    // install their renderings through it (HistoryJobs); the counters stay.
    [[nodiscard]] ReplayHandOff& handOff() { return handOff_; }
    // After such an install: measures and draws the new lines.
    void ShowReplaced();
    // Stops following where the view is, as scrolling up does: an opened
    // capture stays in sight, and live lines gather below it, until the
    // user goes back to the end.
    void PauseHere();
    // The framing of app.extra, for what comes next.
    void ApplyLineFraming();
    // A remark about the history shown after the status line's text (what
    // was kept of an opened file); empty for none.
    void SetHistoryNotice(const QString& notice);

    // --- Find ---

    // Marks every match finder finds in the painted lines, current in a
    // colour of its own; a null finder marks none. finder must stay until
    // it is taken away again.
    void SetFindMatches(LineFinder* finder, std::optional<FindMatch> current);
    // Scrolls match into sight; while following new data, following
    // pauses until the user goes back to the end (End) or FollowAgain.
    void ShowMatch(const FindMatch& match);
    // Follows new data again if Follow New Data is on.
    void FollowAgain();

    // --- Highlight rules (display/viewhighlight.cpp) ---

    // Colours what highlighter's rules match in the lines painted from now
    // on (null: none) and repaints. A rule that stops at its limit on a
    // line is told once (told).
    void SetHighlighter(std::shared_ptr<const Highlighter> highlighter);
    // The rules that stopped at their limit on some line since the last set.
    [[nodiscard]] const std::vector<std::size_t>& HighlightRulesStopped() const {
        return highlight_.StoppedRules();
    }

    [[nodiscard]] UnitFormatter& formatter() { return formatter_; }
    // The text of the status line as it is drawn now.
    [[nodiscard]] QString StatusLineText() const;
    // The status line as the window has it drawn or is about to: the last
    // delivery's or full paint's text.
    [[nodiscard]] const QString& StatusShown() const { return statusShown_; }
    // Brings the widths, the scroll sizes and the last line's rectangle up
    // to the lines.
    void UpdateGeometry();

    // Whether lines are measured and drawn a byte at a time (a monospaced
    // font in Latin-1) rather than laid out as text; as of the last paint.
    [[nodiscard]] bool DrawsBytes() const { return DrawsGlyphs(); }

    // What the window thread did with linesLock held, since the last reset:
    // the bytes it copied and its longest hold.
    struct LockUse {
        std::size_t longestCopy = 0;
        std::chrono::nanoseconds longestHold{0};
    };
    [[nodiscard]] const LockUse& lockUse() const { return lockUse_; }
    void ResetLockUse() { lockUse_ = LockUse{}; }

  signals:
    // The document's title is to become title.
    void documentTitle(const QString& title);
    // Following() became following.
    void followingChanged(bool following);
    // The view turned Follow New Data on or off itself (End resumes it).
    void followNewDataChanged(bool on);
    // The context menu's Find...: the window opens its search.
    void findRequested();
    // A repaint was delivered or the view cleared: the lines or the byte
    // counters may have changed. At most about 30 times a second.
    void contentChanged();
    // A word for the status bar: a copy refused, cancelled or cut short.
    void told(const QString& text);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // Puts range's text on the clipboard (CopyText), or tells why not.
    // range is a copy: the selection may change while the window answers
    // between the steps of a long copy.
    void CopyToClipboard(Selection range);
    // range's text, of total bytes, into text, a step at a time; while
    // mayWait, between steps with progress and Cancel once it takes long.
    // False when it was cancelled, the lines went meanwhile (told), or it
    // needed more than one step and may not wait.
    bool CopyText(const Selection& range, std::uint64_t total, bool mayWait, QString& text);
    // The X primary selection (middle-click paste) gets the selection's
    // text, when the platform has one and the text is short.
    void OfferPrimarySelection();

    // One visible line's drawn part, copied out of the formatter.
    struct PaintLine {
        std::uint64_t serial = 0;
        bool finished = false;
        LineWidths::Slice slice;
        std::string bytes;
        // The selected bytes within the slice; none when equal.
        std::size_t selBegin = 0;
        std::size_t selEnd = 0;
        std::vector<StyleRun> runs;  // the line's style (none for most)
    };
    // A finished line's drawn part, shaped once.
    struct Shaped {
        std::size_t begin = 0;
        std::size_t end = 0;
        QStaticText text;
    };

    // streaming: taken by the spacing timer, which is armed again.
    void DeliverRepaint(bool streaming);
    const QFont& DisplayFont();
    // From one line's top to the next: the font's whole cell, so rows never
    // overlap (see LineStepFor).
    int LineStep();
    void SetScrollSizes(int width, int height);
    void FollowIfAtBottom();
    // Whether the text on screen must not move: the view does not follow
    // new data, or a drag is selecting.
    [[nodiscard]] bool HoldsStill() const { return !Following() || dragging_; }
    void NoteLockHold(std::chrono::steady_clock::time_point since, std::size_t copied);
    [[nodiscard]] std::int64_t Measure(std::string_view bytes) const;
    // Whether text in the view's encoding can be drawn from the per-byte
    // glyph table; then DrawBytes places it as Measure measures it.
    [[nodiscard]] bool DrawsGlyphs() const {
        return useGlyphs_ && Encoding() == TextEncoding::Latin1;
    }
    // Draws Latin-1 bytes (one glyph each) with the baseline starting at
    // origin; only with DrawsGlyphs().
    void DrawBytes(QPainter& painter, QPointF origin, std::string_view bytes);
    // Over a line drawn by draw at x: its selected bytes on the Highlight
    // colour, drawn again by draw in HighlightedText, clipped to them.
    void DrawSelection(QPainter& painter, const PaintLine& line, qreal x, int top,
                       const std::function<void()>& draw);
    // The status line as statusShown_ holds it, drawn where area needs it.
    void DrawStatus(QPainter& painter, QPointF origin, const QRect& area);
    [[nodiscard]] QRect StatusChange(const QString& text, const QFontMetrics& metrics, int dx,
                                     int dy) const;
    [[nodiscard]] QString Decode(std::string_view bytes) const;
    [[nodiscard]] TextEncoding Encoding() const { return app_.extra.textEncoding; }
    // Whether nothing drawn before holds (the font, the encoding or a
    // colour changed); clears the request.
    [[nodiscard]] bool TakeRedrawAll();
    [[nodiscard]] QString WithHistoryNotice(QString text) const;
    // The find matches in the painted lines, behind their text: the first
    // used entries of paintLines_, whose rows are placed lag rows down.
    void DrawMatches(QPainter& painter, std::size_t used, std::uint64_t first, std::int64_t lag);
    // After Show Again replaced the lines: nothing measured or drawn holds.
    // Whether it did.
    bool ForgetDrawnIfReplaced();

    // --- Selecting ---

    // How a viewport position picks a place in a line: the character
    // boundary nearest to it, or the start of the character under it.
    enum class Hit { Nearest, Under };
    // The place at a viewport position, measured as the line is drawn;
    // above the first line its start, below the last line its end.
    [[nodiscard]] TextPoint PointAt(QPoint pos, Hit hit);
    // Of bytes, which start at a character: the character boundary that
    // Hit picks for x (1/64 pixel from their start).
    [[nodiscard]] std::size_t BoundaryAt(std::string_view bytes, std::int64_t x, Hit hit) const;
    // The run of spaces or of other bytes that at is in.
    void SelectWordAt(TextPoint at);
    // Shift with an arrow, Home or End: moves the selection's cursor.
    void ExtendByKey(const QKeyEvent& event);
    // Scrolls the least that shows line serial whole.
    void ShowLine(std::uint64_t serial);
    // Paints the rows whose highlight differs from what before showed.
    void RepaintSelection(const Selection& before);
    void NoteFollowing();
    // Holds the lines from the first one shown on, now, when the view
    // holds still and nothing holds them yet.
    void HoldIfStill();

    CZarnelApp& app_;
    WorkerControl& link_;
    RepaintCoalescer coalescer_;
    // The byte path's lines, which this view paints.
    UnitFormatter& formatter_;
    ReplayHandOff& handOff_;
    LiveLines& lines_;
    LineWidths widths_;  // window thread
    LineWidths::Work widthWork_;
    std::vector<PaintLine> paintLines_;
    std::unordered_map<std::uint64_t, Shaped> shaped_;  // by line serial
    QTimer throttle_;                                   // spaces repaints out while data streams
    std::chrono::steady_clock::time_point lastDelivery_{};  // of the last frame
    int spacingMs_ = 33;  // from the last frame to the next while data streams
    QFont font_;
    std::array<std::uint8_t, 60> fontBytes_{};
    bool fontMade_ = false;
    TextRows rows_;     // where a line's text lies in font_
    int lineStep_ = 1;  // LineStep for font_
    // Per-byte advances (1/64 pixel) when the font is fixed-pitch, for
    // Latin-1; else every run is measured as text.
    std::array<std::int32_t, 256> advances_{};
    bool useAdvances_ = false;
    // With per-byte advances, the glyph of each Latin-1 character: a line
    // is then drawn without text layout or shaping, which would otherwise
    // be most of a repaint's cost.
    QRawFont rawFont_;
    std::array<quint32, 256> glyphs_{};
    bool useGlyphs_ = false;
    QList<quint32> glyphIndexes_;  // scratch of DrawBytes
    QList<QPointF> glyphPositions_;
    std::string latin1_;  // scratch of DrawStatus
    // What the last delivered repaint showed: its first line and count.
    std::uint64_t shownFirst_ = 0;
    std::size_t shownCount_ = 0;
    std::uint32_t shownColors_[2] = {0, 0};
    // The font and encoding the widths were measured in.
    std::array<std::uint8_t, 60> measuredFont_{};
    TextEncoding measuredEncoding_ = TextEncoding::Latin1;
    bool measuredAny_ = false;
    bool redrawAll_ = true;
    // Content x right of which nothing was drawn since the last full repaint.
    std::int64_t rowsDrawnRight_ = 0;
    // The status line as its band's pixels show it.
    QString statusShown_;
    bool follow_ = true;          // the menu item
    bool atBottom_ = true;        // the user has not scrolled away from the bottom
    bool adjusting_ = false;      // the scroll bar moves because the view moves it
    bool followingShown_ = true;  // Following() as followingChanged last told
    // HoldsStill() as of the last geometry update, and the end (serial past
    // the newest line) the view had placed when it began to: lines from
    // there on are new to the reader.
    bool holdingStill_ = false;
    std::uint64_t pauseEnd_ = 0;
    // While the view holds still and the hold's bound dropped lines above
    // the text, the geometry update moves the scroll position up by them
    // (anchoring_) instead of moving the drawn pixels: anchoredPx_ is how
    // far, for the delivery's own scroll.
    bool anchoring_ = false;
    std::int64_t anchoredPx_ = 0;
    Selection selection_;
    bool dragging_ = false;           // the left button extends the selection
    QElapsedTimer sinceDoubleClick_;  // a press soon after selects the line
    QPoint doubleClickAt_;
    LockUse lockUse_;
    bool destroyed_ = false;
    QString historyNotice_;
    LineFinder* finder_ = nullptr;  // the find bar's, while it is open
    std::optional<FindMatch> currentMatch_;
    ViewHighlight highlight_{[this](std::size_t rule) { TellHighlightStopped(rule); }};
    // Says in the status bar that rule stopped at its limit, after the paint.
    void TellHighlightStopped(std::size_t rule);
};

}  // namespace zarnel
