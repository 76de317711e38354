#include "ui/portpane.h"

#include <QLabel>
#include <QStatusBar>

#include "core/zarnelapp.h"
#include "ui/elidedlabel.h"
#include "serial/portlink.h"
#include "serial/porttables.h"

namespace zarnel {

namespace {

QString Local(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PortPane::PortPane(CZarnelApp& app, QObject* parent) : QObject(parent), app_(app) {
    backTimer_.setSingleShot(true);
    connect(&backTimer_, &QTimer::timeout, this, [this] {
        if (state_ == State::kBack) {
            Show(State::kOpen, {});
        }
    });
}

void PortPane::AddTo(QStatusBar& bar) {
    label_ = new ElidedLabel(&bar);
    label_->setObjectName("portPane");
    // A gap before it, so that a menu hint cut short by the pane does not
    // run into the port's name.
    label_->setContentsMargins(12, 0, 0, 0);
    bar.addPermanentWidget(label_);
    Show(state_, label_->text());
}

QString PortPane::Name() const {
    return Local(DeviceName(app_.settings.portIndex));
}

// The calls below run on the worker's thread: each copies what it was
// told into a call queued for the window thread.
void PortPane::Connecting() {
    QMetaObject::invokeMethod(this, [this] { OnConnecting(); }, Qt::QueuedConnection);
}

void PortPane::Opened() {
    QMetaObject::invokeMethod(this, [this] { OnOpened(); }, Qt::QueuedConnection);
}

void PortPane::OpenFailed(const OpenFailure& failure) {
    QMetaObject::invokeMethod(
        this,
        [this, status = std::string(failure.status), why = std::string(failure.why),
         retrying = failure.retrying,
         remote = failure.remote] { OnOpenFailed(status, why, retrying, remote); },
        Qt::QueuedConnection);
}

void PortPane::Lost(std::string_view status, std::string_view why) {
    QMetaObject::invokeMethod(
        this, [this, status = std::string(status), why = std::string(why)] { OnLost(status, why); },
        Qt::QueuedConnection);
}

void PortPane::Moved(std::string_view text) {
    QMetaObject::invokeMethod(
        this, [this, text = std::string(text)] { OnMoved(text); }, Qt::QueuedConnection);
}

void PortPane::PortChosen() {
    lostSinceOpen_ = false;
    quickLosses_ = 0;
    backTimer_.stop();
}

void PortPane::OnConnecting() {
    // After a loss the pane already says the port is waited for; each
    // retry's connecting would only make it flicker.
    if (state_ != State::kLost) {
        Show(State::kConnecting, Name() + QString::fromUtf8(" connecting\u2026"));
    }
}

void PortPane::OnOpened() {
    openedAt_ = Clock::now();
    if (lostSinceOpen_) {
        Show(State::kBack, Name() + " back");
        backTimer_.start(kBackMs);
    } else {
        Show(State::kOpen, {});
    }
    lostSinceOpen_ = false;
}

void PortPane::OnOpenFailed(const std::string& status, const std::string& why, bool retrying,
                            bool remote) {
    if (retrying && state_ == State::kLost) {
        return;  // still waited for, as the pane says
    }
    if (!retrying) {
        Show(State::kRefused, Name() + " not open: " + Local(why), status);
    } else if (remote) {
        Show(State::kWaiting, Name() + " not reached: " + Local(why) + "; trying again", status);
    } else {
        Show(State::kWaiting, Name() + " not found: waiting", status);
    }
}

void PortPane::OnLost(const std::string& status, const std::string& why) {
    // A connection dropped each time soon after it was made is said once,
    // with a count, not as a new loss each time.
    const bool quick =
        Clock::now() - openedAt_ < std::chrono::milliseconds(PortLink::kSteadyMs);
    quickLosses_ = quick ? quickLosses_ + 1 : 1;
    lostSinceOpen_ = true;
    const QString count =
        quickLosses_ > 1 ? QString(" again (%1 times)").arg(quickLosses_) : QString();
    Show(State::kLost, Name() + " lost" + count + ": " + Local(why) + "; waiting for it", status);
}

void PortPane::OnMoved(const std::string& text) {
    Show(State::kMoved, Local(text), text);
}

void PortPane::Refresh() {
    if (state_ == State::kOpen) {
        Show(State::kOpen, {});
    }
}

void PortPane::Show(State state, const QString& text, const std::string& status) {
    state_ = state;
    if (label_ == nullptr) {
        return;
    }
    QString shown = text;
    if (state == State::kOpen) {
        // Another program holding the port takes bytes away: its notice
        // says the port is open too.
        const std::string notice = app_.PortNotice();
        shown = notice.empty() ? Name() + " open" : Local(notice);
    }
    if (label_->text() != shown) {
        label_->setText(shown);
    }
    label_->setToolTip(Local(status));
}

}  // namespace zarnel
