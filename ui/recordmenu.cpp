/*
 * Fills a menu with the commands for the receive history and the line framing options, and carries
 * them out. Opening a capture and showing the history again take the same path: a start call on
 * jobs_ hands the work to another thread, JobStarted greys the items and starts the progress
 * timer, and a queued OnJobNotice collects the outcome, calls JobEnded and updates the view.
 * CancelJob is the other way to JobEnded. The framing setters take a shorter path: each writes to
 * app_.extra and then has the view apply it through FramingChanged.
 */
#include "ui/recordmenu.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <chrono>

#include "core/historyfile.h"
#include "core/historytexts.h"
#include "core/receivehistory.h"
#include "core/zarnelapp.h"
#include "display/capturefile.h"
#include "display/historyjobs.h"
#include "display/zarnelview.h"
#include "ui/historyjobbar.h"

namespace zarnel {

namespace {

// Wall-clock time, so it can be shown as a time of day; 1.5 seconds after the clock's epoch gives
// 1500000. It follows changes of the system clock, so two readings need not be in order.
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// How often the progress bar follows a running job.
constexpr int kProgressMs = 100;

// The menu owns the action it returns. The object name lets code find the item whatever its text
// says, and Qt sends the prompt to the status bar while the item is highlighted.
QAction* AddItem(QMenu* menu, const char* name, const char* text, const char* prompt) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(name);
    action->setStatusTip(QString::fromUtf8(prompt));
    return action;
}

}  // namespace

RecordMenu::RecordMenu(CZarnelApp& app, CZarnelView& view, ReceiveHistory& history, QWidget* owner,
                       DialogRunner runDialog, MessageBoxSource messages)
    : QObject(owner),
      app_(app),
      view_(view),
      history_(history),
      owner_(owner),
      runDialog_(std::move(runDialog)),
      messages_(std::move(messages)) {
    // The job's thread asks the window to finish: a queued call, which
    // goes with this object.
    jobs_ = std::make_unique<HistoryJobs>(history_, view_.handOff(), [this] {
        // The callback runs on the job's thread, where widgets must not be touched. The queued
        // call moves the work to the event loop of the thread this object lives in.
        QMetaObject::invokeMethod(this, &RecordMenu::OnJobNotice, Qt::QueuedConnection);
    });
    // With an owner that is not a main window there is no bar and jobBar_ stays null. Jobs still
    // run then, which is why each use of the bar outside this block tests the pointer.
    if (auto* window = qobject_cast<QMainWindow*>(owner_)) {
        jobBar_ = new HistoryJobBar(window->statusBar());
        // A permanent widget keeps its place when the status bar shows a temporary message, such
        // as the prompts of the menu items. The status bar also becomes its parent and deletes it.
        window->statusBar()->addPermanentWidget(jobBar_);
        connect(jobBar_, &HistoryJobBar::cancelRequested, this, &RecordMenu::CancelJob);
    }
    // The window polls the job for its progress, so the job need not post an event for each step.
    // The timer runs only between JobStarted and JobEnded.
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        if (jobBar_ != nullptr) {
            jobBar_->SetProgress(jobs_->Progress());
        }
    });
}

RecordMenu::~RecordMenu() {
    // The job's callback uses this object, so the jobs are ended first, while the members and the
    // QObject base are still whole.
    jobs_.reset();
}

