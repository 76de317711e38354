/*
 * Runs the send window: it moves values between controls and members, has them turned into bytes,
 * submits those as jobs and follows the jobs by polling. A start goes from OnOK through
 * UpdateData(true), BuildSendBuffer and a shared copy of the bytes to Submit, which queues a
 * SendJob and wakes the worker. From then on OnTimer reads the job's state, moves the bar, reports
 * a lost port and, for periodic sending, submits the next pass over the same bytes. The members
 * outlive the window while the control pointers do not, so ForgetWindow has to clear those
 * pointers whenever a window goes.
 */
#include "send/senddialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <new>
#include <vector>

#include "core/apptexts.h"
#include "core/intparse.h"
#include "send/latin1text.h"
#include "send/passreport.h"
#include "send/sendtexts.h"

namespace zarnel {

namespace {

// The shortest repeat period; shorter ones act as this one.
constexpr std::int32_t kShortestPeriodMs = 10;

// The window: Escape and the close box both end the dialog the same way.
class SendWindow final : public QDialog {
  public:
    SendWindow(CSendDialog& dialog, QWidget* owner) : QDialog(owner), dialog_(dialog) {}

    // The base reject would just hide the window; going through OnCancel also stops the timers and
    // cancels the job.
    void reject() override { dialog_.OnCancel(); }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // OnClose destroys the window itself
        dialog_.OnClose();
    }

  private:
    CSendDialog& dialog_;
};

// The text box shows line breaks as they are typed; the bytes carry CR LF.
// Characters become bytes as the view shows bytes: one byte each in
// Latin-1 (a character outside it is refused before sending), or UTF-8.
std::string ToDialogText(const QString& shown, TextEncoding encoding) {
    QString text = shown;
    // Folding CR LF to LF first keeps a pair already there from becoming CR CR LF: "a\r\nb\nc"
    // turns into "a\nb\nc" and then "a\r\nb\r\nc".
    text.replace("\r\n", "\n").replace('\n', "\r\n");
    return (encoding == TextEncoding::Utf8 ? text.toUtf8() : text.toLatin1()).toStdString();
}

// Undoes ToDialogText under the same encoding. The size is passed along so that a zero byte inside
// the text does not end it. The bytes C3 A9 give one character in UTF-8 but two in Latin-1.
QString FromDialogText(const std::string& text, TextEncoding encoding) {
    const auto size = static_cast<qsizetype>(text.size());
    return (encoding == TextEncoding::Utf8 ? QString::fromUtf8(text.data(), size)
                                           : QString::fromLatin1(text.data(), size))
        .replace("\r\n", "\n");
}

// Tab moves on to the next control, as in any dialog box; Ctrl+Tab still
// puts a tab character into the text.
class SendTextBox final : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier) != 0) {
            insertPlainText(QStringLiteral("\t"));
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

}  // namespace

CSendDialog::CSendDialog(CZarnelApp& app, WorkerControl& link, MessageBoxMaker makeMessageBox)
    : fileName(texts::kNotSelected),
      app_(app),
      link_(link),
      makeMessageBox_(std::move(makeMessageBox)) {
    // Qt's default coarse timers may be off by about 5 percent, which is 50 ms in a period of 1000
    // ms; precise ones aim at the millisecond.
    progressTimer_.setTimerType(Qt::PreciseTimer);
    repeatTimer_.setTimerType(Qt::PreciseTimer);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { OnTimer(kProgressTimer); });
    connect(&repeatTimer_, &QTimer::timeout, this, [this] { OnTimer(kRepeatTimer); });
    chooseFile_ = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
}

// Deleting the window emits destroyed, whose handler calls ForgetWindow; that works here because
// the timers and pointers it touches are still alive in the destructor's body. After OnClose
// window_ is already null, and the old window is left to its deleteLater.
CSendDialog::~CSendDialog() {
    if (window_ != nullptr) {
        delete window_.data();
    }
}

QDialog* CSendDialog::window() const {
    return window_.data();
}

