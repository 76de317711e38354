#include "ui/recordmenu.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <chrono>

#include "core/historyfile.h"
#include "core/historytexts.h"
#include "core/receivehistory.h"
#include "core/zarnelapp.h"
#include "display/zarnelview.h"

namespace zarnel {

namespace {

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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
      messages_(std::move(messages)) {}

void RecordMenu::Build(QMenu* menu) {
    // The window's menu holds the capture's items; the history's commands
    // follow them.
    if (!menu->isEmpty()) {
        menu->addSeparator();
    }
    connect(AddItem(menu, "openCapture", "Open Capture...",
                    "Load a file into the history and show it in the current format"),
            &QAction::triggered, this, &RecordMenu::OnOpenCapture);
    connect(AddItem(menu, "showAgain", "Show Again in Current Format",
                    "Show the kept bytes again in the current screen settings"),
            &QAction::triggered, this, &RecordMenu::OnShowAgain);
    connect(AddItem(menu, "clearHistory", "Clear History", "Forget every kept byte"),
            &QAction::triggered, this, &RecordMenu::OnClearHistory);
    menu->addSeparator();

    QAction* stamps = AddItem(menu, "showTimestamps", "Show Timestamps",
                              "Start each line with the time of its first byte");
    stamps->setCheckable(true);
    stamps->setChecked(app_.extra.showTimestamps);
    connect(stamps, &QAction::toggled, this, &RecordMenu::SetShowTimestamps);
    silenceAction_ = AddItem(menu, "breakAfterSilence", "Break Line After Silence",
                             "Start a new line when no byte came for a while");
    silenceAction_->setCheckable(true);
    silenceAction_->setChecked(app_.extra.breakAfterSilence);
    connect(silenceAction_, &QAction::toggled, this, &RecordMenu::SetBreakAfterSilence);
    byteAction_ = AddItem(menu, "breakAfterByte", "Break Line After Byte",
                          "Start a new line after a chosen byte value");
    byteAction_->setCheckable(true);
    byteAction_->setChecked(app_.extra.breakAfterByte);
    connect(byteAction_, &QAction::toggled, this, &RecordMenu::SetBreakAfterByte);
}

void RecordMenu::OnOpenCapture() {
    QFileDialog dialog(owner_, QString::fromUtf8(texts::kOpenCaptureCaption),
                       QString::fromLocal8Bit(app_.startDirectory.c_str()));
    dialog.setObjectName("openCaptureDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"Captures (*.bin *.log)", "All files (*)"});
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    OpenCaptureFile(dialog.selectedFiles().constFirst());
}

bool RecordMenu::OpenCaptureFile(const QString& path) {
    const HistoryFileLoad load =
        LoadHistoryFile(QFile::encodeName(path).toStdString(), history_, NowUs());
    if (!load.ok) {
        messages_().Show(MessageBox::Icon::Error, load.error, texts::kOpenCaptureCaption);
        return false;
    }
    const QLocale locale;
    const auto number = [&locale](std::uint64_t n) {
        return locale.toString(static_cast<qulonglong>(n));
    };
    const QString name = QFileInfo(path).fileName();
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
        view_.SetHistoryNotice(QString("%1: only its last %2 of %3 bytes are kept")
                                   .arg(name, number(load.keptBytes), number(load.fileBytes)));
    } else {
        view_.SetHistoryNotice(QString());
    }
    view_.ShowAgain(history_);
    return true;
}

void RecordMenu::OnShowAgain() {
    view_.ShowAgain(history_);
}

void RecordMenu::OnClearHistory() {
    history_.Clear();
    view_.SetHistoryNotice(QString());
}

void RecordMenu::SetShowTimestamps(bool on) {
    app_.extra.showTimestamps = on;
    FramingChanged();
}

void RecordMenu::SetBreakAfterSilence(bool on) {
    int ms = app_.extra.silenceMs;
    if (on && !AskNumber("Start a new line after a silence of (ms):", 1, 3600 * 1000, ms)) {
        const QSignalBlocker quiet(silenceAction_);
        silenceAction_->setChecked(false);
        return;
    }
    app_.extra.silenceMs = ms;
    app_.extra.breakAfterSilence = on;
    FramingChanged();
}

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

bool RecordMenu::AskNumber(const QString& label, int low, int high, int& value) {
    QInputDialog dialog(owner_);
    dialog.setObjectName("recordNumberDialog");
    dialog.setWindowTitle("Record");
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setLabelText(label);
    dialog.setIntRange(low, high);
    dialog.setIntValue(std::clamp(value, low, high));
    if (runDialog_(dialog) != QDialog::Accepted) {
        return false;
    }
    value = dialog.intValue();
    return true;
}

void RecordMenu::FramingChanged() {
    view_.ApplyLineFraming();
}

}  // namespace zarnel