// Creates the actions that JobStarted, JobEnded and the two break setters reach through member
// pointers. The check marks come from app_.extra as it is at this moment; a later change made
// elsewhere would not move them.
void RecordMenu::Build(QMenu* menu) {
    // The window's menu holds the capture's items; the history's commands
    // follow them.
    if (!menu->isEmpty()) {
        menu->addSeparator();
    }
    openAction_ = AddItem(menu, "openCapture", "&Open Capture...",
                          "Load a file into the history and show it in the current format");
    connect(openAction_, &QAction::triggered, this, &RecordMenu::OnOpenCapture);
    showAgainAction_ = AddItem(menu, "showAgain", "Show &Again in Current Format",
                               "Show the kept bytes again in the current screen settings");
    connect(showAgainAction_, &QAction::triggered, this, [this] { OnShowAgain(); });
    clearAction_ = AddItem(menu, "clearHistory", "&Clear History", "Forget every kept byte");
    connect(clearAction_, &QAction::triggered, this, &RecordMenu::OnClearHistory);
    menu->addSeparator();

    QAction* stamps = AddItem(menu, "showTimestamps", "Show T&imestamps",
                              "Start each line with the time of its first byte");
    stamps->setCheckable(true);
    // Set before toggled is connected. The other way round, a stored true would run the setter
    // while the menu is still being built.
    stamps->setChecked(app_.extra.showTimestamps);
    connect(stamps, &QAction::toggled, this, &RecordMenu::SetShowTimestamps);
    silenceAction_ = AddItem(menu, "breakAfterSilence", "Break Line After Si&lence",
                             "Start a new line when no byte came for a while");
    silenceAction_->setCheckable(true);
    // The order matters more here than above: with the signal already connected, a stored true
    // would open the dialog that asks for the milliseconds.
    silenceAction_->setChecked(app_.extra.breakAfterSilence);
    connect(silenceAction_, &QAction::toggled, this, &RecordMenu::SetBreakAfterSilence);
    byteAction_ = AddItem(menu, "breakAfterByte", "Break Line After B&yte",
                          "Start a new line after a chosen byte value");
    byteAction_->setCheckable(true);
    byteAction_->setChecked(app_.extra.breakAfterByte);
    connect(byteAction_, &QAction::toggled, this, &RecordMenu::SetBreakAfterByte);
    AddTimestampStyle(menu);
}

void RecordMenu::AddTimestampStyle(QMenu* menu) {
    QMenu* style = menu->addMenu("Ti&mestamp Style");
    style->setObjectName("timestampStyle");
    auto* group = new QActionGroup(style);
    // Checking one style unchecks the one before it, so the user cannot have two at once. If the
    // stored mode matches no item, none starts checked.
    group->setExclusive(true);
    const struct {
        TimestampMode mode;
        const char* name;
        const char* text;
        const char* prompt;
    } items[] = {
        {TimestampMode::Clock, "timestampClock", "&Clock Time",
         "A line's time is the time of day of its first byte"},
        {TimestampMode::SincePrevious, "timestampSincePrevious", "Since &Previous Line",
         "A line's time is the seconds since the previous line's first byte"},
        {TimestampMode::SinceStart, "timestampSinceStart", "Since Port &Opened",
         "A line's time is the seconds since the port was opened"},
    };
    for (const auto& item : items) {
        QAction* action = AddItem(style, item.name, item.text, item.prompt);
        action->setCheckable(true);
        action->setChecked(app_.extra.timestampMode == item.mode);
        group->addAction(action);
        // Uses triggered, not toggled: toggled would also fire for the item that the group
        // unchecks. The mode is captured by value because the items array is gone once this method
        // returns.
        connect(action, &QAction::triggered, this,
                [this, mode = item.mode] { SetTimestampMode(mode); });
    }
}

