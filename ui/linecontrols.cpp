/*
 * Builds the Line menu and the status bar panes for modem lines and line errors, and keeps both in
 * step with the port. A menu action goes out through Ask, which posts request bits in app_.line
 * and wakes the worker; DTR and RTS first change the port settings. News comes back through
 * LineStateChanged, which queues one update on this object's thread to redraw the panes and report
 * refused requests. AddMenu and AddPanes can come in either order, since the updates return early
 * while their widgets are null.
 */
#include "ui/linecontrols.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "core/apptexts.h"
#include "core/syserror.h"
#include "core/workercontrol.h"
#include "core/zarnelapp.h"
#include "serial/lineparams.h"
#include "serial/serialtexts.h"

namespace zarnel {

namespace {

struct LinePane {
    LineState::Line line;
    const char* text;
    const char* name;
    const char* tooltip;
};

// AddPanes and UpdatePanes both walk this table in order, so a row's position is also its label's
// index in linePanes_. A new row needs a place there too.
constexpr LinePane kLinePanes[] = {
    {LineState::kCts, "CTS", "ctsPane", "Clear To Send"},
    {LineState::kDsr, "DSR", "dsrPane", "Data Set Ready"},
    {LineState::kDcd, "DCD", "dcdPane", "Data Carrier Detect"},
    {LineState::kRi, "RI", "riPane", "Ring Indicator"},
};

constexpr char kNoLinesTip[] = "This device does not report its modem lines";
constexpr char kBytesOnlyTip[] = "A raw TCP port carries the bytes only, not the modem lines";

// Manual means a fixed level, off or on. In any other mode the level is not the user's to set, so
// the menu greys the DTR actions and OnDtrToggled ignores a toggle.
bool DtrIsManual(std::int32_t index) {
    return index == static_cast<std::int32_t>(DTR_CONTROL_DISABLE) ||
           index == static_cast<std::int32_t>(DTR_CONTROL_ENABLE);
}

bool RtsIsManual(std::int32_t index) {
    return index == static_cast<std::int32_t>(RTS_CONTROL_DISABLE) ||
           index == static_cast<std::int32_t>(RTS_CONTROL_ENABLE);
}

QString ErrorTooltip(const LineErrorCounts& counts) {
    return QString(
               "Framing errors: %1\nParity errors: %2\nOverruns: %3\n"
               "Buffer overruns: %4\nBreaks received: %5")
        .arg(counts.frame)
        .arg(counts.parity)
        .arg(counts.overrun)
        .arg(counts.bufferOverrun)
        .arg(counts.breaks);
}

}  // namespace

LineControls::LineControls(CZarnelApp& app, WorkerControl& worker, QWidget* window)
    : QObject(window), app_(app), worker_(worker), ownMessages_(window), messages_(&ownMessages_) {
    // Release order lets a thread that loads the pointer with acquire see the members initialised
    // above.
    app_.line.sink.store(this, std::memory_order_release);
}

LineControls::~LineControls() {
    LineStateSink* self = this;
    // Cleared only if it still points here, so a sink registered later by another object stays in
    // place.
    app_.line.sink.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

QMenu* LineControls::AddMenu(QMenuBar* bar) {
    QMenu* menu = bar->addMenu("&Line");
    menu->setObjectName("lineMenu");
    const auto add = [menu](const char* text, const char* name, const char* prompt) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setStatusTip(prompt);
        return action;
    };
    dtr_ = add("DTR", "dtrLine", "Raise or lower DTR (Data Terminal Ready)");
    dtr_->setCheckable(true);
    rts_ = add("RTS", "rtsLine", "Raise or lower RTS (Request To Send)");
    rts_->setCheckable(true);
    menu->addSeparator();
    break_ = add("Send Break", "sendBreak", "Hold the line in break for a quarter of a second");
    pulseDtr_ = add("Pulse DTR", "pulseDtr", "Turn DTR over for 100 ms (resets many boards)");
    pulseRts_ = add("Pulse RTS", "pulseRts", "Turn RTS over for 100 ms (resets many boards)");

    connect(dtr_, &QAction::toggled, this, &LineControls::OnDtrToggled);
    connect(rts_, &QAction::toggled, this, &LineControls::OnRtsToggled);
    connect(break_, &QAction::triggered, this, [this] { Ask(LineState::kSendBreak); });
    connect(pulseDtr_, &QAction::triggered, this, [this] { Ask(LineState::kPulseDtr); });
    connect(pulseRts_, &QAction::triggered, this, [this] { Ask(LineState::kPulseRts); });
    // The Port Settings may have changed the modes since the menu was last shown.
    connect(menu, &QMenu::aboutToShow, this, &LineControls::UpdateMenu);
    // The toggled handlers are connected by now, so the first ticks set here rely on updatingMenu_
    // to send nothing.
    UpdateMenu();
    return menu;
}

void LineControls::AddPanes(QStatusBar* bar) {
    int i = 0;
    for (const LinePane& pane : kLinePanes) {
        auto* label = new QLabel(pane.text, bar);
        label->setObjectName(pane.name);
        label->setAlignment(Qt::AlignCenter);
        label->setToolTip(pane.tooltip);
        QFont bold = label->font();
        bold.setBold(true);
        // Wide enough for the bold text, so lighting a line moves nothing.
        label->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(pane.text) + 8);
        bar->addPermanentWidget(label);
        linePanes_[i++] = label;
    }
    errorPane_ = new QLabel(bar);
    errorPane_->setObjectName("errorPane");
    errorPane_->setAlignment(Qt::AlignCenter);
    bar->addPermanentWidget(errorPane_);
    errorPane_->hide();
    UpdatePanes();
}