// Without an override, each call makes a new box over the current window and destroys the previous
// one, so a reference from an earlier call must not be kept.
MessageBox& CSendDialog::Messages() {
    if (messageBoxOverride_ != nullptr) {
        return *messageBoxOverride_;
    }
    windowMessageBox_ = makeMessageBox_(window_.data());
    return *windowMessageBox_;
}

// A new window gets its values before it is shown. For an existing one owner is ignored, and
// showNormal brings it back if it was minimized.
void CSendDialog::Show(QWidget* owner) {
    if (window_ == nullptr) {
        CreateWindow(owner);
        OnInitDialog();
        window_->show();
    } else {
        window_->showNormal();
    }
    window_->raise();
    window_->activateWindow();
}

void CSendDialog::CreateWindow(QWidget* owner) {
    auto* window = new SendWindow(*this, owner);
    window_ = window;
    window->setObjectName("sendDialog");
    window->setWindowTitle("Send data");
    // setWindowFlags replaces the whole set, so the dialog type is listed again next to the hints.
    window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    okButton_ = new QPushButton("SEND", window);
    okButton_->setObjectName("ok");
    okButton_->setDefault(true);
    textBox_ = new SendTextBox(window);
    textBox_->setObjectName("inputText");
    textBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textBox_->setTabChangesFocus(true);
    progress_ = new QProgressBar(window);
    progress_->setObjectName("progress");
    progress_->setTextVisible(false);
    // An empty bar before the first send; a range of 0 to 0 would show Qt's moving busy indicator
    // instead.
    progress_->setRange(0, 1);
    formatList_ = new QComboBox(window);
    formatList_->setObjectName("formatList");
    periodicBox_ = new QCheckBox("Send periodically", window);
    periodicBox_->setObjectName("periodic");
    periodBox_ = new QLineEdit(window);
    periodBox_->setObjectName("period");
    sendFileBox_ = new QCheckBox("Send File", window);
    sendFileBox_->setObjectName("sendFile");
    browseButton_ = new QPushButton("...", window);
    browseButton_->setObjectName("browse");
    // In a QDialog a focused auto-default button takes over the Enter key; with this off, SEND
    // keeps it.
    browseButton_->setAutoDefault(false);
    reverseBox_ = new QCheckBox("Reverse bytes", window);
    reverseBox_->setObjectName("reverseBytes");
    lengthList_ = new QComboBox(window);
    lengthList_->setObjectName("unitLength");

    auto* unitGroup = new QGroupBox("Unit Format", window);
    auto* unitLayout = new QGridLayout(unitGroup);
    unitLayout->addWidget(new QLabel("Length", unitGroup), 0, 0);
    unitLayout->addWidget(lengthList_, 0, 1);
    unitLayout->addWidget(new QLabel("bytes", unitGroup), 0, 2);
    unitLayout->addWidget(new QLabel("Format", unitGroup), 1, 0);
    unitLayout->addWidget(formatList_, 1, 1, 1, 2);
    unitLayout->addWidget(reverseBox_, 2, 0, 1, 3);

    auto* settingsGroup = new QGroupBox("Settings", window);
    auto* settingsLayout = new QGridLayout(settingsGroup);
    settingsLayout->addWidget(sendFileBox_, 0, 0, 1, 2);
    settingsLayout->addWidget(browseButton_, 0, 2);
    settingsLayout->addWidget(periodicBox_, 1, 0, 1, 3);
    settingsLayout->addWidget(new QLabel("Period:", settingsGroup), 2, 0);
    settingsLayout->addWidget(periodBox_, 2, 1);
    settingsLayout->addWidget(new QLabel("ms", settingsGroup), 2, 2);

    auto* top = new QHBoxLayout;
    top->addWidget(unitGroup);
    top->addWidget(settingsGroup);
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addStretch();
    buttonColumn->addWidget(okButton_);
    top->addLayout(buttonColumn);
    auto* layout = new QVBoxLayout(window);
    layout->addLayout(top);
    layout->addWidget(textBox_, 1);
    layout->addWidget(progress_);
    status_ = new QLabel(window);
    status_->setObjectName("status");
    layout->addWidget(status_);

    // The keyboard order of the controls.
    QWidget::setTabOrder(okButton_, textBox_);
    QWidget::setTabOrder(textBox_, formatList_);
    QWidget::setTabOrder(formatList_, periodicBox_);
    QWidget::setTabOrder(periodicBox_, periodBox_);
    QWidget::setTabOrder(periodBox_, sendFileBox_);
    QWidget::setTabOrder(sendFileBox_, browseButton_);
    QWidget::setTabOrder(browseButton_, reverseBox_);
    QWidget::setTabOrder(reverseBox_, lengthList_);

    connect(okButton_, &QPushButton::clicked, this, &CSendDialog::OnOK);
    connect(browseButton_, &QPushButton::clicked, this, &CSendDialog::OnBrowse);
    // clicked, unlike toggled, is not emitted by setChecked, so UpdateData(false) can set the
    // boxes without coming back into OnOptionClicked.
    connect(periodicBox_, &QCheckBox::clicked, this, &CSendDialog::OnOptionClicked);
    connect(sendFileBox_, &QCheckBox::clicked, this, &CSendDialog::OnOptionClicked);
    // The controls go with the window (the main window takes it along
    // when it closes); forget them then, unless a newer window took over.
    // The comparison is by address only: a window being destroyed is no
    // longer a dialog to look into.
    windowIdentity_ = window;
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        if (windowIdentity_ == gone) {
            ForgetWindow();
        }
    });
}

