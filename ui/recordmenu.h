#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "core/messagebox.h"

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace zarnel {

class CZarnelApp;
class CZarnelView;
class ReceiveHistory;

// The Record menu: the receive history's commands and the line framing
// options, which are kept in Zarnel.ini. Lives as long as the main window.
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

    // Adds the history's commands and the framing options to menu, the
    // window's Record menu.
    void Build(QMenu* menu);

    // Asks for a file and opens it.
    void OnOpenCapture();
    // Loads path into the history and shows it in the current format;
    // false (after the message) when it could not be read.
    bool OpenCaptureFile(const QString& path);
    void OnShowAgain();
    void OnClearHistory();
    void SetShowTimestamps(bool on);
    // Turning a break on asks for its value first; a cancel leaves it off.
    void SetBreakAfterSilence(bool on);
    void SetBreakAfterByte(bool on);

  private:
    // Asks for a whole number in [low, high]; false when cancelled.
    bool AskNumber(const QString& label, int low, int high, int& value);
    void FramingChanged();

    CZarnelApp& app_;
    CZarnelView& view_;
    ReceiveHistory& history_;
    QWidget* owner_;
    DialogRunner runDialog_;
    MessageBoxSource messages_;
    QAction* silenceAction_ = nullptr;
    QAction* byteAction_ = nullptr;
};

}  // namespace zarnel