void LineControls::UpdateMenu() {
    if (dtr_ == nullptr) {
        return;
    }
    // setChecked emits toggled when the tick changes. While this flag is up the handlers return at
    // once; otherwise a mere refresh would ask the worker to apply a level.
    updatingMenu_ = true;
    const std::int32_t dtr = app_.settings.dtrControlIndex;
    const std::int32_t rts = app_.settings.rtsControlIndex;
    // A port without a line has nothing these could reach.
    const bool hasLine = (app_.line.Lines() & LineState::kNoLine) == 0;
    dtr_->setEnabled(hasLine && DtrIsManual(dtr));
    // Ticked only for the fixed on level: a handshake mode is neither off nor manual, so it shows
    // unticked and greyed.
    dtr_->setChecked(dtr != static_cast<std::int32_t>(DTR_CONTROL_DISABLE) && DtrIsManual(dtr));
    pulseDtr_->setEnabled(hasLine && DtrIsManual(dtr));
    rts_->setEnabled(hasLine && RtsIsManual(rts));
    rts_->setChecked(rts != static_cast<std::int32_t>(RTS_CONTROL_DISABLE) && RtsIsManual(rts));
    pulseRts_->setEnabled(hasLine && RtsIsManual(rts));
    break_->setEnabled(hasLine);
    updatingMenu_ = false;
}

void LineControls::Ask(std::uint32_t requests) {
    // A level set by hand is what the next open applies too.
    app_.PublishPortSettings();
    // The request is posted before the wake, so the woken worker finds it.
    app_.line.Ask(requests);
    worker_.Wake();
}