void RecordMenu::OnOpenCapture() {
    QFileDialog dialog(owner_, QString::fromUtf8(texts::kOpenCaptureCaption),
                       QString::fromLocal8Bit(app_.startDirectory.c_str()));
    dialog.setObjectName("openCaptureDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"Captures (*.bin *.log)", "All files (*)"});
    // The test for an empty list protects constFirst below, which needs at least one entry.
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    OpenCaptureFile(dialog.selectedFiles().constFirst());
}

// The file is opened here, on the caller's thread, so a wrong path or a missing right is reported
// at once. Only the reading is left to the job, whose errors arrive later in OnJobNotice.
bool RecordMenu::OpenCaptureFile(const QString& path) {
    if (Busy()) {
        return false;
    }
    HistoryFileOpen open = OpenHistoryFile(QFile::encodeName(path).toStdString());
    if (!open.error.empty()) {
        messages_().Show(MessageBox::Icon::Error, open.error, texts::kOpenCaptureCaption);
        return false;
    }
    const std::string name = QFile::encodeName(path).toStdString();
    // A log holds text: only a HEX one gives the bytes back.
    const bool log = CaptureKindOfName(name) == CaptureKind::Log;
    // The kind of file picks the start call, and either one answering false ends the attempt
    // without a message. Settings and framing are handed over now, along with the current time.
    if (log ? !jobs_->StartOpenLog(std::move(open.file), name, NowUs(), app_.settings,
                                   FramingOf(app_.extra))
            : !jobs_->StartOpenCapture(std::move(open.file), NowUs(), app_.settings,
                                       FramingOf(app_.extra))) {
        return false;
    }
    // Kept for the messages in OnJobNotice, which runs after path is gone. Only the last part is
    // taken: /data/run.log becomes run.log. It is set once the job has started, so a refused call
    // does not change the name.
    openedName_ = QFileInfo(path).fileName();
    JobStarted(QString("Opening %1").arg(openedName_));
    return true;
}

bool RecordMenu::OnShowAgain() {
    // Rendered with a copy of the settings and framing of this moment.
    if (Busy() ||
        !jobs_->StartShowAgain(app_.settings, FramingOf(app_.extra), app_.blocks.OpenedUs())) {
        return false;
    }
    JobStarted("Showing again");
    return true;
}

// Puts the bar and the items back right away, without waiting for a notice from the job's thread.
void RecordMenu::CancelJob() {
    jobs_->Cancel();
    JobEnded();
}

bool RecordMenu::Busy() const {
    return jobs_->Busy();
}

void RecordMenu::JobStarted(const QString& what) {
    // The pointers are null until Build has run, and a job can be started through the public
    // methods before that.
    for (QAction* action : {openAction_, showAgainAction_, clearAction_}) {
        if (action != nullptr) {
            action->setEnabled(false);
        }
    }
    if (jobBar_ != nullptr) {
        jobBar_->Begin(what);
    }
    progressTimer_.start(kProgressMs);
}

void RecordMenu::JobEnded() {
    progressTimer_.stop();
    if (jobBar_ != nullptr) {
        jobBar_->End();
    }
    for (QAction* action : {openAction_, showAgainAction_, clearAction_}) {
        if (action != nullptr) {
            action->setEnabled(true);
        }
    }
}

// A notice does not have to mean the end of a job. Without an outcome the bar, the timer and the
// greyed items stay as they are.
void RecordMenu::OnJobNotice() {
    const std::optional<HistoryJobs::Outcome> outcome = jobs_->Finish();
    if (!outcome) {
        return;  // it goes on
    }
    // Comes before any message below, so that the window does not show a running job while the
    // user reads how it ended.
    JobEnded();
    if (outcome->kind == HistoryJobs::Kind::ShowAgain) {
        view_.ShowReplaced();
        return;
    }
    const HistoryFileLoad& load = outcome->load;
    // The history was not replaced, so the view and its notice are left alone and only the reason
    // is shown.
    if (!outcome->installed) {
        messages_().Show(MessageBox::Icon::Error, load.error, texts::kOpenCaptureCaption);
        return;
    }
    const QLocale locale;
    // Groups the digits the way the user's locale does: 1234567 reads 1,234,567 in US English.
    const auto number = [&locale](std::uint64_t n) {
        return locale.toString(static_cast<qulonglong>(n));
    };
    const QString& name = openedName_;
    // Tested before the plain size comparison, since a file cut short can also have fewer kept
    // bytes than fileBytes. With 600 of 1000 bytes kept from offset 0 the notice says the first
    // 600, not the last.
    if (load.shrank) {
        // Another program cut the file while it was read: the kept bytes
        // are what was there, not the end the history normally keeps.
        view_.SetHistoryNotice(
            load.keptFrom == 0
                ? QString("%1 shrank while it was read: only its first %2 of %3 bytes are kept")
                      .arg(name, number(load.keptBytes), number(load.fileBytes))
                : QString("%1 shrank while it was read: only %2 of its %3 bytes are kept, "
                          "starting %4 bytes into it")
                      .arg(name, number(load.keptBytes), number(load.fileBytes),
                           number(load.keptFrom)));
    } else if (load.keptBytes < load.fileBytes) {
        // The three texts go into one arg call, which replaces all markers in a single pass. With
        // chained calls, a file name containing %2 would have a number put into it.
        view_.SetHistoryNotice(QString("%1: only its last %2 of %3 bytes are kept")
                                   .arg(name, number(load.keptBytes), number(load.fileBytes)));
    } else {
        // The whole file fitted. The empty text removes a notice left by an earlier file, which
        // would be wrong for this one.
        view_.SetHistoryNotice(QString());
    }
    view_.ShowReplaced();
    // The user came to read the file: live data must not push it away.
    view_.PauseHere();
}

void RecordMenu::OnClearHistory() {
    if (!messages_().Ask(texts::kClearHistoryQuestion, texts::kClearHistoryCaption)) {
        return;
    }
    history_.Clear();
    // The notice described bytes that are now gone.
    view_.SetHistoryNotice(QString());
}

void RecordMenu::SetShowTimestamps(bool on) {
    app_.extra.showTimestamps = on;
    FramingChanged();
}

void RecordMenu::SetTimestampMode(TimestampMode mode) {
    app_.extra.timestampMode = mode;
    FramingChanged();
}

// Works on a local copy of the milliseconds, so a cancelled dialog leaves the stored number and
// flag untouched. The range runs from 1 ms to 3600 * 1000 = 3600000 ms, one hour.
void RecordMenu::SetBreakAfterSilence(bool on) {
    int ms = app_.extra.silenceMs;
    if (on && !AskNumber("Start a new line after a silence of (ms):", 1, 3600 * 1000, ms)) {
        // Unchecking would emit toggled and call this method again with false, applying the
        // framing anew although nothing has changed.
        const QSignalBlocker quiet(silenceAction_);
        silenceAction_->setChecked(false);
        return;
    }
    // When the break is turned off, this writes back the number just read. A stored 500 therefore
    // stays and is offered the next time the break is turned on.
    app_.extra.silenceMs = ms;
    app_.extra.breakAfterSilence = on;
    FramingChanged();
}

// Follows the same steps as SetBreakAfterSilence. Here 0 is a valid answer, as the range covers
// each value a byte can have.
void RecordMenu::SetBreakAfterByte(bool on) {
    int value = app_.extra.breakByte;
    if (on &&
        !AskNumber("Start a new line after the byte (0-255; 10 is LF, 13 is CR):", 0, 255, value)) {
        const QSignalBlocker quiet(byteAction_);
        byteAction_->setChecked(false);
        return;
    }
    app_.extra.breakByte = value;
    app_.extra.breakAfterByte = on;
    FramingChanged();
}

// value is both the number offered and the result; it is written only when the dialog is accepted.
bool RecordMenu::AskNumber(const QString& label, int low, int high, int& value) {
    QInputDialog dialog(owner_);
    dialog.setObjectName("recordNumberDialog");
    dialog.setWindowTitle("Record");
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setLabelText(label);
    // The range goes in before the value, because the dialog holds a value to its current range.
    // Qt's default ends at 99, so a stored 500 set first would be cut.
    dialog.setIntRange(low, high);
    // A stored number may lie outside the range: 0 ms with a low of 1 is offered as 1.
    dialog.setIntValue(std::clamp(value, low, high));
    if (runDialog_(dialog) != QDialog::Accepted) {
        return false;
    }
    value = dialog.intValue();
    return true;
}

// Called after app_.extra has been written, so the view applies the new values.
void RecordMenu::FramingChanged() {
    view_.ApplyLineFraming();
}

}  // namespace zarnel