// The timers stop first, as a later repeat tick would submit another pass with no window to stop
// it from. All control pointers are cleared together because other methods test just the one they
// are about to use.
void CSendDialog::ForgetWindow() {
    progressTimer_.stop();
    repeatTimer_.stop();
    window_ = nullptr;
    windowIdentity_ = nullptr;
    okButton_ = browseButton_ = nullptr;
    textBox_ = nullptr;
    progress_ = nullptr;
    status_ = nullptr;
    formatList_ = lengthList_ = nullptr;
    periodicBox_ = sendFileBox_ = reverseBox_ = nullptr;
    periodBox_ = nullptr;
}

// The lists must be filled before UpdateData(false), since an index cannot be selected in an empty
// list. Positions carry meaning: the format's position is formatIndex, and the length's is the
// byte count less one, so "4" is index 3.
void CSendDialog::OnInitDialog() {
    formatList_->addItems({"ASCII", "HEX", "BIN", "DEC", "FLOAT"});
    lengthList_->addItems({"1", "2", "3", "4"});
    UpdateData(false);
    UpdateControls();
    UpdateData(false);
}

// Saving runs in a fixed order and stops at a refused period, with the text, both options, the
// format and the byte order already stored. If the length list was moved from 1 to 4 as well,
// unitLengthIndex stays 0 and periodMs keeps its old value.
bool CSendDialog::UpdateData(bool saveAndValidate) {
    if (window_ == nullptr) {
        return false;
    }
    if (saveAndValidate) {
        inputText = ToDialogText(textBox_->toPlainText(), app_.extra.textEncoding);
        periodic = periodicBox_->isChecked();
        sendFile = sendFileBox_->isChecked();
        formatIndex = formatList_->currentIndex();
        reverseBytes = reverseBox_->isChecked();
        const auto period = ParseLeadingInt(periodBox_->text().toStdString());
        if (!period) {
            Messages().Show(MessageBox::Icon::Warning, texts::kPleaseEnterInteger,
                            texts::kAppTitle);
            periodBox_->setFocus();
            periodBox_->selectAll();
            return false;
        }
        periodMs = *period;
        unitLengthIndex = lengthList_->currentIndex();
        return true;
    }
    textBox_->setPlainText(FromDialogText(inputText, app_.extra.textEncoding));
    periodicBox_->setChecked(periodic);
    sendFileBox_->setChecked(sendFile);
    formatList_->setCurrentIndex(formatIndex);
    reverseBox_->setChecked(reverseBytes);
    periodBox_->setText(QString::number(periodMs));
    lengthList_->setCurrentIndex(unitLengthIndex);
    return true;
}