void LineControls::OnDtrToggled(bool on) {
    if (updatingMenu_ || !DtrIsManual(app_.settings.dtrControlIndex)) {
        return;
    }
    app_.settings.dtrControlIndex =
        static_cast<std::int32_t>(on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
    Ask(LineState::kApplyDtr);
    emit portSettingsChanged();
}

void LineControls::OnRtsToggled(bool on) {
    if (updatingMenu_ || !RtsIsManual(app_.settings.rtsControlIndex)) {
        return;
    }
    app_.settings.rtsControlIndex =
        static_cast<std::int32_t>(on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    Ask(LineState::kApplyRts);
    emit portSettingsChanged();
}

void LineControls::ResetErrors() {
    Ask(LineState::kResetErrors);
    // Shown at once; the worker's fresh count follows.
    if (errorPane_ != nullptr) {
        errorPane_->hide();
        // Emptying the text also makes UpdatePanes write text and tooltip anew, even if the next
        // total is the same number as before.
        errorPane_->clear();
    }
}

void LineControls::LineStateChanged() {
    // Only the first call since the last update queues one; a burst of changes shares it, as
    // UpdatePanes reads the latest state anyway.
    if (updatePending_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the state is read: a change that arrives during the redraw then
            // queues another update instead of being lost.
            updatePending_.store(false, std::memory_order_release);
            UpdatePanes();
            ReportRefusals();
        },
        Qt::QueuedConnection);
}

void LineControls::ReportRefusals() {
    // A refusal that comes while a message is up waits for its turn.
    if (reporting_) {
        return;
    }
    reporting_ = true;
    LineState::Refusal refusal;
    // Taken one by one until none is left, which also picks up those that came while a message was
    // up and whose own call returned above.
    while (app_.line.TakeRefusal(refusal)) {
        // The settings and the menu are put right before the message appears, so they already show
        // the real level behind it.
        if (PutBackRefused(refusal)) {
            emit portSettingsChanged();
        }
        messages_->Show(MessageBox::Icon::Warning,
                        std::string(texts::kLineControlFailed) + SystemErrorText(refusal.error),
                        texts::kAppTitle);
    }
    reporting_ = false;
}

// Sets a refused DTR or RTS mode back to the level the refusal carries, and returns whether a
// setting changed. With DTR just ticked and kDtrOn clear in levels, the mode goes from
// DTR_CONTROL_ENABLE to DTR_CONTROL_DISABLE. A mode that is no longer manual is left alone, as is
// one already at that level.
bool LineControls::PutBackRefused(const LineState::Refusal& refusal) {
    bool changed = false;
    const auto putBack = [&](SettingInt& mode, bool manual, bool on, std::int32_t enabled,
                             std::int32_t disabled) {
        const std::int32_t level = on ? enabled : disabled;
        if (manual && mode != level) {
            mode = level;
            changed = true;
        }
    };
    if ((refusal.requests & LineState::kApplyDtr) != 0) {
        putBack(app_.settings.dtrControlIndex, DtrIsManual(app_.settings.dtrControlIndex),
                (refusal.levels & LineState::kDtrOn) != 0,
                static_cast<std::int32_t>(DTR_CONTROL_ENABLE),
                static_cast<std::int32_t>(DTR_CONTROL_DISABLE));
    }
    if ((refusal.requests & LineState::kApplyRts) != 0) {
        putBack(app_.settings.rtsControlIndex, RtsIsManual(app_.settings.rtsControlIndex),
                (refusal.levels & LineState::kRtsOn) != 0,
                static_cast<std::int32_t>(RTS_CONTROL_ENABLE),
                static_cast<std::int32_t>(RTS_CONTROL_DISABLE));
    }
    if (changed) {
        app_.PublishPortSettings();
    }
    UpdateMenu();
    return changed;
}

void LineControls::UpdatePanes() {
    if (errorPane_ == nullptr) {
        return;
    }
    ++paneUpdates_;
    const std::uint32_t lines = app_.line.Lines();
    const bool reported = (lines & LineState::kReported) != 0;
    const bool noLine = (lines & LineState::kNoLine) != 0;
    // The menu depends on kNoLine alone among these bits, so it is refreshed only when that one
    // flips.
    if (noLine != menuWithoutLine_) {
        menuWithoutLine_ = noLine;
        UpdateMenu();
    }
    int i = 0;
    for (const LinePane& pane : kLinePanes) {
        QLabel* label = linePanes_[i++];
        // Without kReported the line bits count for nothing: the label is greyed, not bold, and
        // its tooltip tells why.
        const bool lit = reported && (lines & pane.line) != 0;
        const QString tip = reported ? QString(pane.tooltip)
                            : noLine ? QString(kBytesOnlyTip)
                                     : QString(kNoLinesTip);
        label->setEnabled(reported);
        if (label->toolTip() != tip) {
            label->setToolTip(tip);
        }
        if (label->font().bold() != lit) {
            QFont font = label->font();
            font.setBold(lit);
            label->setFont(font);
        }
    }
    const LineErrorCounts counts = app_.line.Errors();
    // Where errors are not counted the total is taken as 0, which hides the pane just as no errors
    // would.
    const std::uint64_t total = app_.line.ErrorsCounted() ? counts.Total() : 0;
    if (total == 0) {
        errorPane_->hide();
        return;
    }
    const QString text = QString("Errors %1").arg(total);
    if (errorPane_->text() != text) {
        errorPane_->setText(text);
        errorPane_->setToolTip(ErrorTooltip(counts));
    }
    errorPane_->show();
}

}  // namespace zarnel
