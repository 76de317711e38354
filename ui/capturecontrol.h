#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "display/capturefile.h"
#include "ui/qtmessagebox.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;

namespace zarnel {

class CZarnelApp;

// Start Capture... and Stop Capture: the Record menu's capture items, the
// toolbar button that starts and stops a capture, and the status pane that
// shows the running capture's file and size.
//
// The worker reaches a capture through the gate, which stays in the
// application's capture tap while a capture runs; a stopped capture is
// kept until the gate has been seen idle, so the worker can never be left
// inside a destroyed one. Window thread only.
class CaptureControl final : public QObject {
    Q_OBJECT

  public:
    struct Choice {
        QString path;
        CaptureKind kind;
    };
    // Asks the user for the capture's file; nothing when cancelled. Tests
    // answer for the user.
    using Chooser = std::function<std::optional<Choice>(QWidget* parent, const QString& suggested)>;

    // app must outlive the object; window owns it and shows its messages.
    CaptureControl(CZarnelApp& app, QWidget* window);
    // The worker must have ended: a running capture is stopped without
    // a word and its file closed.
    ~CaptureControl() override;

    void AddMenuItems(QMenu* menu);
    [[nodiscard]] QAction* toolbarAction() const { return toggle_; }
    // Adds the capture's pane as the status bar's next fixed pane.
    void AddStatusPane(QStatusBar* bar);
    [[nodiscard]] QLabel* statusPane() const { return pane_; }

    void OnStartCapture();
    void OnStopCapture();
    // Clear zeroed the counters; a running capture can no longer be checked
    // against them.
    void OnCountersCleared();

    // Starts a capture into path; false (after a message) when the file
    // cannot be used.
    bool StartCapture(const QString& path, CaptureKind kind);
    [[nodiscard]] bool capturing() const { return capture_ != nullptr; }
    [[nodiscard]] const CaptureFile* capture() const { return capture_.get(); }

    // The name offered by Start Capture...: zarnel-YYYYMMDD-HHMMSS.bin in
    // the start directory.
    [[nodiscard]] QString SuggestedPath() const;

    void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    void SetMessageBox(MessageBox* messages) { messages_ = messages; }

  private:
    // Takes the running capture away from the worker and finishes it.
    std::unique_ptr<CaptureFile> Detach();
    void Poll();
    void UpdateState();
    void Tell(const std::string& text);

    CZarnelApp& app_;
    QWidget* window_;
    QStatusBar* bar_ = nullptr;
    // A member of the byte path while it runs.
    std::unique_ptr<CaptureFile> capture_;
    QAction* start_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* toggle_ = nullptr;
    QLabel* pane_ = nullptr;
    // Runs only while a capture runs.
    QTimer poll_;
    QtMessageBox ownMessages_;
    MessageBox* messages_;
    Chooser chooser_;
};

}  // namespace zarnel
