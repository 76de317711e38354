#include "send/sendlinebar.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <limits>

#include "core/apptexts.h"
#include "core/formats.h"
#include "send/latin1text.h"
#include "send/passreport.h"
#include "send/sendtexts.h"

namespace zarnel {

namespace {

// What the status says; a count of lines is put in front of the reasons.
constexpr char kWaitingForDialog[] = "waiting for the Send dialog's transfer";
constexpr char kWaitingForPort[] = "waiting for the port to open";
constexpr char kWaitingForLine[] = "waiting for the port to take the previous line";
constexpr char kLineHeld[] = "Sending: the port has not taken the line yet";
constexpr char kLineHeldClosed[] = "Sending: waiting for the port to open";
constexpr char kCancelled[] = "Lines not sent were dropped";
constexpr char kTooManyWaiting[] = "Too many lines waiting: this one was not sent";
// Asked on Exit while lines have not gone out.
constexpr char kExitWithLineNotSent[] =
    "1 line typed in the send line has not been sent yet. Exit anyway?";
constexpr char kExitWithLinesNotSent[] =
    "%1 lines typed in the send line have not been sent yet. Exit anyway?";

// The input: Up and Down walk the lines sent, Escape empties it (and, in
// an empty input, drops the lines not sent yet). Ctrl+C copies from it
// only while text is selected there; otherwise the key stays the window's
// Copy. Ctrl+End is always the window's.
class SendLineInput final : public QLineEdit {
  public:
    SendLineInput(std::function<void(bool older)> browse, std::function<void()> cancel,
                  QWidget* parent)
        : QLineEdit(parent), browse_(std::move(browse)), cancel_(std::move(cancel)) {}

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl+End is the window's (follow the newest data again);
            // plain End still moves to the end of the input.
            const bool windowKey = (key->matches(QKeySequence::Copy) && !hasSelectedText()) ||
                                   key->matches(QKeySequence::MoveToEndOfDocument);
            if (windowKey) {
                event->ignore();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            browse_(event->key() == Qt::Key_Up);
            event->accept();
            return;
        }
        if (plain && event->key() == Qt::Key_Escape) {
            if (text().isEmpty()) {
                cancel_();
            }
            clear();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

  private:
    std::function<void(bool older)> browse_;
    std::function<void()> cancel_;
};

QString LinesWaiting(std::size_t count, const char* reason) {
    return QString("%1 %2 %3").arg(count).arg(count == 1 ? "line" : "lines").arg(reason);
}

// Keeps the text of the last message instead of showing it.
class StatusMessages final : public MessageBox {
  public:
    void Show(Icon /*icon*/, std::string_view text, std::string_view /*caption*/) override {
        this->text = text;
    }
    bool Ask(std::string_view /*text*/, std::string_view /*caption*/) override { return false; }
    std::string text;
};

}  // namespace

CSendLineBar::CSendLineBar(CZarnelApp& app, WorkerControl& link, MessageBoxMaker makeMessageBox,
                           QWidget* parent)
    : QWidget(parent),
      app_(app),
      makeMessageBox_(std::move(makeMessageBox)),
      sender_(app.sendQueue, link),
      released_(app.sendQueue.EndedFd(), QSocketNotifier::Read) {
    setObjectName("sendLine");
    history_.Assign(app_.extra.sendHistory);

    input_ = new SendLineInput([this](bool older) { BrowseHistory(older); }, [this] { OnCancel(); },
                               this);
    input_->setObjectName("sendLineInput");
    input_->setPlaceholderText("Type a line and press Return to send it");
    // Qt cuts a line edit's text at 32,767 characters by default, without a
    // word, on paste and on setText alike. The line takes whatever the Send
    // dialog's box takes: its only bound is the transfer's 32-bit count, and
    // the parser refuses bytes beyond it with a message.
    static_assert(SendBuffer::kMaxLength <= std::size_t{std::numeric_limits<int>::max()});
    input_->setMaxLength(static_cast<int>(SendBuffer::kMaxLength));
    formatList_ = new QComboBox(this);
    formatList_->setObjectName("sendLineFormat");
    for (const FormatInfo& format : kFormats) {
        formatList_->addItem(QString::fromLatin1(format.sendName.data(),
                                                 static_cast<qsizetype>(format.sendName.size())));
    }
    formatList_->setToolTip("How the line is read");
    endingList_ = new QComboBox(this);
    endingList_->setObjectName("sendLineEnding");
    for (const LineEndingInfo& ending : kLineEndings) {
        endingList_->addItem(QString::fromLatin1(ending.shownName.data(),
                                                 static_cast<qsizetype>(ending.shownName.size())));
    }
    endingList_->setToolTip("What follows a line sent as ASCII");
    status_ = new QLabel(this);
    status_->setObjectName("sendLineStatus");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(input_, 1);
    layout->addWidget(formatList_);
    layout->addWidget(endingList_);
    layout->addWidget(status_);

    const std::int32_t format = FindFormat(app_.extra.sendLineFormat) != nullptr
                                    ? app_.extra.sendLineFormat
                                    : std::int32_t{kAscii};
    formatList_->setCurrentIndex(format);
    endingList_->setCurrentIndex(static_cast<int>(app_.extra.sendLineEnding));
    endingList_->setEnabled(format == kAscii);
    connect(formatList_, &QComboBox::currentIndexChanged, this, &CSendLineBar::OnFormatChosen);
    connect(endingList_, &QComboBox::currentIndexChanged, this,
            [this](int index) { app_.extra.sendLineEnding = static_cast<LineEnding>(index); });
    connect(input_, &QLineEdit::returnPressed, this, &CSendLineBar::OnReturn);
    connect(input_, &QLineEdit::textEdited, this, [this] {
        if (refusalShown_) {
            ShowStatus({});  // being mended
        }
    });

    // The queue's signal is watched only while a line waits or is out.
    released_.setEnabled(false);
    connect(&released_, &QSocketNotifier::activated, this, &CSendLineBar::OnReleased);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, [this] { Pump(true); });
}

CSendLineBar::~CSendLineBar() = default;

MessageBox& CSendLineBar::Messages() {
    if (messageBoxOverride_ != nullptr) {
        return *messageBoxOverride_;
    }
    windowMessageBox_ = makeMessageBox_(window());
    return *windowMessageBox_;
}

void CSendLineBar::FocusInput() {
    input_->setFocus(Qt::ShortcutFocusReason);
}

QString CSendLineBar::StatusText() const {
    return status_->text();
}

void CSendLineBar::ShowStatus(const QString& text) {
    refusalShown_ = false;
    if (status_->text() != text) {
        status_->setText(text);
        input_->setToolTip(text);
    }
}

std::size_t CSendLineBar::LinesNotSent() const {
    return sender_.Waiting() + (sender_.PassOut() ? 1 : 0);
}

bool CSendLineBar::MayExit() {
    const std::size_t count = LinesNotSent();
    if (count == 0) {
        return true;
    }
    const QString question =
        count == 1 ? QString(kExitWithLineNotSent) : QString(kExitWithLinesNotSent).arg(count);
    return Messages().Ask(question.toLocal8Bit().toStdString(), texts::kAppTitle);
}

void CSendLineBar::OnFormatChosen(int index) {
    app_.extra.sendLineFormat = index;
    endingList_->setEnabled(index == kAscii);
}

void CSendLineBar::BrowseHistory(bool older) {
    const std::optional<std::string> line =
        older ? history_.Older(input_->text().toStdString()) : history_.Newer();
    if (line) {
        input_->setText(QString::fromStdString(*line));
    }
}

void CSendLineBar::OnReturn() {
    const QString typed = input_->text();
    const bool utf8 = app_.extra.textEncoding == TextEncoding::Utf8;
    if (!utf8) {
        const QString outside = FirstOutsideLatin1(typed);
        if (!outside.isEmpty()) {
            ShowStatus(QString(texts::kNotInCharacterSet) + outside);
            refusalShown_ = true;
            return;
        }
    }
    // The parser's word on a line it refuses goes beside the line, where
    // the mending is done, not into a box that has to be closed first.
    StatusMessages refusal;
    const DialogState dialog = dialogState_ ? dialogState_() : DialogState{};
    const SendLineRequest request{(utf8 ? typed.toUtf8() : typed.toLatin1()).toStdString(),
                                  formatList_->currentIndex(), dialog.unitLengthIndex,
                                  dialog.reverseBytes,
                                  static_cast<LineEnding>(endingList_->currentIndex())};
    if (!BuildLineBytes(request, lineBytes_, refusal)) {
        // As the window's message boxes read the parser's text.
        ShowStatus(QString::fromLocal8Bit(refusal.text.data(),
                                          static_cast<qsizetype>(refusal.text.size())));
        refusalShown_ = true;
        return;  // the line stays for mending
    }
    if (lineBytes_.length() == 0) {
        return;  // an empty line with nothing after it
    }
    if (!sender_.Submit(lineBytes_.data(), static_cast<std::size_t>(lineBytes_.length()))) {
        ShowStatus(kTooManyWaiting);
        return;
    }
    history_.Add(typed.toStdString());
    app_.extra.sendHistory = history_.Lines();
    input_->clear();
    ShowStatus({});
    Pump();
}

void CSendLineBar::OnCancel() {
    if (sender_.Waiting() == 0 && !sender_.PassOut()) {
        return;
    }
    sender_.Cancel();
    Pump();
    ShowStatus(kCancelled);
}

void CSendLineBar::OnReleased() {
    app_.sendQueue.Drain();
    Pump();
}

void CSendLineBar::Pump(bool fromRetry) {
    sender_.Pump();

    const std::size_t waiting = sender_.Waiting();
    const bool out = sender_.PassOut();
    if (const LineSender::LostPass lost = sender_.TakeLostPass(); lost.written >= 0) {
        ShowStatus(QString::fromStdString(PortLostText(static_cast<std::uint64_t>(lost.written),
                                                       static_cast<std::uint64_t>(lost.length))));
    } else if (waiting > 0) {
        // A line the worker has not taken yet only because it was just
        // submitted says nothing, so a line that goes at once leaves no
        // flicker behind.
        const bool portOpen = app_.portOpen.load(std::memory_order_acquire);
        if (!portOpen || out || fromRetry || app_.sendQueue.AnyOut()) {
            const char* reason = !portOpen ? kWaitingForPort
                                 : out     ? kWaitingForLine
                                           : kWaitingForDialog;
            ShowStatus(LinesWaiting(waiting, reason));
        }
    } else if (out && fromRetry) {
        // Shown only when a line is still out at a retry, so a line that
        // goes at once leaves no flicker behind.
        ShowStatus(app_.portOpen.load(std::memory_order_acquire) ? kLineHeld : kLineHeldClosed);
    } else if (!out && !refusalShown_ && status_->text() != kTooManyWaiting &&
               status_->text() != kCancelled &&
               !status_->text().startsWith(texts::kPortLostPrefix)) {
        ShowStatus({});
    }

    const bool pending = waiting > 0 || out;
    released_.setEnabled(pending);
    if (!pending) {
        retry_.stop();
    } else if (!retry_.isActive()) {
        retry_.start();
    }
}

}  // namespace zarnel
