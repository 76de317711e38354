/*
 * Runs at most one capture at a time and keeps the menu items, the toolbar button and the status
 * pane in step with it. Whether capture_ is set is the only record that a capture runs, and
 * UpdateState derives the rest from it. Starting asks the chooser for a file, opens it and joins
 * the capture to the bus of blocks, from which it gets its data. Stopping, by the user or after a
 * failure found by the timer, goes through Detach, which takes the capture off the bus before
 * finishing it.
 */
#include "ui/capturecontrol.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <algorithm>

#include "core/zarnelapp.h"
#include "display/zarnelview.h"

namespace zarnel {

namespace {

constexpr char kCaption[] = "Capture";
constexpr char kRawFilter[] = "Raw capture (*.bin)";
constexpr char kLogFilter[] = "Log capture (*.log)";
// The pane's refresh: a few times a second is all a reader can follow.
constexpr int kPollMs = 250;

// How long the word on a stopped capture stays in the status bar.
constexpr int kStoppedMs = 15000;

// 1023 gives "1023 bytes" and 1536 gives "1.5 KiB". The unit is chosen before rounding, so 1048575
// shows as "1024.0 KiB", and MiB is the largest unit: 2 GiB shows as "2048.0 MiB".
QString SizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return QString("%1 bytes").arg(bytes);
    }
    if (bytes < std::uint64_t{1} << 20) {
        return QString("%1 KiB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    }
    return QString("%1 MiB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// The chooser used until SetChooser replaces it.
std::optional<CaptureControl::Choice> AskForFile(QWidget* parent, const QString& suggested) {
    QFileDialog dialog(parent, "Start Capture", suggested);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({kRawFilter, kLogFilter});
    dialog.setDefaultSuffix("bin");
    // The default suffix is added to a name typed without one, so it has to follow the chosen
    // filter.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        dialog.setDefaultSuffix(f == kLogFilter ? "log" : "bin");
    });
    // The dialog asks before an existing file is replaced.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().front();
    const std::optional<CaptureKind> bySuffix = CaptureKindOfName(path.toStdString());
    // The kind found from the file's name wins; the filter decides only when the name gives none.
    const CaptureKind kind = bySuffix.value_or(
        dialog.selectedNameFilter() == kLogFilter ? CaptureKind::Log : CaptureKind::Raw);
    return CaptureControl::Choice{path, kind};
}

}  // namespace

CaptureControl::CaptureControl(CZarnelApp& app, QWidget* window)
    : QObject(window),
      app_(app),
      window_(window),
      ownMessages_(window),
      messages_(&ownMessages_),
      chooser_(AskForFile) {
    setObjectName("captureControl");
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &CaptureControl::Poll);

    start_ = new QAction("&Start Capture...", this);
    start_->setObjectName("startCapture");
    start_->setStatusTip("Write what the port receives into a file");
    connect(start_, &QAction::triggered, this, &CaptureControl::OnStartCapture);
    stop_ = new QAction("S&top Capture", this);
    stop_->setObjectName("stopCapture");
    stop_->setStatusTip("Close the capture file");
    connect(stop_, &QAction::triggered, this, &CaptureControl::OnStopCapture);
    toggle_ = new QAction(QIcon(":/icons/capture.svg"), "Capture", this);
    toggle_->setObjectName("captureButton");
    toggle_->setCheckable(true);
    toggle_->setToolTip("Start or stop capture");
    toggle_->setStatusTip("Start or stop writing what the port receives into a file");
    // triggered, not toggled: the check mark follows the capture, so a
    // cancelled chooser leaves the button up.
    connect(toggle_, &QAction::triggered, this, [this] {
        // Qt has already flipped the check mark when triggered arrives, so the choice is made from
        // capturing() and not from the button.
        if (capturing()) {
            OnStopCapture();
        } else {
            OnStartCapture();
        }
        UpdateState();
    });
    UpdateState();
}

// As in Detach, the capture leaves the bus before it is stopped. The pane is not updated here,
// because it belongs to the status bar, which may already be gone.
CaptureControl::~CaptureControl() {
    if (capture_ != nullptr) {
        app_.blocks.Leave(*capture_);
        capture_->Stop();
    }
}

void CaptureControl::AddMenuItems(QMenu* menu) {
    menu->addAction(start_);
    menu->addAction(stop_);
}

// Optional: without this call bar_ and pane_ stay null, and the code that uses them checks for
// that. The last UpdateState shows the pane at once if a capture is already running.
void CaptureControl::AddStatusPane(QStatusBar* bar) {
    bar_ = bar;
    pane_ = new QLabel(bar);
    pane_->setObjectName("capturePane");
    // A gap before it, so a menu hint cut short does not run into it.
    pane_->setContentsMargins(12, 0, 0, 0);
    pane_->setVisible(false);
    bar->addPermanentWidget(pane_);
    UpdateState();
}

