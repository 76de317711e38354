#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/messagebox.h"
#include "core/workercontrol.h"
#include "core/zarnelapp.h"
#include "send/linesender.h"
#include "send/sendbuffer.h"
#include "send/sendhistory.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace zarnel {

// The send line: a one-line input with its format and line ending, for
// typing a command and sending it with Return. The bytes come from the
// Send dialog's parser, with the dialog's unit length and byte order, and
// go out through the same send queue; a line that finds the dialog's
// transfer under way waits for it and says so. Up and Down bring back the lines
// sent before, Escape empties the input, Ctrl+C copies a selection in it.
//
// The format, the ending and the lines sent live in app.extra.
class CSendLineBar final : public QWidget {
    Q_OBJECT

  public:
    // What the send line needs to know of the Send dialog.
    struct DialogState {
        std::int32_t unitLengthIndex = 0;
        bool reverseBytes = false;
    };
    using DialogStateReader = std::function<DialogState()>;
    // Makes the box that shows the parser's messages over the window.
    using MessageBoxMaker = std::function<std::unique_ptr<MessageBox>(QWidget* owner)>;

    // How often the bar looks again at its lines, besides the worker's
    // own signal when a job ends.
    static constexpr int kRetryMs = 100;

    // app and link must outlive the bar; its lines own their bytes, so the
    // bar may go before the worker.
    CSendLineBar(CZarnelApp& app, WorkerControl& link, MessageBoxMaker makeMessageBox,
                 QWidget* parent = nullptr);
    ~CSendLineBar() override;

    void SetDialogStateReader(DialogStateReader reader) { dialogState_ = std::move(reader); }
    // For tests: where messages go (default: a box made over the window).
    void SetMessageBox(MessageBox* messageBox) { messageBoxOverride_ = messageBox; }

    // Puts the keyboard in the input.
    void FocusInput();
    // Sends what the input holds (Return).
    void OnReturn();
    // Escape in an empty input: the lines waiting are dropped and a line
    // held by the port is cut short.
    void OnCancel();

    // Lines sent with Return that have not gone out whole: those waiting,
    // and one the port holds.
    [[nodiscard]] std::size_t LinesNotSent() const;
    // Before the program ends: asks whether to drop the lines not sent, if
    // any; false keeps the program running.
    [[nodiscard]] bool MayExit();

    [[nodiscard]] QLineEdit* input() const { return input_; }
    // Why lines wait, or what happened to the last one; empty when all went.
    [[nodiscard]] QString StatusText() const;

  private:
    MessageBox& Messages();
    // Notes the lines that ended, and keeps the status and the watch on
    // the queue up to date.
    void Pump(bool fromRetry = false);
    void ShowStatus(const QString& text);
    void OnReleased();
    void OnFormatChosen(int index);
    void BrowseHistory(bool older);

    CZarnelApp& app_;
    MessageBoxMaker makeMessageBox_;
    MessageBox* messageBoxOverride_ = nullptr;
    std::unique_ptr<MessageBox> windowMessageBox_;
    DialogStateReader dialogState_;
    LineSender sender_;
    SendHistory history_;
    SendBuffer lineBytes_;  // the sender submits copies
    QTimer retry_;
    QSocketNotifier released_;

    QLineEdit* input_ = nullptr;
    QComboBox* formatList_ = nullptr;
    QComboBox* endingList_ = nullptr;
    QLabel* status_ = nullptr;
    // The status holds why the line was refused: it stays until the line
    // is edited or another word replaces it.
    bool refusalShown_ = false;
};

}  // namespace zarnel