// Works from the members, not the controls, so a caller that reacts to a click saves first. In
// file mode the line naming the file takes the place of the typed text in inputText too.
void CSendDialog::UpdateControls() {
    if (textBox_ != nullptr && browseButton_ != nullptr) {
        textBox_->setEnabled(!sendFile);
        browseButton_->setEnabled(sendFile);
        if (sendFile) {
            inputText =
                ToDialogText(QString(texts::kFilePrefix) + fileName, app_.extra.textEncoding);
            UpdateData(false);
        }
    }
    if (periodBox_ != nullptr) {
        periodBox_->setEnabled(periodic);
    }
    if (okButton_ != nullptr) {
        // While sending, the same button stops: STOP for a periodic transfer, ABORT for a single
        // one.
        okButton_->setText(periodic ? (sending ? "STOP" : "START") : (sending ? "ABORT" : "SEND"));
    }
}

// The answer of UpdateData can be ignored: both check boxes are stored before the period is looked
// at, so UpdateControls sees the new ticks even when the period is refused.
void CSendDialog::OnOptionClicked() {
    UpdateData(true);
    UpdateControls();
}

void CSendDialog::OnBrowse() {
    const QString chosen = chooseFile_(window_.data());
    if (chosen.isEmpty()) {
        return;
    }
    fileName = chosen;
    // This line is for display; in file mode the builder is given fileName itself.
    inputText = ToDialogText(QString(texts::kFilePrefix) + fileName, app_.extra.textEncoding);
    UpdateData(false);
}

// Each pass is a new job over the same bytes_, which must be set before. lostReported_ starts
// afresh with the job, so every pass can report its own loss. The wake comes after queueing, so
// that the worker finds the job.
void CSendDialog::Submit(bool first) {
    job_ = std::make_shared<SendJob>(bytes_);
    lostReported_ = false;
    if (first) {
        app_.sendQueue.SubmitFirst(job_);
    } else {
        app_.sendQueue.Submit(job_);
    }
    link_.Wake();
}

// job_ is kept afterwards, so its state can still be read. It may be null here, when the window
// closes before a first send.
void CSendDialog::CancelJob() {
    app_.sendQueue.Cancel(job_);
    link_.Wake();
}

