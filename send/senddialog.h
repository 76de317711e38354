#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/messagebox.h"
#include "core/workercontrol.h"
#include "core/zarnelapp.h"
#include "send/sendbuffer.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zarnel {

// The "Send data" dialog: one object for the whole run, whose window comes
// and goes. It builds the bytes (the send text parser) and submits them as
// a job to the application's send queue, once or again every period, while
// a progress bar follows the worker.
class CSendDialog final : public QObject {
    Q_OBJECT

  public:
    // Lets the user pick a file; an empty answer means no choice was made.
    using FileChooser = std::function<QString(QWidget* parent)>;

    // Makes the box that shows the dialog's messages over its window.
    using MessageBoxMaker = std::function<std::unique_ptr<MessageBox>(QWidget* owner)>;

    // app and link must outlive the dialog.
    CSendDialog(CZarnelApp& app, WorkerControl& link, MessageBoxMaker makeMessageBox);
    ~CSendDialog() override;

    // Shows the window, creating it (owned by owner) when it is gone.
    void Show(QWidget* owner);
    [[nodiscard]] QDialog* window() const;

    // For tests: where messages go (default: a box made over the window),
    // and how a file is chosen (default: the platform's open-file dialog).
    void SetMessageBox(MessageBox* messageBox) { messageBoxOverride_ = messageBox; }
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The commands of the window.
    void OnOK();
    void OnBrowse();
    void OnOptionClicked();
    void OnClose();
    void OnCancel() { OnClose(); }
    void OnTimer(int timerId);

    // Exchange between members and controls, in the dialog's order. Saving
    // stops at a period box without an integer and answers false.
    bool UpdateData(bool saveAndValidate);
    void UpdateControls();

    // Whether a periodic transfer will submit its bytes again.
    [[nodiscard]] bool Repeating() const { return repeatTimer_.isActive(); }

    // The members, as the dialog keeps them between windows.
    QString fileName;
    SendBuffer buffer;
    std::string inputText;  // in the text encoding of the view, line breaks as CR LF
    bool sending = false;
    bool periodic = false;
    bool sendFile = false;
    std::int32_t unitLengthIndex = 0;
    std::int32_t formatIndex = 0;
    bool reverseBytes = false;
    std::int32_t periodMs = 0;

    static constexpr int kProgressTimer = 101;
    static constexpr int kRepeatTimer = 102;

  private:
    void CreateWindow(QWidget* owner);
    void ForgetWindow();
    void OnInitDialog();
    MessageBox& Messages();
    // Submits a pass of the transfer's bytes as the dialog's job: first
    // (a start), or behind the jobs waiting (a period's next pass).
    void Submit(bool first);
    // Ends the dialog's own job: dropped if it waits, cut off if it is out.
    void CancelJob();
    // Shows in the status line a pass the worker ended because the port
    // was lost, if there was one.
    void ReportLostPass();

    CZarnelApp& app_;
    WorkerControl& link_;
    MessageBoxMaker makeMessageBox_;
    QPointer<QDialog> window_;
    const QObject* windowIdentity_ = nullptr;  // the window the controls belong to
    QTimer progressTimer_;
    QTimer repeatTimer_;
    MessageBox* messageBoxOverride_ = nullptr;
    std::unique_ptr<MessageBox> windowMessageBox_;
    FileChooser chooseFile_;
    // The bytes of the transfer under way, shared by its passes, and the
    // job of its latest pass; lostReported_ once its loss is shown.
    SendJob::Bytes bytes_;
    std::shared_ptr<SendJob> job_;
    bool lostReported_ = false;

    // The window's controls; valid while the window exists.
    QPushButton* okButton_ = nullptr;
    QPlainTextEdit* textBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;  // why the last pass ended early, or empty
    QComboBox* formatList_ = nullptr;
    QCheckBox* periodicBox_ = nullptr;
    QLineEdit* periodBox_ = nullptr;
    QCheckBox* sendFileBox_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QCheckBox* reverseBox_ = nullptr;
    QComboBox* lengthList_ = nullptr;
};

}  // namespace zarnel
