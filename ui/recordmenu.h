#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/messagebox.h"
#include "core/timestampmode.h"

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace zarnel {

class CZarnelApp;
class CZarnelView;
class HistoryJobBar;
class HistoryJobs;
class ReceiveHistory;

// The Record menu: the receive history's commands and the line framing
// options, which are kept in Zarnel.ini. Lives as long as the main window.
//
// Open Capture and Show Again run as jobs on a thread of their own
// (HistoryJobs) while the window and the lines go on; the status bar shows
// what runs with a progress bar and a Cancel button. One at a time: while
// one runs, Open Capture, Show Again and Clear History are greyed out, and
// a call refused.
class RecordMenu final : public QObject {
    Q_OBJECT

  public:
    // Runs a modal dialog and gives its result; tests answer for the user.
    using DialogRunner = std::function<int(QDialog& dialog)>;
    // The box for this menu's messages at the moment one is shown.
    using MessageBoxSource = std::function<MessageBox&()>;

    // Everything given must outlive the menu; owner parents its dialogs.
    RecordMenu(CZarnelApp& app, CZarnelView& view, ReceiveHistory& history, QWidget* owner,
               DialogRunner runDialog, MessageBoxSource messages);
    // Cancels a running job and waits for its thread (a moment: it stops
    // at its next slice).
    ~RecordMenu() override;

    // Adds the history's commands and the framing options to menu, the
    // window's Record menu.
    void Build(QMenu* menu);

    // Asks for a file and opens it.
    void OnOpenCapture();
    // Starts loading path into the history and showing it in the current
    // format; false when it cannot be opened (after the message) or a job
    // runs. A read that fails later leaves the history as it was and shows
    // the message then.
    bool OpenCaptureFile(const QString& path);
    // Starts showing the history again; false while a job runs.
    bool OnShowAgain();
    // Stops the running job; the history and the lines stay as they were.
    void CancelJob();
    // Whether Open Capture or Show Again runs.
    [[nodiscard]] bool Busy() const;
    [[nodiscard]] const HistoryJobs& jobs() const { return *jobs_; }
    // Asks first; No leaves the history as it was.
    void OnClearHistory();
    void SetShowTimestamps(bool on);
    // Turning a break on asks for its value first; a cancel leaves it off.
    void SetBreakAfterSilence(bool on);
    void SetBreakAfterByte(bool on);
    // Applies from the next line on, as Show Timestamps does.
    void SetTimestampMode(TimestampMode mode);

  private:
    // Record > Timestamp Style: what a line's time says.
    void AddTimestampStyle(QMenu* menu);
    // Asks for a whole number in [low, high]; false when cancelled.
    bool AskNumber(const QString& label, int low, int high, int& value);
    void FramingChanged();
    // The status bar's part and the items, for a job that does what.
    void JobStarted(const QString& what);
    void JobEnded();
    // A job's thread has something for the window (HistoryJobs::Finish).
    void OnJobNotice();

    CZarnelApp& app_;
    CZarnelView& view_;
    ReceiveHistory& history_;
    QWidget* owner_;
    DialogRunner runDialog_;
    MessageBoxSource messages_;
    QAction* silenceAction_ = nullptr;
    QAction* byteAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* showAgainAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    HistoryJobBar* jobBar_ = nullptr;  // in the owner's status bar
    QTimer progressTimer_;             // while a job runs
    QString openedName_;               // of the file being opened
    std::unique_ptr<HistoryJobs> jobs_;
};

}  // namespace zarnel