QString CaptureControl::SuggestedPath() const {
    const QString name =
        "zarnel-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".bin";
    return QDir(QString::fromStdString(app_.startDirectory)).filePath(name);
}

void CaptureControl::OnStartCapture() {
    if (capturing()) {
        return;
    }
    // A dialog runs its own event loop, so StartCapture checks again that no capture has begun
    // meanwhile.
    const std::optional<Choice> choice = chooser_(window_, SuggestedPath());
    if (choice) {
        StartCapture(choice->path, choice->kind);
    }
    UpdateState();
}

bool CaptureControl::StartCapture(const QString& path, CaptureKind kind) {
    if (capturing()) {
        return false;
    }
    CaptureFile::Options options;
    options.kind = kind;
    options.display = app_.settings;
    options.encoding = app_.extra.textEncoding;
    options.framing = FramingOf(app_.extra);
    // Must come after the FramingOf assignment, which replaces the whole framing and would undo
    // it.
    options.framing.keepEscapes = app_.extra.logKeepsEscapes;
    std::string error;
    capture_ = CaptureFile::Start(path.toStdString(), options, app_.bytesRead, error);
    if (capture_ == nullptr) {
        UpdateState();
        Tell(error);
        return false;
    }
    // Joined only once Start has succeeded, so a file that cannot be used leaves nothing on the
    // bus.
    app_.blocks.Join(*capture_);
    poll_.start();
    UpdateState();
    return true;
}

void CaptureControl::OnStopCapture() {
    if (!capturing()) {
        return;
    }
    std::unique_ptr<CaptureFile> capture = Detach();
    // The results are read after Detach has stopped the capture, so they are final, and before
    // reset destroys it.
    const std::string failure = capture->Failure();
    const std::string report = capture->CountReport(app_.bytesRead.load(std::memory_order_relaxed));
    const QString path = QString::fromStdString(capture->path());
    const std::uint64_t size = capture->FileSize();
    capture.reset();
    UpdateState();
    // At most one message appears: a failure goes before a count report, and the status bar speaks
    // only when both are empty.
    if (!failure.empty()) {
        Tell(failure);
    } else if (!report.empty()) {
        Tell(report);
    } else if (bar_ != nullptr) {
        // Where the bytes went, for a while in the status bar.
        bar_->showMessage(QString("Capture stopped: %1 written to %2").arg(SizeText(size), path),
                          kStoppedMs);
    }
}

void CaptureControl::OnCountersCleared() {
    if (capture_ != nullptr) {
        capture_->NoteCountersCleared();
    }
}

// capture_ must not be null; both callers check first. Afterwards capturing() is false, and the
// caller owns the stopped capture and can still read its results.
std::unique_ptr<CaptureFile> CaptureControl::Detach() {
    // Once it has left, the worker is not inside it and never comes back.
    app_.blocks.Leave(*capture_);
    std::unique_ptr<CaptureFile> capture = std::move(capture_);
    capture->Stop();
    return capture;
}

// Runs every 250 ms during a capture, to notice a failed writer without the user's help and to
// refresh the size in the pane.
void CaptureControl::Poll() {
    if (capture_ != nullptr) {
        const std::string failure = capture_->Failure();
        if (!failure.empty()) {
            // The writer has ended; the file holds what was written.
            Detach().reset();
            // Done before Tell, so the timer is stopped and the buttons are right while the
            // message is up.
            UpdateState();
            Tell(failure);
            return;
        }
    }
    UpdateState();
}

void CaptureControl::UpdateState() {
    const bool on = capturing();
    start_->setEnabled(!on);
    stop_->setEnabled(on);
    // setChecked does not emit triggered, so this cannot start or stop a capture.
    toggle_->setChecked(on);
    if (pane_ != nullptr) {
        if (on) {
            const QString text =
                "Capture: " + QFileInfo(QString::fromStdString(capture_->path())).fileName() +
                ", " + SizeText(capture_->FileSize());
            // From 1 KiB up the text changes only in steps of a tenth, so many polls leave the
            // label untouched.
            if (pane_->text() != text) {
                pane_->setText(text);
                // It only widens while the capture runs: a pane that
                // narrowed and widened as the size grew would shift the
                // hints beside it back and forth.
                pane_->setMinimumWidth(std::max(pane_->minimumWidth(), pane_->sizeHint().width()));
            }
        }
        pane_->setVisible(on);
        if (!on) {
            // Lets the next capture begin at the width of its own text.
            pane_->setMinimumWidth(0);
        }
    }
    // StartCapture starts the timer; each way a capture ends while the window lives passes here to
    // stop it.
    if (!on) {
        poll_.stop();
    }
}

void CaptureControl::Tell(const std::string& text) {
    messages_->Show(MessageBox::Icon::Warning, text, kCaption);
}

}  // namespace zarnel