void CSendDialog::OnOK() {
    if (window_ == nullptr) {
        return;
    }
    // Stopping comes before anything is read from the controls, so an invalid period cannot get in
    // its way.
    if (sending) {
        progressTimer_.stop();
        progress_->setValue(0);
        sending = false;
        if (periodic) {
            // No further pass will follow. The one under way is left alone up to 1024 bytes and
            // cancelled from 1025 on.
            repeatTimer_.stop();
            // A short pass may finish; a long one is cut off.
            if (buffer.length() > 1024) {
                CancelJob();
            }
        } else {
            CancelJob();
        }
        UpdateControls();
        return;
    }

    UpdateData(true);  // a refused period leaves the previous values in place
    if (!sendFile && app_.extra.textEncoding == TextEncoding::Latin1) {
        // The check reads the box itself, because in inputText the conversion to Latin-1 has
        // already lost such characters. In file mode the text is not what is sent, so it is not
        // checked.
        const QString outside = FirstOutsideLatin1(textBox_->toPlainText());
        if (!outside.isEmpty()) {
            const QString text = QString(texts::kNotInCharacterSet) + outside;
            Messages().Show(MessageBox::Icon::Warning, text.toLocal8Bit().toStdString(),
                            texts::kSendCaption);
            return;
        }
    }
    // A job that is out keeps its own copy of the bytes: the block can be
    // rebuilt at once.
    SendRequest request{sendFile,        fileName.toLocal8Bit().toStdString(),
                        inputText,       formatIndex,
                        unitLengthIndex, reverseBytes};
    const bool built = BuildSendBuffer(request, buffer, Messages());
    // FLOAT raises a shorter unit to 4 bytes: index 0 comes back as 3. The list is updated before
    // the result is tested, as the raise can happen even when the build fails.
    if (request.unitLengthIndex != unitLengthIndex) {
        unitLengthIndex = request.unitLengthIndex;
        UpdateData(false);
    }
    if (!built) {
        return;
    }
    if (buffer.length() == 0) {
        Messages().Show(MessageBox::Icon::Error, texts::kNoDataToSend, texts::kNoDataCaption);
        return;
    }
    // If this allocation fails, bytes_ still holds the previous transfer's bytes and nothing has
    // been started.
    try {
        bytes_ = std::make_shared<const std::vector<std::uint8_t>>(buffer.data(),
                                                                   buffer.data() + buffer.length());
    } catch (const std::bad_alloc&) {
        Messages().Show(MessageBox::Icon::Error, texts::kNoMemory, texts::kNoMemoryCaption);
        return;
    }
    status_->clear();
    // The range is the byte count, so Written() can be used as the bar's value directly: 1200 of
    // 4800 bytes fills a quarter.
    progress_->setRange(0, buffer.length());
    progress_->setValue(0);
    sending = true;
    if (periodic) {
        progressTimer_.start(10);
        // Timers never fire more often than every 10 ms here, so a shorter
        // period cannot turn into a busy loop; a negative one sends once.
        if (periodMs >= 0) {
            // A period of 0 or 3 runs at 10 ms, one of 250 as given. With a negative period the
            // timer stays off, yet the transfer counts as sending until the user presses STOP.
            repeatTimer_.start(std::max(periodMs, kShortestPeriodMs));
        }
    } else {
        progressTimer_.start(100);
    }
    // The dialog's own earlier job ends; the new one cuts off whatever is
    // out and goes ahead of the lines waiting.
    app_.sendQueue.Cancel(job_);
    Submit(true);
    UpdateControls();
}

// Called on every tick, but a lost job sets the text once. The text stays through later periodic
// passes until the next start clears it.
void CSendDialog::ReportLostPass() {
    if (job_ == nullptr || lostReported_ || job_->state() != SendJob::State::Lost) {
        return;
    }
    lostReported_ = true;
    if (status_ != nullptr) {
        status_->setText(
            QString::fromStdString(PortLostText(static_cast<std::uint64_t>(job_->Written()),
                                                static_cast<std::uint64_t>(job_->length()))));
    }
}

void CSendDialog::OnTimer(int timerId) {
    // Read once, so the whole tick acts on one answer; a job that ends just afterwards is handled
    // by the next tick.
    const bool ended = job_ == nullptr || job_->Ended();
    ReportLostPass();
    if (timerId == kRepeatTimer) {
        // The next pass goes only once the previous one has ended, behind
        // any lines that came meanwhile.
        if (ended) {
            // A tick that finds the pass still running is skipped, not saved up: with a period of
            // 100 ms and a pass of 250 ms, the ticks at 100 and 200 do nothing and the one at 300
            // submits.
            if (progress_ != nullptr) {
                progress_->setValue(0);
            }
            Submit(false);
        }
        return;
    }
    if (ended) {
        if (progress_ != nullptr) {
            progress_->setValue(0);
        }
    } else {
        if (progress_ != nullptr) {
            progress_->setValue(job_->Written());
        }
        return;
    }
    // Between periodic passes the bar rests at 0 while polling goes on, and the button keeps its
    // STOP caption.
    if (periodic) {
        return;
    }
    progressTimer_.stop();
    sending = false;
    UpdateControls();
}

void CSendDialog::OnClose() {
    progressTimer_.stop();
    repeatTimer_.stop();
    sending = false;
    CancelJob();  // the dialog's own job only; lines go on
    if (QDialog* window = window_.data()) {
        // Forgetting comes before deletion: Show can then make a new window at once, and the old
        // one's destroyed signal no longer matches windowIdentity_, so it leaves the new controls
        // alone.
        ForgetWindow();
        window->hide();
        // OnClose may be running inside this window's own closeEvent or reject, so deletion has to
        // wait until the event loop is back in control.
        window->deleteLater();
    }
}

}  // namespace zarnel
